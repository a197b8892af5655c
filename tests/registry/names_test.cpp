// Names taken whole or not at all: a key path, value name or hive file path that holds U+0000,
// or whose copy cannot be made, is refused with the native's failure value before anything
// is touched.
#include <functional>
#include <optional>
#include <set>

#include "common/short_memory.h"
#include "registry/registry_fixture.h"

namespace velonar::testing {
namespace {

class RegistryNames : public RegistryTest {
 protected:
  void TearDown() override {
    for (const auto& f : files) DeleteFileW(f.c_str());
    RegistryTest::TearDown();
  }
  // Through ".\\" steps, long enough that its copy is made on the heap.
  std::wstring hiveFile() {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    files.push_back(throughSteps(std::wstring(dir) + uniqueName(L"velonar-names") + L".dat"));
    return files.back();
  }
  std::vector<std::wstring> files;
};

const std::wstring kNul(1, L'\0');
// The existing value's name, of a length that no other name of a call has. Every name here is
// long enough that its copy is made on the heap, where memory can run short.
const std::wstring kValue = copiedOnTheHeap(L"kept", 2 * kHeapCopyUnits);

TEST_F(RegistryNames, ANameHoldingNulOrNotCopiedIsRefusedBeforeAnythingIsTouched) {
  // Each case names one thing by `name`: an existing key, value or file that a name cut at
  // its U+0000 would reach, or a key that a cut name would create. The rest of its arguments
  // name what exists.
  struct Names {
    std::wstring key;    // with a value kValue = "keep", a subkey App, an empty subkey empty
    std::wstring fresh;  // a key below it that does not exist
    std::wstring file;   // a hive file that does not exist
  };
  enum Slot { Key, Fresh, Empty, Value, File };
  struct Case {
    int line;
    Slot slot;
    std::wstring tail;                                   // what follows the U+0000
    std::function<bool(const Names&, jstring)> refused;  // the call gave its failure value
  };
  const Case cases[] = {
      {__LINE__, Key, L"\\App",
       [&](const Names&, jstring p) {
         return vm.call(keyExists, registry, kHkcu, p, 0) == JNI_FALSE;
       }},
      {__LINE__, Fresh, L"\\x",
       [&](const Names&, jstring p) {
         return vm.call(createKey, registry, kHkcu, p, 0) == JNI_FALSE;
       }},
      {__LINE__, Key, L"\\App",
       [&](const Names&, jstring p) {
         vm.call(deleteKey, registry, kHkcu, p, JNI_FALSE, 0);
         return true;
       }},
      {__LINE__, Empty, L"\\x",
       [&](const Names&, jstring p) {
         vm.call(deleteKey, registry, kHkcu, p, JNI_TRUE, 0);
         return true;
       }},
      {__LINE__, Key, L"\\App",
       [&](const Names&, jstring p) {
         vm.call(deleteValue, registry, kHkcu, p, js(kValue), 0);
         return true;
       }},
      {__LINE__, Value, L"x",
       [&](const Names& n, jstring v) {
         vm.call(deleteValue, registry, kHkcu, js(n.key), v, 0);
         return true;
       }},
      {__LINE__, Key, L"\\App",
       [&](const Names&, jstring p) {
         return vm.isNull(vm.call(getValue, registry, kHkcu, p, js(kValue), 0));
       }},
      {__LINE__, Value, L"x",
       [&](const Names& n, jstring v) {
         return vm.isNull(vm.call(getValue, registry, kHkcu, js(n.key), v, 0));
       }},
      {__LINE__, Key, L"\\App",
       [&](const Names&, jstring p) {
         return vm.call(setValue, registry, kHkcu, p, js(kValue), static_cast<jobject>(js(L"w")), 1,
                        0) == JNI_FALSE;
       }},
      {__LINE__, Fresh, L"\\x",
       [&](const Names&, jstring p) {
         return vm.call(setValue, registry, kHkcu, p, js(kValue), static_cast<jobject>(js(L"w")), 1,
                        0) == JNI_FALSE;
       }},
      {__LINE__, Value, L"x",
       [&](const Names& n, jstring v) {
         return vm.call(setValue, registry, kHkcu, js(n.key), v, static_cast<jobject>(js(L"w")), 1,
                        0) == JNI_FALSE;
       }},
      // No key is created for a value whose name is refused.
      {__LINE__, Value, L"x",
       [&](const Names& n, jstring v) {
         return vm.call(setValue, registry, kHkcu, js(n.fresh), v, static_cast<jobject>(js(L"w")),
                        1, 0) == JNI_FALSE;
       }},
      {__LINE__, Key, L"\\App",
       [&](const Names&, jstring p) {
         return vm.isNull(vm.call(enumSubKeys, registry, kHkcu, p, 0));
       }},
      {__LINE__, Key, L"\\App",
       [&](const Names&, jstring p) {
         return vm.isNull(vm.call(enumValues, registry, kHkcu, p, 0));
       }},
      {__LINE__, Key, L"\\App",
       [&](const Names& n, jstring p) {
         return vm.call(saveKey, registry, kHkcu, p, js(n.file), 0) == JNI_FALSE;
       }},
      {__LINE__, File, L".txt",
       [&](const Names& n, jstring f) {
         return vm.call(saveKey, registry, kHkcu, js(n.key), f, 0) == JNI_FALSE;
       }},
      {__LINE__, Fresh, L"\\x",
       [&](const Names& n, jstring p) {
         return vm.call(restoreKey, registry, kHkcu, p, js(n.file), 0) == JNI_FALSE;
       }},
      {__LINE__, File, L".txt",
       [&](const Names& n, jstring f) {
         return vm.call(restoreKey, registry, kHkcu, js(n.fresh), f, 0) == JNI_FALSE;
       }},
  };
  int count = 0;
  for (const Case& c : cases) {
    for (bool memoryShort : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "case at line " << c.line << (memoryShort ? ", copy refused" : ", U+0000"));
      Names n;
      n.key = sub(L"k" + std::to_wstring(count++) + L"\\" + copiedOnTheHeap(L"", 250, L'k'));
      n.fresh = n.key + L"\\new";
      n.file = hiveFile();
      ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, n.key, kValue.c_str(), REG_SZ, L"keep", 10),
                ERROR_SUCCESS);
      ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, n.key + L"\\App", kValue.c_str(), REG_SZ, L"app", 8),
                ERROR_SUCCESS);
      ASSERT_EQ(createRaw(HKEY_CURRENT_USER, n.key + L"\\empty"), ERROR_SUCCESS);
      const std::wstring whole = c.slot == Key     ? n.key
                                 : c.slot == Fresh ? n.fresh
                                 : c.slot == Empty ? n.key + L"\\empty"
                                 : c.slot == Value ? kValue
                                                   : n.file;
      // Only the copy of the name under test has the size that fails.
      const std::set<size_t> lengths{n.key.size(), n.fresh.size(), n.key.size() + 6, kValue.size(),
                                     n.file.size()};
      ASSERT_EQ(lengths.size(), 5u);
      jstring name = js(memoryShort ? whole : whole + kNul + c.tail);
      {
        std::optional<ShortMemory> shortage;
        if (memoryShort) {
          shortage.emplace(ShortMemory::OfSize{ShortMemory::copyOf(whole.size())});
          ASSERT_TRUE(shortage->installed());
        }
        EXPECT_TRUE(c.refused(n, name));
        if (memoryShort) {
          EXPECT_EQ(shortage->refused(), 1);
        }
      }
      EXPECT_FALSE(vm.exceptionPending()) << vm.pendingExceptionClass();
      EXPECT_EQ(readRaw(HKEY_CURRENT_USER, n.key, kValue.c_str()).data, bytesOf({u"keep\0", 5}));
      EXPECT_EQ(readRaw(HKEY_CURRENT_USER, n.key + L"\\App", kValue.c_str()).data,
                bytesOf({u"app\0", 4}));
      EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, n.key + L"\\empty"));
      EXPECT_FALSE(keyPresent(HKEY_CURRENT_USER, n.fresh));
      EXPECT_EQ(GetFileAttributesW(n.file.c_str()), INVALID_FILE_ATTRIBUTES);
      EXPECT_THAT(vm.violations(), ::testing::IsEmpty());
      vm.clearViolations();
    }
  }
}

}  // namespace
}  // namespace velonar::testing
