// registerNatives through the host: class order, table order, the three failure messages.
#include <cstdarg>
#include <cwchar>

#include "common/owners.h"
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

const std::string kPackage = VELONAR_PACKAGE_PATH;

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
  // The classes in order, each with the natives registered for it, as the list has them.
  struct ExpectedClass {
    std::string path;
    std::vector<const jnihost::NativeInfo*> natives;
  };
  static std::vector<ExpectedClass> expectedClasses() {
    std::vector<ExpectedClass> classes;
    for (const auto& n : jnihost::natives()) {
      if (classes.empty() || classes.back().path != n.classPath())
        classes.push_back({n.classPath(), {}});
      if (n.registered) classes.back().natives.push_back(&n);
    }
    return classes;
  }
  // The place of a class in the registration order.
  static size_t classIndex(const char* simpleName) {
    const auto classes = expectedClasses();
    size_t i = 0;
    while (i < classes.size() && classes[i].path != kPackage + simpleName) ++i;
    EXPECT_LT(i, classes.size()) << simpleName;
    return i;
  }

  jnihost::TestVm vm;
};

TEST_F(Registration, AllClassesBindAllNativesInOrder) {
  jnihost::declarePlatformClasses(vm);
  const size_t localsBefore = vm.localRefs();
  ASSERT_TRUE(registerWith(library().module()));
  EXPECT_TRUE(gMessages.empty());
  // A launcher may call it from a frame of its own: no class reference stays behind.
  EXPECT_EQ(vm.localRefs(), localsBefore);

  // One call per class, each with every registered native of its class in list order: all
  // natives of the list but ShellLink.create0.
  const auto calls = vm.registerCalls();
  const auto expected = expectedClasses();
  ASSERT_EQ(calls.size(), expected.size());
  size_t total = 0;
  for (size_t c = 0; c < calls.size(); ++c) {
    SCOPED_TRACE(calls[c].classPath);
    EXPECT_EQ(calls[c].classPath, expected[c].path);
    EXPECT_EQ(calls[c].result, 0);
    const auto& natives = expected[c].natives;
    ASSERT_EQ(calls[c].names.size(), natives.size());
    for (size_t i = 0; i < natives.size(); ++i) {
      EXPECT_EQ(calls[c].names[i], natives[i]->method);
      EXPECT_EQ(calls[c].signatures[i], natives[i]->signature);
      EXPECT_EQ(calls[c].methods[i].fnPtr, library().find(natives[i]->cls, natives[i]->method));
    }
    total += natives.size();
  }
  EXPECT_EQ(total, jnihost::natives().size() - 1);
  EXPECT_EQ(vm.boundNative(kPackage + "ShellLink", "create0",
                           jnihost::findNative("ShellLink", "create0")->signature),
            nullptr);
  EXPECT_NE(vm.boundNative(kPackage + "ShellLink", "createWide0",
                           jnihost::findNative("ShellLink", "createWide0")->signature),
            nullptr);
}

// The public API's own class is none of registerNatives': a launcher's class path without it
// registers as before, and one with it leaves it to the virtual machine's own lookup.
TEST_F(Registration, TheApiClassIsNeitherNeededNorBound) {
  const std::string api = VELONAR_API_PACKAGE_PATH "NativeCalls";
  for (bool declared : {false, true}) {
    SCOPED_TRACE(declared ? "NativeCalls on the class path" : "no NativeCalls");
    gMessages.clear();
    vm.clearRegisterCalls();
    jnihost::declarePlatformClasses(
        vm, declared ? std::vector<std::string>{} : std::vector<std::string>{"NativeCalls"});
    ASSERT_EQ(vm.findClass(api) != nullptr, declared);
    const int findsBefore = vm.callCount("FindClass");
    EXPECT_TRUE(registerWith(library().module()));
    EXPECT_TRUE(gMessages.empty());
    const auto calls = vm.registerCalls();
    const auto classes = expectedClasses();
    ASSERT_EQ(calls.size(), classes.size());
    EXPECT_EQ(classes.size(), 13u);
    for (size_t c = 0; c < calls.size(); ++c) EXPECT_EQ(calls[c].classPath, classes[c].path);
    EXPECT_EQ(vm.callCount("FindClass") - findsBefore, 13) << "one lookup per class, none more";
    for (const auto& n : jnihost::apiNatives())
      EXPECT_EQ(vm.boundNative(api, n.method, n.signature), nullptr) << n.method;
  }
}

TEST_F(Registration, RepeatsTheWholeSequenceWhenCalledAgain) {
  jnihost::declarePlatformClasses(vm);
  ASSERT_TRUE(registerWith(library().module()));
  ASSERT_TRUE(registerWith(library().module()));
  const auto calls = vm.registerCalls();
  const size_t classes = expectedClasses().size();
  ASSERT_EQ(calls.size(), 2 * classes);
  for (size_t c = 0; c < classes; ++c) EXPECT_EQ(calls[c].classPath, calls[c + classes].classPath);
  EXPECT_TRUE(gMessages.empty());
}

TEST_F(Registration, MissingFirstClassStopsBeforeAnyLookup) {
  const std::string first = expectedClasses()[0].path;
  jnihost::declarePlatformClasses(vm, {first});
  EXPECT_FALSE(registerWith(library().module()));
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(gMessages[0].text, L"could not load class " + std::wstring(first.begin(), first.end()));
  EXPECT_TRUE(vm.registerCalls().empty());
  EXPECT_EQ(vm.callCount("FindClass"), 1);
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/NoClassDefFoundError");
}

TEST_F(Registration, MissingExportNamesTheNativeAndStopsAtItsClass) {
  const velonar::Module partial(
      LoadLibraryW((programDirectory() + L"\\partial_registry.dll").c_str()));
  ASSERT_TRUE(partial) << GetLastError();
  jnihost::declarePlatformClasses(vm);
  EXPECT_FALSE(registerWith(partial.get()));
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(gMessages[0].text, L"did not find " VELONAR_JNI_NAME(Registry, getValue0));
  const auto calls = vm.registerCalls();
  const size_t registry = classIndex("Registry");
  ASSERT_GT(registry, 0u);
  ASSERT_EQ(calls.size(), registry);  // the classes before Registry
  EXPECT_EQ(calls.back().classPath, expectedClasses()[registry - 1].path);
  EXPECT_EQ(vm.callCount("FindClass"), static_cast<int>(registry) + 1);  // none after Registry
}

TEST_F(Registration, RejectedClassReportsTheCodeAndLeavesLaterClassesAlone) {
  jnihost::declarePlatformClasses(vm, {}, {"Misc.toFront0"});
  EXPECT_FALSE(registerWith(library().module()));
  const auto calls = vm.registerCalls();
  const size_t misc = classIndex("Misc");
  ASSERT_EQ(calls.size(), misc + 1);
  EXPECT_EQ(calls.back().classPath, kPackage + "Misc");
  EXPECT_LT(calls.back().result, 0);
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(gMessages[0].format, L"register " VELONAR_PACKAGE_PATH "Misc failed %d");
  EXPECT_EQ(gMessages[0].text, L"register " VELONAR_PACKAGE_PATH "Misc failed " +
                                   std::to_wstring(calls.back().result));
  EXPECT_EQ(vm.callCount("FindClass"), static_cast<int>(misc) + 1);
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/NoSuchMethodError");
}

}  // namespace
