// Values: Java objects to registry data and back, data written by other means, lists of
// names, and the sizes beyond the 1024 bytes a value is first read into.
#include <algorithm>
#include <cstring>
#include <functional>

#include "common/owners.h"
#include "registry/registry_fixture.h"

namespace velonar::testing {
namespace {

using jnihost::StdoutCapture;
using velonar::RegKey;

// Makes the Java objects that go into setValue and takes apart those that getValue returns.
// Integer and ExpandString results are judged by the constructor arguments the vm reports for
// them, since no Java code runs here to ask them for their contents.
class RegistryValues : public RegistryTest {
 protected:
  jobject integer(jint i) {
    const jnihost::Value arg = jnihost::Value::integer(i);
    return vm.newObject("java/lang/Integer", "(I)V", {&arg, 1});
  }
  jobject strings(std::vector<std::wstring> items) { return vm.newStringArray(items); }
  jobject bytes(std::vector<jbyte> data) { return vm.newByteArray(data); }

  // The int an Integer was made with, or the text of an ExpandString.
  jint integerValue(jobject o) {
    auto args = vm.constructorArguments(o);
    // An object not made with exactly one argument yields a number that no case in these tests
    // expects, so the comparison fails instead of reading past the list.
    return args.size() == 1 ? args[0].v.i : 0x7eadbeef;
  }
  std::u16string expandText(jobject o) {
    auto args = vm.constructorArguments(o);
    // The placeholder works like the number in integerValue: it matches no expected text, so a
    // wrong constructor shows up as a plain mismatch.
    return args.size() == 1 ? vm.stringValue(args[0].v.l) : u"<no text>";
  }
};

constexpr const char* kExpandString = VELONAR_EXPAND_STRING_CLASS;

// Takes the bytes in the order they are listed and reorders nothing, so the caller spells out the
// little-endian form: 0x12345678 is given as 0x78, 0x56, 0x34, 0x12.
std::vector<BYTE> le(std::initializer_list<int> b) {
  std::vector<BYTE> v;
  for (int x : b) v.push_back(static_cast<BYTE>(x));
  return v;
}

TEST_F(RegistryValues, EachTypeCodeWritesItsTypeAndReadsBack) {
  // The type code passed to the native is its own numbering, not the platform's: code 2 must be
  // stored as REG_DWORD, whose Win32 value is 4. Objects are made by a function so that each comes
  // into being inside the loop, under the trace that names its case.
  struct Case {
    int line;
    jint code;
    std::function<jobject()> make;
    DWORD type;
    std::vector<BYTE> stored;
    std::function<void(jobject)> check;
  };
  // Expected texts carry an explicit length because a view built from a bare literal would stop at
  // the first zero unit. The length counts the terminator: "abc" is 4 units, so 8 bytes are
  // stored.
  const Case cases[] = {
      {__LINE__, 1, [&] { return js(L"abc"); }, REG_SZ, bytesOf({u"abc\0", 4}),
       [&](jobject r) { EXPECT_EQ(vm.stringValue(r), u"abc"); }},
      {__LINE__, 1, [&] { return js(L""); }, REG_SZ, le({0, 0}),
       [&](jobject r) {
         // The class is checked as well, so that an empty text is told apart from any other object
         // without contents.
         EXPECT_EQ(vm.classOf(r), "java/lang/String");
         EXPECT_EQ(vm.stringValue(r), u"");
       }},
      {__LINE__, 1, [&] { return vm.newString(std::u16string(u"\u00fc\u20ac\xD83D\xDE00")); },
       REG_SZ, bytesOf({u"\u00fc\u20ac\xD83D\xDE00\0", 5}),
       [&](jobject r) { EXPECT_EQ(vm.stringValue(r), u"\u00fc\u20ac\xD83D\xDE00"); }},
      // Text ends at its first U+0000.
      {__LINE__, 1, [&] { return vm.newString(std::u16string(u"ab\0cd", 5)); }, REG_SZ,
       bytesOf({u"ab\0", 3}), [&](jobject r) { EXPECT_EQ(vm.stringValue(r), u"ab"); }},
      {__LINE__, 5, [&] { return js(L"%SystemRoot%\\x"); }, REG_EXPAND_SZ,
       bytesOf({u"%SystemRoot%\\x\0", 15}),
       [&](jobject r) {
         EXPECT_EQ(vm.classOf(r), kExpandString);
         // The variable must come back by name, not replaced by its value.
         EXPECT_EQ(expandText(r), u"%SystemRoot%\\x");
       }},
      {__LINE__, 2, [&] { return integer(-1); }, REG_DWORD, le({0xff, 0xff, 0xff, 0xff}),
       [&](jobject r) {
         EXPECT_EQ(vm.classOf(r), "java/lang/Integer");
         EXPECT_EQ(integerValue(r), -1);
       }},
      {__LINE__, 2, [&] { return integer(0x12345678); }, REG_DWORD, le({0x78, 0x56, 0x34, 0x12}),
       [&](jobject r) { EXPECT_EQ(integerValue(r), 0x12345678); }},
      {__LINE__, 3,
       [&] {
         // Each element ends with a zero unit and one more closes the list: a, 0, b, 0, 0 makes 5
         // units or 10 bytes.
         return strings({L"a", L"b"});
       },
       REG_MULTI_SZ, bytesOf({u"a\0b\0\0", 5}),
       [&](jobject r) {
         EXPECT_EQ(vm.stringArrayValue(r), (std::vector<std::wstring>{L"a", L"b"}));
       }},
      {__LINE__, 3, [&] { return strings({}); }, REG_MULTI_SZ, le({0, 0}),
       [&](jobject r) {
         // An empty list is stored as the closing zero unit alone, 2 bytes, and must come back as
         // an array of length 0 rather than as null.
         EXPECT_EQ(vm.classOf(r), "[Ljava/lang/String;");
         EXPECT_EQ(vm.arrayLength(r), 0);
       }},
      {__LINE__, 4,
       [&] {
         // The signed Java byte -85 is 0xab once stored: 256 - 85 = 171.
         return bytes({1, 0, -85});
       },
       REG_BINARY, le({1, 0, 0xab}),
       [&](jobject r) {
         EXPECT_EQ(vm.byteArrayValue(r), (std::vector<jbyte>{1, 0, -85}));
       }},
      {__LINE__,
       4,
       [&] { return bytes({}); },
       REG_BINARY,
       {},
       [&](jobject r) {
         EXPECT_EQ(vm.classOf(r), "[B");
         EXPECT_EQ(vm.arrayLength(r), 0);
       }},
  };
  // The cases share one key and one value name, so each write must replace both the data and the
  // type left by the case before it. The first write also has to create the key, as nothing else
  // does.
  const std::wstring key = sub(L"types");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    EXPECT_EQ(vm.call(setValue, registry, kHkcu, js(key), js(L"v"), c.make(), c.code, 0), JNI_TRUE);
    RawValue raw = readRaw(HKEY_CURRENT_USER, key, L"v");
    // Fatal, unlike the check of the native's own result above, because the type and data compared
    // next mean nothing if the value could not be read.
    ASSERT_EQ(raw.result, ERROR_SUCCESS);
    EXPECT_EQ(raw.type, c.type);
    EXPECT_EQ(raw.data, c.stored);
    jobject r = vm.call(getValue, registry, kHkcu, js(key), js(L"v"), 0);
    // The checks take the object apart, so a null must stop the test before they run.
    ASSERT_FALSE(vm.isNull(r));
    c.check(r);
  }
}

TEST_F(RegistryValues, DataWrittenByOtherMeansReadAsTheirTypeSays) {
  struct Case {
    int line;
    DWORD type;
    std::vector<BYTE> data;
    std::function<void(jobject)> check;
  };
  // Types that have no Java counterpart here must read as null, and the loop adds that no
  // exception may come with it.
  auto isNull = [&](jobject r) { EXPECT_TRUE(vm.isNull(r)); };
  // For single texts at most one closing zero unit is dropped, and any other is kept as text:
  // "abc" reads whole without a terminator, while "abc" with two of them reads as 4 units, the
  // last being zero. Two zero units in a REG_MULTI_SZ make a list of one empty string, whereas a
  // single one, in the test above, makes an empty list.
  const Case cases[] = {
      {__LINE__, REG_SZ, bytesOf(u"abc"), [&](jobject r) { EXPECT_EQ(vm.stringValue(r), u"abc"); }},
      {__LINE__, REG_SZ, bytesOf({u"abc\0\0", 5}),
       [&](jobject r) { EXPECT_EQ(vm.stringValue(r), std::u16string(u"abc\0", 4)); }},
      {__LINE__, REG_SZ, bytesOf({u"a\0b\0", 4}),
       [&](jobject r) { EXPECT_EQ(vm.stringValue(r), std::u16string(u"a\0b", 3)); }},
      // A last odd byte is no unit.
      {__LINE__, REG_SZ, le({'a', 0, 'b', 0, 'c'}),
       [&](jobject r) { EXPECT_EQ(vm.stringValue(r), u"ab"); }},
      {__LINE__, REG_SZ, {}, [&](jobject r) { EXPECT_EQ(vm.stringValue(r), u""); }},
      {__LINE__, REG_EXPAND_SZ, bytesOf(u"%TEMP%"),
       [&](jobject r) { EXPECT_EQ(expandText(r), u"%TEMP%"); }},
      {__LINE__, REG_MULTI_SZ, le({0, 0, 0, 0}),
       [&](jobject r) { EXPECT_EQ(vm.stringArrayValue(r), std::vector<std::wstring>{L""}); }},
      {__LINE__, REG_MULTI_SZ, bytesOf({u"one\0two", 7}),
       [&](jobject r) {
         // The 7 units stop right after "two", with neither its terminator nor the list's, and the
         // last element must still be counted.
         EXPECT_EQ(vm.stringArrayValue(r), (std::vector<std::wstring>{L"one", L"two"}));
       }},
      {__LINE__, REG_MULTI_SZ, bytesOf({u"x\0\0y\0\0", 6}),
       [&](jobject r) {
         // An empty element does not end the list: x, 0, 0, y, 0, 0 splits into "x", "" and "y",
         // and the final zero closes the list.
         EXPECT_EQ(vm.stringArrayValue(r), (std::vector<std::wstring>{L"x", L"", L"y"}));
       }},
      {__LINE__, REG_MULTI_SZ, {}, [&](jobject r) { EXPECT_EQ(vm.arrayLength(r), 0); }},
      {__LINE__, REG_DWORD, le({1, 2}), [&](jobject r) { EXPECT_EQ(integerValue(r), 0x0201); }},
      {__LINE__, REG_QWORD, le({1, 0, 0, 0, 0, 0, 0, 0}), isNull},
      {__LINE__, REG_NONE, le({1}), isNull},
      {__LINE__, REG_DWORD_BIG_ENDIAN, le({0, 0, 0, 1}), isNull},
      {__LINE__, REG_LINK, bytesOf(u"\\Registry"), isNull},
      {__LINE__, REG_RESOURCE_LIST, le({0, 0, 0, 0}), isNull},
  };
  const std::wstring key = sub(L"foreign");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    // Writing past the natives allows shapes that setValue would not produce, such as a REG_DWORD
    // of 2 bytes, which reads as 0x0201 with the upper bytes taken as zero.
    ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, key, L"v", c.type, c.data.data(),
                       static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
    c.check(vm.call(getValue, registry, kHkcu, js(key), js(L"v"), 0));
    EXPECT_FALSE(vm.exceptionPending());
  }
}

TEST_F(RegistryValues, NullNameIsTheDefaultValue) {
  const std::wstring key = sub(L"default");
  EXPECT_EQ(
      vm.call(setValue, registry, kHkcu, js(key), nullptr, static_cast<jobject>(js(L"dflt")), 1, 0),
      JNI_TRUE);
  // The raw read uses a null name too, which is how Win32 addresses a key's default value; the 5
  // units are "dflt" and its terminator.
  EXPECT_EQ(readRaw(HKEY_CURRENT_USER, key, nullptr).data, bytesOf({u"dflt\0", 5}));
  EXPECT_EQ(vm.stringValue(vm.call(getValue, registry, kHkcu, js(key), nullptr, 0)), u"dflt");
}

TEST_F(RegistryValues, MissingValuesAndKeysReadAsNull) {
  ASSERT_EQ(createRaw(HKEY_CURRENT_USER, sub(L"empty")), ERROR_SUCCESS);
  // The key exists in the first two reads and is absent in the third, yet the answer is null each
  // time: a caller cannot tell the two situations apart by getValue.
  EXPECT_TRUE(vm.isNull(vm.call(getValue, registry, kHkcu, js(sub(L"empty")), js(L"none"), 0)));
  EXPECT_TRUE(vm.isNull(vm.call(getValue, registry, kHkcu, js(sub(L"empty")), nullptr, 0)));
  EXPECT_TRUE(vm.isNull(vm.call(getValue, registry, kHkcu, js(sub(L"missing")), js(L"v"), 0)));
  // Looking up a value must not create the key as a side effect, as setValue does.
  EXPECT_FALSE(keyPresent(HKEY_CURRENT_USER, sub(L"missing")));
}

TEST_F(RegistryValues, RefusedWritesLeaveTheKeyCreatedAndNoValue) {
  struct Case {
    int line;
    jint code;
    std::function<jobject()> make;
  };
  const Case cases[] = {
      {__LINE__, 3,
       [&] {
         // An empty element is refused at the end and, in the next case, at the start, although
         // getValue accepts stored lists that contain one. So not every list that can be read can
         // be written back.
         return strings({L"a", L""});
       }},
      {__LINE__, 3,
       [&] {
         return strings({L"", L"a"});
       }},
      {__LINE__, 3,
       [&] {
         // The array itself is valid and its first element usable, so the refusal has to come from
         // examining each element, and before anything is stored.
         jobject items[] = {js(L"a"), nullptr};
         return vm.newObjectArray("java/lang/String", items);
       }},
      {__LINE__, 3, [&] { return vm.newString(std::u16string(u"\0x", 2)); }},
      {__LINE__, 6, [&] { return js(L"x"); }},
      {__LINE__, 0, [&] { return js(L"x"); }},
      {__LINE__, -1, [&] { return js(L"x"); }},
      // The Java value is not of the kind the code expects.
      {__LINE__, 1, [&] { return nullptr; }},
      {__LINE__, 1, [&] { return integer(1); }},
      {__LINE__, 5, [&] { return bytes({1}); }},
      {__LINE__, 2, [&] { return nullptr; }},
      {__LINE__, 2, [&] { return js(L"1"); }},
      {__LINE__, 3, [&] { return nullptr; }},
      {__LINE__, 3, [&] { return js(L"a"); }},
      {__LINE__, 3, [&] { return bytes({1}); }},
      {__LINE__, 4, [&] { return nullptr; }},
      {__LINE__, 4, [&] { return strings({L"a"}); }},
      {__LINE__, 4, [&] { return integer(1); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    // A fresh key for each case proves that this very call created it, and that no value from an
    // earlier case can be mistaken for one written now.
    const std::wstring key = sub(L"refused" + std::to_wstring(n++));
    EXPECT_EQ(vm.call(setValue, registry, kHkcu, js(key), js(L"v"), c.make(), c.code, 0),
              JNI_FALSE);
    EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, key));
    // The key was just seen to be present, so ERROR_FILE_NOT_FOUND here speaks of the value.
    EXPECT_EQ(readRaw(HKEY_CURRENT_USER, key, L"v").result, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(vm.exceptionPending()) << vm.pendingExceptionClass();
    EXPECT_THAT(vm.violations(), ::testing::IsEmpty());
    // The list is emptied so that a violation in one case is not reported again under the trace of
    // the next.
    vm.clearViolations();
  }
}

TEST_F(RegistryValues, AFailedWriteIsReportedWithItsCode) {
  // A value name beyond the registry's 16383-unit limit: the key opens, the write fails.
  const std::wstring name(16384, L'n');
  // Registry functions return their code and do not promise to set the last error. With this
  // marker in place, a native that printed GetLastError() instead of the returned code would not
  // show 87.
  SetLastError(0xdeadbeef);
  StdoutCapture capture;
  const jboolean written = vm.call(setValue, registry, kHkcu, js(sub(L"k")), js(name),
                                   static_cast<jobject>(js(L"x")), 1, 0);
  // The capture is closed before the first expectation, so that a failure message of the test
  // itself does not end up in the captured text.
  const std::string out = capture.finish();
  EXPECT_EQ(written, JNI_FALSE);
  EXPECT_EQ(out, std::string("no success 87\n"));  // ERROR_INVALID_PARAMETER
  // The write failed after the key was opened, so the key stays behind without a value, just as
  // for refused values.
  EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, sub(L"k")));
}

TEST_F(RegistryValues, LongDataAreWrittenAndReadWhole) {
  const std::wstring key = sub(L"long");
  // Text beyond 49999 units.
  const std::wstring text(60000, L't');
  EXPECT_EQ(
      vm.call(setValue, registry, kHkcu, js(key), js(L"sz"), static_cast<jobject>(js(text)), 1, 0),
      JNI_TRUE);
  // 60000 units and the terminator are 60001 units, at 2 bytes each 120002 bytes.
  EXPECT_EQ(readRaw(HKEY_CURRENT_USER, key, L"sz").data.size(), 120002u);
  EXPECT_EQ(vm.wstringValue(vm.call(getValue, registry, kHkcu, js(key), js(L"sz"), 0)), text);

  // A list beyond 50000 units in all, crossing the common buffer more than once.
  std::vector<std::wstring> list = {std::wstring(30000, L'a'), L"b", std::wstring(70000, L'c'),
                                    std::wstring(5, L'd')};
  EXPECT_EQ(vm.call(setValue, registry, kHkcu, js(key), js(L"multi"), strings(list), 3, 0),
            JNI_TRUE);
  RawValue multi = readRaw(HKEY_CURRENT_USER, key, L"multi");
  // Each element counts its own terminator, so the lengths 30000, 1, 70000 and 5 become 30001, 2,
  // 70001 and 6; with the closing unit that is 100011 units or 200022 bytes.
  EXPECT_EQ(multi.data.size(), (30001u + 2u + 70001u + 6u + 1u) * 2u);
  EXPECT_EQ(vm.stringArrayValue(vm.call(getValue, registry, kHkcu, js(key), js(L"multi"), 0)),
            list);

  // Bytes beyond 100000.
  std::vector<jbyte> data(150000);
  // The pattern repeats every 256 bytes, and 100000 is no multiple of 256, so a second part that
  // wrongly started over would show: the byte at 100000 is 96, while the first one is 0.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<jbyte>(i * 7);
  EXPECT_EQ(vm.call(setValue, registry, kHkcu, js(key), js(L"bin"), bytes(data), 4, 0), JNI_TRUE);
  RawValue bin = readRaw(HKEY_CURRENT_USER, key, L"bin");
  // The sizes must agree before memcmp, which would otherwise read past the shorter buffer.
  ASSERT_EQ(bin.data.size(), data.size());
  EXPECT_EQ(std::memcmp(bin.data.data(), data.data(), data.size()), 0);
  EXPECT_EQ(vm.byteArrayValue(vm.call(getValue, registry, kHkcu, js(key), js(L"bin"), 0)), data);
}

TEST_F(RegistryValues, DataJustBeyondTheRoomFirstReadIntoAreReadWhole) {
  const std::wstring key = sub(L"edge");
  // Around the 1024 bytes read in place, and around the 100000-byte block values were read
  // into before.
  for (DWORD size : {1u, 1023u, 1024u, 1025u, 99999u, 100000u, 100001u}) {
    SCOPED_TRACE(size);
    std::vector<BYTE> data(size);
    for (DWORD i = 0; i < size; ++i) data[i] = static_cast<BYTE>(i ^ (i >> 8));
    ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, key, L"v", REG_BINARY, data.data(), size), ERROR_SUCCESS);
    std::vector<jbyte> got =
        vm.byteArrayValue(vm.call(getValue, registry, kHkcu, js(key), js(L"v"), 0));
    ASSERT_EQ(got.size(), size);
    EXPECT_EQ(std::memcmp(got.data(), data.data(), size), 0);
  }
}

TEST_F(RegistryValues, ValuesFollowTheView) {
  const std::wstring path = machineKey();
  // The key is created in the 32-bit view alone. If it then appears in the 64-bit view as well,
  // both names lead to the same place and there is nothing to tell apart.
  ASSERT_EQ(createRaw(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY), ERROR_SUCCESS);
  if (keyPresent(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY))
    GTEST_SKIP() << "this system has a single registry view";
  // The key is absent from the 64-bit view at this point, so the call has to create it there
  // besides writing the value.
  EXPECT_EQ(vm.call(setValue, registry, kHklm, js(path), js(L"v"), static_cast<jobject>(js(L"64")),
                    1, kView64),
            JNI_TRUE);
  EXPECT_EQ(readRaw(HKEY_LOCAL_MACHINE, path, L"v", KEY_WOW64_64KEY).data, bytesOf({u"64\0", 3}));
  // The key does exist in the 32-bit view, so the error means that the value did not leak into it.
  EXPECT_EQ(readRaw(HKEY_LOCAL_MACHINE, path, L"v", KEY_WOW64_32KEY).result, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(vm.stringValue(vm.call(getValue, registry, kHklm, js(path), js(L"v"), kView64)), u"64");
  EXPECT_TRUE(vm.isNull(vm.call(getValue, registry, kHklm, js(path), js(L"v"), kView32)));
  EXPECT_EQ(vm.stringArrayValue(vm.call(enumValues, registry, kHklm, js(path), kView64)),
            std::vector<std::wstring>{L"v"});
  // Length 0 rather than null, because the key is present in this view and merely has no values.
  EXPECT_EQ(vm.arrayLength(vm.call(enumValues, registry, kHklm, js(path), kView32)), 0);
}

TEST_F(RegistryValues, EnumerationListsEveryNameAndNullForAMissingKey) {
  const std::wstring key = sub(L"names");
  ASSERT_EQ(createRaw(HKEY_CURRENT_USER, key), ERROR_SUCCESS);
  // An existing key without entries gives an empty array and a missing key gives null, so callers
  // can tell the two apart. These checks come before the names are added below.
  jobject none = vm.call(enumSubKeys, registry, kHkcu, js(key), 0);
  ASSERT_FALSE(vm.isNull(none));
  EXPECT_EQ(vm.arrayLength(none), 0);
  EXPECT_EQ(vm.arrayLength(vm.call(enumValues, registry, kHkcu, js(key), 0)), 0);
  EXPECT_TRUE(vm.isNull(vm.call(enumSubKeys, registry, kHkcu, js(sub(L"missing")), 0)));
  EXPECT_TRUE(vm.isNull(vm.call(enumValues, registry, kHkcu, js(sub(L"missing")), 0)));

  // 255 units is the longest name a registry key may have, and the accented name checks that units
  // beyond ASCII survive.
  std::vector<std::wstring> subkeys = {L"alpha", L"beta", L"\u00e9t\u00e9",
                                       std::wstring(255, L'k')};
  for (const auto& s : subkeys)
    ASSERT_EQ(createRaw(HKEY_CURRENT_USER, key + L"\\" + s), ERROR_SUCCESS);
  // Every legal value-name length, the longest included, and names after it.
  std::vector<std::wstring> values = {L"first", std::wstring(4096, L'm'), std::wstring(16383, L'l'),
                                      L"", L"last"};
  // The empty name among these writes the key's default value, which the enumeration must list as
  // an empty string instead of skipping it or stopping there.
  for (const auto& v : values)
    ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, key, v.c_str(), REG_DWORD, "\0\0\0\0", 4), ERROR_SUCCESS);

  // The registry promises no order of enumeration, so both sides are sorted and only the set of
  // names is compared.
  auto sorted = [](std::vector<std::wstring> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(vm.stringArrayValue(vm.call(enumSubKeys, registry, kHkcu, js(key), 0))),
            sorted(subkeys));
  EXPECT_EQ(sorted(vm.stringArrayValue(vm.call(enumValues, registry, kHkcu, js(key), 0))),
            sorted(values));
}

TEST_F(RegistryValues, EnumerationOfKeysWithManyNames) {
  const std::wstring key = sub(L"many");
  RegKey k;
  ASSERT_EQ(createOwnedKey(HKEY_CURRENT_USER, key, k), ERROR_SUCCESS);
  std::vector<std::wstring> names;
  for (int i = 0; i < 3000; ++i) {
    names.push_back(L"v" + std::to_wstring(i));
    RegSetValueExW(k.get(), names.back().c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), 2);
  }
  // As many subkeys, and a multi-string of as many elements: each list is past the 16 local
  // references a native may hold, so none may be kept per item.
  std::wstring multi;
  for (const auto& n : names) {
    RegKey child;
    ASSERT_EQ(createOwnedKey(k.get(), n, child), ERROR_SUCCESS);
    multi += n + L'\0';
  }
  multi += L'\0';
  RegSetValueExW(k.get(), L"multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()),
                 static_cast<DWORD>(multi.size() * sizeof(wchar_t)));
  k.reset();
  EXPECT_EQ(vm.stringArrayValue(vm.call(getValue, registry, kHkcu, js(key), js(L"multi"), 0)),
            names);
  std::vector<std::wstring> subKeys =
      vm.stringArrayValue(vm.call(enumSubKeys, registry, kHkcu, js(key), 0));
  std::vector<std::wstring> got =
      vm.stringArrayValue(vm.call(enumValues, registry, kHkcu, js(key), 0));
  std::sort(got.begin(), got.end());
  std::sort(subKeys.begin(), subKeys.end());
  std::vector<std::wstring> values = names;
  values.push_back(L"multi");
  std::sort(values.begin(), values.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(got, values);
  EXPECT_EQ(subKeys, names);
  // The tree walk over as many subkeys.
  vm.call(deleteKey, registry, kHkcu, js(key), JNI_FALSE, 0);
  EXPECT_FALSE(keyPresent(HKEY_CURRENT_USER, key));
}

TEST_F(RegistryValues, WhatTheVmRefusesGivesNullWithItsException) {
  const std::wstring key = sub(L"faults");
  // The 4 bytes are the letter and the literal's own terminator, 2 bytes each.
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, key, L"sz", REG_SZ, L"x", 4), ERROR_SUCCESS);
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, key, L"dw", REG_DWORD, "\1\0\0\0", 4), ERROR_SUCCESS);
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, key, L"ex", REG_EXPAND_SZ, L"x", 4), ERROR_SUCCESS);
  // The literal holds a, 0, b, 0 and the zero the compiler appends, 5 units or 10 bytes, which is
  // a complete list.
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, key, L"ms", REG_MULTI_SZ, L"a\0b\0", 10), ERROR_SUCCESS);
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, key, L"bi", REG_BINARY, "\1", 1), ERROR_SUCCESS);
  struct Case {
    int line;
    const wchar_t* name;
    jnihost::Fault fault;
    const char* match;
    const char* exception;
  };
  // Each case makes one JNI step fail on the way to the result, so a type appears once for each
  // step tested: ExpandString needs its class, its constructor and its text, and each of them may
  // be the one refused.
  const Case cases[] = {
      {__LINE__, L"sz", jnihost::Fault::NewString, "", "java/lang/OutOfMemoryError"},
      {__LINE__, L"dw", jnihost::Fault::FindClass, "java/lang/Integer",
       "java/lang/NoClassDefFoundError"},
      {__LINE__, L"dw", jnihost::Fault::GetMethodID, "<init>", "java/lang/NoSuchMethodError"},
      {__LINE__, L"ex", jnihost::Fault::FindClass, kExpandString, "java/lang/NoClassDefFoundError"},
      {__LINE__, L"ex", jnihost::Fault::GetMethodID, "<init>", "java/lang/NoSuchMethodError"},
      {__LINE__, L"ex", jnihost::Fault::NewString, "", "java/lang/OutOfMemoryError"},
      {__LINE__, L"ms", jnihost::Fault::NewString, "", "java/lang/OutOfMemoryError"},
      {__LINE__, L"ms", jnihost::Fault::NewObjectArray, "", "java/lang/OutOfMemoryError"},
      {__LINE__, L"bi", jnihost::Fault::NewPrimitiveArray, "", "java/lang/OutOfMemoryError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    // Both strings are made before the fault is armed; otherwise a NewString fault would hit the
    // test's own call instead of the native's.
    jstring path = js(key), name = js(c.name);
    vm.failNext(c.fault, 1, c.match);
    EXPECT_TRUE(vm.isNull(vm.call(getValue, registry, kHkcu, path, name, 0)));
    EXPECT_EQ(vm.pendingExceptionClass(), c.exception);
    // The exception and any fault still waiting are removed, so that the next case starts clean
    // and its own calls into the vm are not disturbed.
    vm.clearException();
    vm.clearFaults();
  }
}

TEST_F(RegistryValues, ANameTheVmRefusesEndsTheListWithItsException) {
  const std::wstring key = sub(L"refusedNames");
  // Creating a subkey also creates the missing keys above it, so the parent needs no call of its
  // own.
  ASSERT_EQ(createRaw(HKEY_CURRENT_USER, key + L"\\a"), ERROR_SUCCESS);
  ASSERT_EQ(createRaw(HKEY_CURRENT_USER, key + L"\\b"), ERROR_SUCCESS);
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, key, L"x", REG_SZ, L"", 2), ERROR_SUCCESS);
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, key, L"y", REG_SZ, L"", 2), ERROR_SUCCESS);
  // Both natives take the same arguments and share one type, which lets a single loop cover them.
  // Each has two names to list, so one that carried on after the refused first name would go on to
  // make another JNI call.
  for (auto native : {enumSubKeys, enumValues}) {
    jstring path = js(key);
    vm.failNext(jnihost::Fault::NewString);
    // No further JNI call is made with the exception pending (the fixture fails on one).
    EXPECT_TRUE(vm.isNull(vm.call(native, registry, kHkcu, path, 0)));
    EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/OutOfMemoryError");
    vm.clearException();
    vm.clearFaults();
  }
}

TEST_F(RegistryValues, ARefusedNameIsNotTakenForTheDefaultValue) {
  // The root itself (a null path) is a scratch key here, whose default value is "D": the
  // only copy made is the value name's, and it is refused.
  RegKey scratch;
  ASSERT_EQ(createOwnedKey(HKEY_CURRENT_USER, sub(L"scratch"), scratch), ERROR_SUCCESS);
  ASSERT_EQ(
      RegSetValueExW(scratch.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"D"), 4),
      ERROR_SUCCESS);
  {
    RootRedirect redirect(scratch.get());
    ASSERT_TRUE(redirect.active());
    EXPECT_EQ(vm.stringValue(vm.call(getValue, registry, kHkcu, nullptr, nullptr, 0)), u"D");
    // A name whose copy finds no memory (long enough to be copied to the heap).
    const std::wstring named = copiedOnTheHeap(L"named");
    jstring name = js(named);
    vm.failNext(jnihost::Fault::StringCopy, 3, utf8(named));
    EXPECT_TRUE(vm.isNull(vm.call(getValue, registry, kHkcu, nullptr, name, 0)));
    vm.call(deleteValue, registry, kHkcu, nullptr, name, 0);
    EXPECT_EQ(
        vm.call(setValue, registry, kHkcu, nullptr, name, static_cast<jobject>(js(L"W")), 1, 0),
        JNI_FALSE);
    EXPECT_EQ(vm.refusedCopies(), 3);
    EXPECT_FALSE(vm.exceptionPending());
    vm.clearFaults();
  }
  scratch.reset();
  EXPECT_EQ(readRaw(HKEY_CURRENT_USER, sub(L"scratch"), nullptr).data, bytesOf({u"D\0", 2}));
}

TEST_F(RegistryValues, WritesAgreeWithThePlatformsOwnReader) {
  const std::wstring key = sub(L"crosscheck");
  ASSERT_EQ(vm.call(setValue, registry, kHkcu, js(key), js(L"text"),
                    static_cast<jobject>(js(L"hello world")), 1, 0),
            JNI_TRUE);
  ASSERT_EQ(vm.call(setValue, registry, kHkcu, js(key), js(L"number"), integer(-2), 2, 0),
            JNI_TRUE);
  ASSERT_EQ(vm.call(setValue, registry, kHkcu, js(key), js(L"list"), strings({L"a", L"bc"}), 3, 0),
            JNI_TRUE);
  ASSERT_EQ(vm.call(setValue, registry, kHkcu, js(key), js(L"blob"), bytes({1, -85, 0x10}), 4, 0),
            JNI_TRUE);
  ASSERT_EQ(vm.call(setValue, registry, kHkcu, js(key), js(L"expand"),
                    static_cast<jobject>(js(L"%TEMP%\\x")), 5, 0),
            JNI_TRUE);
  // The tool is started by its full path in the system directory, so that no other program of that
  // name on the search path can answer instead.
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  ProcessResult r =
      runProcess(L"\"" + std::wstring(system) + L"\\reg.exe\" query \"HKCU\\" + key + L"\"");
  ASSERT_EQ(r.exitCode, 0u) << r.output;
  EXPECT_THAT(r.output, ::testing::HasSubstr("text    REG_SZ    hello world"));
  // -2 as an unsigned 32-bit number is 0xfffffffe.
  EXPECT_THAT(r.output, ::testing::HasSubstr("number    REG_DWORD    0xfffffffe"));
  // The tool prints a backslash and a zero between the elements, so the doubled backslash matches
  // two printed characters, not a zero byte.
  EXPECT_THAT(r.output, ::testing::HasSubstr("list    REG_MULTI_SZ    a\\0bc"));
  EXPECT_THAT(r.output, ::testing::HasSubstr("blob    REG_BINARY    01AB10"));
  // The variable is printed unexpanded, which confirms that the text was stored as it was given.
  EXPECT_THAT(r.output, ::testing::HasSubstr("expand    REG_EXPAND_SZ    %TEMP%\\x"));
}

}  // namespace
}  // namespace velonar::testing
