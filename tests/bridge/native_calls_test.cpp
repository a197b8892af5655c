// NativeCalls' own natives of the bridge: the failure record as failureOf0 reads it (named,
// per thread, forgotten once read), the system's message texts and the system's bitness.
#include <windows.h>

#include <string>
#include <thread>

#include "common/import_hook.h"
#include "common/testing.h"

namespace {

using velonar::testing::library;
using velonar::testing::uniqueName;

class NativeCallsBridge : public velonar::testing::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    calls = cls("NativeCalls");
    ASSERT_NE(calls, nullptr);
    ASSERT_NE(failureOf, nullptr) << "no NativeCalls.failureOf0";
    registry = cls("Registry");
    missingKey = L"Software\\" + uniqueName(L"velonar-missing");
  }
  jint recorded(const std::string& native) {
    return vm.call(failureOf, calls, vm.newStringUtf8(native));
  }
  jint recordedAs(const std::u16string& name) {
    return vm.call(failureOf, calls, vm.newString(name));
  }
  // keyExists0 of a key that is not there: fails with 2.
  void failKeyExists() {
    ASSERT_FALSE(vm.call(keyExists, registry, 2, vm.newString(missingKey), 0));
  }

  jclass calls = nullptr;
  jclass registry = nullptr;
  std::wstring missingKey;
  velonar::native::NativeCalls::failureOf0 failureOf =
      JNIHOST_NATIVE(library(), NativeCalls, failureOf0);
  velonar::native::NativeCalls::messageOf0 messageOf =
      JNIHOST_NATIVE(library(), NativeCalls, messageOf0);
  velonar::native::NativeCalls::is64BitSystem0 is64BitSystem =
      JNIHOST_NATIVE(library(), NativeCalls, is64BitSystem0);
  velonar::native::Registry::keyExists0 keyExists = JNIHOST_NATIVE(library(), Registry, keyExists0);
};

// The record answers to the name of the native that failed last, once: any read forgets it,
// a read under another name too.
TEST_F(NativeCallsBridge, TheRecordAnswersToItsNativeOnceAndAnyReadForgetsIt) {
  failKeyExists();
  EXPECT_EQ(recorded("Registry.keyExists0"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(recorded("Registry.keyExists0"), 0) << "read once";
  failKeyExists();
  EXPECT_EQ(recorded("Registry.createKey0"), 0) << "another native's";
  EXPECT_EQ(recorded("Registry.keyExists0"), 0) << "forgotten by the read under another name";
  // A later failure replaces an earlier one.
  failKeyExists();
  vm.call(JNIHOST_NATIVE(library(), Win32CommunicationBackend, closeHandle0),
          cls("Win32CommunicationBackend"), jlong{-1});
  EXPECT_EQ(recorded("Registry.keyExists0"), 0);
  failKeyExists();
  vm.call(JNIHOST_NATIVE(library(), Win32CommunicationBackend, closeHandle0),
          cls("Win32CommunicationBackend"), jlong{-1});
  EXPECT_EQ(recorded("Win32CommunicationBackend.closeHandle0"), ERROR_INVALID_HANDLE);
}

// Only the exact name of a native of the list: a class's simple name, a dot and the method.
TEST_F(NativeCallsBridge, OnlyTheExactNameOfTheNativeReadsIt) {
  const std::u16string wrong[] = {
      u"",
      u"Registry",
      u"keyExists0",
      u"Registry.keyExists",
      u"Registry.keyExists00",
      u"registry.keyExists0",
      u"Registry.keyExists0 ",
      u" Registry.keyExists0",
      u"Registry_keyExists0",
      std::u16string(u"Registry.keyExists0\0", 20),
      u"com.vandrelix.runtime.installer.platform.win32.Registry.keyExists0",
      u"NativeCalls.keyExists0"};
  for (const std::u16string& name : wrong) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    failKeyExists();
    EXPECT_EQ(recordedAs(name), 0);
    EXPECT_EQ(recorded("Registry.keyExists0"), 0) << "forgotten by the read";
  }
  failKeyExists();
  EXPECT_EQ(vm.call(failureOf, calls, static_cast<jstring>(nullptr)), 0);
  EXPECT_EQ(recorded("Registry.keyExists0"), 0) << "forgotten by the read of no name";
}

// Each thread has its own record: what failed on one is not read on another.
TEST_F(NativeCallsBridge, EachThreadHasItsOwnRecord) {
  failKeyExists();
  jint seenThere = -1;
  std::thread other([&] {
    seenThere = recorded("Registry.keyExists0");
    // A failure of its own there leaves this thread's record alone.
    vm.call(keyExists, registry, 9, vm.newString(L"x"), 0);
  });
  other.join();
  EXPECT_EQ(seenThere, 0);
  EXPECT_EQ(recorded("Registry.keyExists0"), ERROR_FILE_NOT_FOUND);
}

// A native of the interface that succeeds records nothing and leaves an earlier record in
// place; one of NativeCalls forgets the record when it starts, so that its answer alone is
// read after it.
TEST_F(NativeCallsBridge, SuccessesRecordNothing) {
  failKeyExists();
  ASSERT_TRUE(vm.call(keyExists, registry, 2, vm.newString(L"Software"), 0));
  EXPECT_EQ(recorded("Registry.keyExists0"), ERROR_FILE_NOT_FOUND) << "the interface leaves it";
  failKeyExists();
  vm.call(is64BitSystem, calls);
  EXPECT_EQ(recorded("Registry.keyExists0"), 0) << "NativeCalls forget it when they start";
}

// The system's own text for a code, as FormatMessageW gives it, on one line without its
// trailing blanks and line ends; an HRESULT of the Win32 facility reads as its code.
TEST_F(NativeCallsBridge, MessagesAreTheSystemsOnOneLine) {
  ASSERT_NE(messageOf, nullptr) << "no NativeCalls.messageOf0";
  auto system = [](DWORD code) {
    wchar_t text[2048];
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
        nullptr, code, 0, text, 2048, nullptr);
    std::wstring s(text, n);
    while (!s.empty() && (s.back() == L' ' || s.back() == L'\r' || s.back() == L'\n')) s.pop_back();
    return s;
  };
  struct Case {
    int line;
    jint code;
    DWORD as;
  };
  const Case cases[] = {
      {__LINE__, ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
      {__LINE__, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {__LINE__, ERROR_CANCELLED, ERROR_CANCELLED},
      {__LINE__, static_cast<jint>(0x80070005), ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::wstring expected = system(c.as);
    ASSERT_FALSE(expected.empty()) << "the system has no text for " << c.as;
    jstring text = vm.call(messageOf, calls, c.code);
    ASSERT_NE(text, nullptr);
    const std::wstring message = vm.wstringValue(text);
    EXPECT_EQ(message, expected);
    EXPECT_EQ(message.find_first_of(L"\r\n"), std::wstring::npos);
    EXPECT_NE(message.back(), L' ');
    EXPECT_EQ(recorded("NativeCalls.messageOf0"), 0);
  }
  // A code the system has no text for: null, and why recorded.
  EXPECT_EQ(vm.call(messageOf, calls, 0x7FFF1234), nullptr);
  EXPECT_EQ(recorded("NativeCalls.messageOf0"), ERROR_MR_MID_NOT_FOUND);
}

// Both libraries tell the system's bitness, not their own: in a 64-bit Windows (the suite's
// prefix) the 32-bit library's answer is true too.
TEST_F(NativeCallsBridge, TheSystemsBitnessForEitherLibrary) {
  ASSERT_NE(is64BitSystem, nullptr) << "no NativeCalls.is64BitSystem0";
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  const bool system64 = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                        info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64;
  EXPECT_EQ(vm.call(is64BitSystem, calls) != JNI_FALSE, system64);
  if (velonar::testing::isWine()) {
    EXPECT_TRUE(system64) << "the suite's prefix is a 64-bit one";
  }
  EXPECT_EQ(recorded("NativeCalls.is64BitSystem0"), 0);
}

// The 32-bit library asks Windows; a refusal is false with its code recorded.
[[maybe_unused]] BOOL WINAPI refuseWow64Question(HANDLE, PBOOL) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST_F(NativeCallsBridge, TheBitnessQuestionRefusedIsFalseWithItsCode) {
#ifdef _WIN64
  GTEST_SKIP() << "the 64-bit library asks nothing: a 64-bit process runs on 64-bit Windows only";
#else
  velonar::testing::ImportHook hook(library().module(), "kernel32.dll", "IsWow64Process",
                                    reinterpret_cast<void*>(&refuseWow64Question));
  ASSERT_TRUE(hook.installed());
  EXPECT_FALSE(vm.call(is64BitSystem, calls));
  EXPECT_EQ(recorded("NativeCalls.is64BitSystem0"), ERROR_ACCESS_DENIED);
#endif
}

}  // namespace
