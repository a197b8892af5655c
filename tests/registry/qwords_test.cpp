// NativeCalls' registry natives: REG_QWORD values both ways and against values of other
// types, the type of a value, and what each refuses, with the code recorded.
#include <cstdint>
#include <cstring>

#include "registry/registry_fixture.h"

namespace velonar::testing {
namespace {

class Qwords : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    calls = cls("NativeCalls");
    ASSERT_NE(calls, nullptr);
    ASSERT_NE(getQword, nullptr) << "no NativeCalls.getQword0";
  }
  jint recorded(const char* native) {
    return vm.call(failureOf, calls, vm.newStringUtf8(std::string("NativeCalls.") + native));
  }
  RawValue raw(const wchar_t* name) { return readRaw(HKEY_CURRENT_USER, base, name); }

  jclass calls = nullptr;
  velonar::native::NativeCalls::failureOf0 failureOf =
      JNIHOST_NATIVE(library(), NativeCalls, failureOf0);
  velonar::native::NativeCalls::getQword0 getQword =
      JNIHOST_NATIVE(library(), NativeCalls, getQword0);
  velonar::native::NativeCalls::setQword0 setQword =
      JNIHOST_NATIVE(library(), NativeCalls, setQword0);
  velonar::native::NativeCalls::valueType0 valueType =
      JNIHOST_NATIVE(library(), NativeCalls, valueType0);
};

// Written by the native and read back by the platform as 8 little-endian bytes of REG_QWORD,
// written by the platform and read by the native, for numbers that a 32-bit read or a sign
// slip would spoil; getValue0 keeps answering null for them, and its failure says why.
TEST_F(Qwords, BothWaysAsEightLittleEndianBytes) {
  const int64_t numbers[] = {0,
                             1,
                             -1,
                             INT64_MIN,
                             INT64_MAX,
                             0x0000000100000000LL,
                             static_cast<int64_t>(0xFEDCBA9876543210ULL)};
  for (int64_t number : numbers) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(vm.call(setQword, calls, kHkcu, js(base), js(L"q"), static_cast<jlong>(number), 0));
    EXPECT_EQ(recorded("setQword0"), 0);
    const RawValue written = raw(L"q");
    ASSERT_EQ(written.result, ERROR_SUCCESS);
    EXPECT_EQ(written.type, static_cast<DWORD>(REG_QWORD));
    ASSERT_EQ(written.data.size(), 8u);
    uint64_t bytes = 0;
    std::memcpy(&bytes, written.data.data(), 8);
    EXPECT_EQ(bytes, static_cast<uint64_t>(number));

    ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, base, L"p", REG_QWORD, &number, 8), ERROR_SUCCESS);
    EXPECT_EQ(vm.call(getQword, calls, kHkcu, js(base), js(L"p"), 0), number);
    EXPECT_EQ(recorded("getQword0"), 0) << "a value of 0 reads with nothing recorded";
    EXPECT_EQ(vm.call(valueType, calls, kHkcu, js(base), js(L"p"), 0), REG_QWORD);
    EXPECT_EQ(vm.call(getValue, registry, kHkcu, js(base), js(L"p"), 0), nullptr);
    auto failureOfInterface = [&](const char* native) {
      return vm.call(failureOf, calls, vm.newStringUtf8(native));
    };
    EXPECT_EQ(failureOfInterface("Registry.getValue0"), ERROR_UNSUPPORTED_TYPE);
  }
}

// The key is made as setValue0 makes it, every missing level with it; the default value is
// named by null and by the empty name alike.
TEST_F(Qwords, TheKeyIsMadeAndTheDefaultValueNamedByNullOrEmpty) {
  const std::wstring deep = sub(L"a\\b\\c");
  ASSERT_TRUE(
      vm.call(setQword, calls, kHkcu, js(deep), static_cast<jstring>(nullptr), jlong{42}, 0));
  EXPECT_EQ(vm.call(getQword, calls, kHkcu, js(deep), js(L""), 0), 42);
  EXPECT_EQ(readRaw(HKEY_CURRENT_USER, deep, nullptr).type, static_cast<DWORD>(REG_QWORD));
}

// Every other type is refused by getQword0 with 13 (ERROR_INVALID_DATA), and so is a REG_QWORD
// whose data is not 8 bytes; valueType0 tells each type as the registry holds it.
TEST_F(Qwords, ValuesOfOtherTypesAreRefusedAndTheirTypesTold) {
  const DWORD dword = 7;
  const BYTE four[4] = {1, 2, 3, 4};
  const BYTE nine[9] = {};
  const std::vector<BYTE> text = bytesOf(u"text\0");
  const std::vector<BYTE> multi = bytesOf(std::u16string(u"a\0b\0\0", 5));
  struct Case {
    int line;
    const wchar_t* name;
    DWORD type;
    const void* data;
    DWORD size;
  };
  const Case cases[] = {
      {__LINE__, L"sz", REG_SZ, text.data(), static_cast<DWORD>(text.size())},
      {__LINE__, L"expand", REG_EXPAND_SZ, text.data(), static_cast<DWORD>(text.size())},
      {__LINE__, L"binary8", REG_BINARY, nine, 8},
      {__LINE__, L"dword", REG_DWORD, &dword, 4},
      {__LINE__, L"multi", REG_MULTI_SZ, multi.data(), static_cast<DWORD>(multi.size())},
      {__LINE__, L"none", REG_NONE, nullptr, 0},
      {__LINE__, L"short qword", REG_QWORD, four, 4},
      {__LINE__, L"long qword", REG_QWORD, nine, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, base, c.name, c.type, c.data, c.size), ERROR_SUCCESS);
    EXPECT_EQ(vm.call(getQword, calls, kHkcu, js(base), js(c.name), 0), 0);
    EXPECT_EQ(recorded("getQword0"), ERROR_INVALID_DATA);
    EXPECT_EQ(vm.call(valueType, calls, kHkcu, js(base), js(c.name), 0), static_cast<jint>(c.type));
    EXPECT_EQ(recorded("valueType0"), 0);
  }
}

// What is missing or refused: the code of the call that failed, or the library's own.
TEST_F(Qwords, MissingAndRefusedNamesRecordTheirCodes) {
  ASSERT_EQ(createRaw(HKEY_CURRENT_USER, base), ERROR_SUCCESS);
  const std::wstring missingKey = sub(L"missing");
  const std::wstring held(L"v\0x", 3);
  struct Case {
    int line;
    jint root;
    std::wstring path;
    std::wstring name;
    DWORD code;
    bool writes;  // setQword0 fails too (a missing value it would make)
  };
  const Case cases[] = {
      {__LINE__, kHkcu, base, L"absent", ERROR_FILE_NOT_FOUND, false},
      {__LINE__, kHkcu, missingKey, L"v", ERROR_FILE_NOT_FOUND, false},
      {__LINE__, 9, base, L"v", ERROR_INVALID_PARAMETER, true},
      {__LINE__, kHkcu, base, held, ERROR_INVALID_NAME, true},
      {__LINE__, kHkcu, base + std::wstring(L"\0x", 2), L"v", ERROR_INVALID_NAME, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(vm.call(getQword, calls, c.root, js(c.path), js(c.name), 0), 0);
    EXPECT_EQ(recorded("getQword0"), static_cast<jint>(c.code));
    EXPECT_EQ(vm.call(valueType, calls, c.root, js(c.path), js(c.name), 0), -1);
    EXPECT_EQ(recorded("valueType0"), static_cast<jint>(c.code));
    if (!c.writes) continue;
    EXPECT_FALSE(vm.call(setQword, calls, c.root, js(c.path), js(c.name), jlong{1}, 0));
    EXPECT_EQ(recorded("setQword0"), static_cast<jint>(c.code));
  }
  EXPECT_FALSE(keyPresent(HKEY_CURRENT_USER, missingKey)) << "reading made no key";
  EXPECT_EQ(raw(L"v").result, ERROR_FILE_NOT_FOUND) << "a refused write wrote nothing";
}

// A key that may not be written: setQword0 fails with the registry's 5 and changes nothing.
TEST_F(Qwords, AKeyThatMayNotBeWrittenRecordsAccessDenied) {
  ASSERT_EQ(createRaw(HKEY_CURRENT_USER, sub(L"locked")), ERROR_SUCCESS);
  ASSERT_EQ(allowOnly(HKEY_CURRENT_USER, sub(L"locked"), KEY_READ), ERROR_SUCCESS);
  HKEY probe = nullptr;
  const bool enforced = RegOpenKeyExW(HKEY_CURRENT_USER, sub(L"locked").c_str(), 0, KEY_SET_VALUE,
                                      &probe) == ERROR_ACCESS_DENIED;
  if (probe) RegCloseKey(probe);
  if (enforced) {
    EXPECT_FALSE(vm.call(setQword, calls, kHkcu, js(sub(L"locked")), js(L"v"), jlong{1}, 0));
    EXPECT_EQ(recorded("setQword0"), ERROR_ACCESS_DENIED);
  }
  allowAll(HKEY_CURRENT_USER, sub(L"locked"));
  if (!enforced) GTEST_SKIP() << "this system grants what the key's access list denies";
}

// The views as Registry's: a value written into the 64-bit view is not in the 32-bit one.
TEST_F(Qwords, ViewsAsTheRegistrysNatives) {
  const std::wstring path = machineKey();
  ASSERT_TRUE(vm.call(setQword, calls, kHklm, js(path), js(L"q"), jlong{5}, kView64))
      << recorded("setQword0");
  EXPECT_EQ(vm.call(getQword, calls, kHklm, js(path), js(L"q"), kView64), 5);
  EXPECT_EQ(vm.call(getQword, calls, kHklm, js(path), js(L"q"), kView32), 0);
  EXPECT_EQ(recorded("getQword0"), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace velonar::testing
