// registerNatives through the host: class order, table order, the three failure messages.
#include <cstdarg>
#include <cwchar>

#include "common/testing.h"

namespace {

using velonar::testing::library;
using velonar::testing::programDirectory;

struct Message {
  std::wstring format;
  std::wstring text;  // the format with its argument applied
};
std::vector<Message> gMessages;

extern "C" void __cdecl recordMessage(const wchar_t* format, ...) {
  wchar_t text[1024];
  va_list args;
  va_start(args, format);
  _vsnwprintf(text, 1023, format, args);
  va_end(args);
  text[1023] = 0;
  gMessages.push_back({format, text});
}

using LogCallback = void(__cdecl*)(const wchar_t*, ...);
using RegisterNativesFn = bool(__cdecl*)(JNIEnv*, HMODULE, LogCallback);

const std::string kPackage = "com/vandrelix/runtime/installer/platform/win32/";

class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library().loaded());
    gMessages.clear();
  }
  void TearDown() override {
    vm.clearException();
    EXPECT_THAT(vm.violations(), ::testing::IsEmpty());
  }
  bool registerWith(HMODULE module) {
    auto fn = reinterpret_cast<RegisterNativesFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "registerNatives")));
    EXPECT_NE(fn, nullptr);
    return fn && fn(vm.env(), module, recordMessage);
  }
  // The natives registered for the classes in order, as the list has them.
  static std::vector<std::vector<const jnihost::NativeInfo*>> expectedClasses() {
    std::vector<std::vector<const jnihost::NativeInfo*>> classes;
    std::string last;
    for (const auto& n : jnihost::natives()) {
      if (n.cls != last) classes.emplace_back();
      last = n.cls;
      if (n.registered) classes.back().push_back(&n);
    }
    return classes;
  }

  jnihost::Vm vm;
};

TEST_F(Registration, AllClassesBindAllNativesInOrder) {
  jnihost::declarePlatformClasses(vm);
  const size_t localsBefore = vm.localRefs();
  ASSERT_TRUE(registerWith(library().module()));
  EXPECT_TRUE(gMessages.empty());
  // A launcher may call it from a frame of its own: no class reference stays behind.
  EXPECT_EQ(vm.localRefs(), localsBefore);

  const auto calls = vm.registerCalls();
  const auto expected = expectedClasses();
  ASSERT_EQ(calls.size(), 13u);
  const std::vector<size_t> counts{1, 1, 7, 11, 1, 11, 4, 2, 1, 10, 9, 10, 1};
  size_t total = 0;
  for (size_t c = 0; c < calls.size(); ++c) {
    SCOPED_TRACE(calls[c].classPath);
    EXPECT_EQ(calls[c].classPath, expected[c][0]->classPath());
    EXPECT_EQ(calls[c].result, 0);
    ASSERT_EQ(calls[c].names.size(), counts[c]);
    for (size_t i = 0; i < counts[c]; ++i) {
      EXPECT_EQ(calls[c].names[i], expected[c][i]->method);
      EXPECT_EQ(calls[c].signatures[i], expected[c][i]->signature);
      EXPECT_EQ(calls[c].methods[i].fnPtr,
                library().find(expected[c][i]->cls, expected[c][i]->method));
    }
    total += counts[c];
  }
  EXPECT_EQ(total, 69u);
  EXPECT_EQ(vm.boundNative(kPackage + "ShellLink", "create0", "(Ljava/lang/String;[B[B[B[BZ[B)Z"),
            nullptr);
  EXPECT_NE(vm.boundNative(kPackage + "ShellLink", "createWide0",
                           jnihost::findNative("ShellLink", "createWide0")->signature),
            nullptr);
}

TEST_F(Registration, RepeatsTheWholeSequenceWhenCalledAgain) {
  jnihost::declarePlatformClasses(vm);
  ASSERT_TRUE(registerWith(library().module()));
  ASSERT_TRUE(registerWith(library().module()));
  const auto calls = vm.registerCalls();
  ASSERT_EQ(calls.size(), 26u);
  for (size_t c = 0; c < 13; ++c) EXPECT_EQ(calls[c].classPath, calls[c + 13].classPath);
  EXPECT_TRUE(gMessages.empty());
}

TEST_F(Registration, MissingFirstClassStopsBeforeAnyLookup) {
  jnihost::declarePlatformClasses(vm, {kPackage + "ACLHandling"});
  EXPECT_FALSE(registerWith(library().module()));
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(gMessages[0].text,
            L"could not load class com/vandrelix/runtime/installer/platform/win32/ACLHandling");
  EXPECT_TRUE(vm.registerCalls().empty());
  EXPECT_EQ(vm.callCount("FindClass"), 1);
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/NoClassDefFoundError");
}

TEST_F(Registration, MissingExportNamesTheNativeAndStopsAtItsClass) {
  HMODULE partial = LoadLibraryW((programDirectory() + L"\\partial_registry.dll").c_str());
  ASSERT_NE(partial, nullptr) << GetLastError();
  jnihost::declarePlatformClasses(vm);
  EXPECT_FALSE(registerWith(partial));
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(gMessages[0].text,
            L"did not find Java_com_vandrelix_runtime_installer_platform_win32_Registry_getValue0");
  const auto calls = vm.registerCalls();
  ASSERT_EQ(calls.size(), 5u);  // the classes before Registry
  EXPECT_EQ(calls.back().classPath, kPackage + "ObjectPicker");
  EXPECT_EQ(vm.callCount("FindClass"), 6);  // nothing looked up after Registry
  FreeLibrary(partial);
}

TEST_F(Registration, RejectedClassReportsTheCodeAndLeavesLaterClassesAlone) {
  jnihost::declarePlatformClasses(vm, {}, {"Misc.toFront0"});
  EXPECT_FALSE(registerWith(library().module()));
  const auto calls = vm.registerCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls.back().classPath, kPackage + "Misc");
  EXPECT_LT(calls.back().result, 0);
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(gMessages[0].format,
            L"register com/vandrelix/runtime/installer/platform/win32/Misc failed %d");
  EXPECT_EQ(gMessages[0].text,
            L"register com/vandrelix/runtime/installer/platform/win32/Misc failed " +
                std::to_wstring(calls.back().result));
  EXPECT_EQ(vm.callCount("FindClass"), 4);
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/NoSuchMethodError");
}

}  // namespace
