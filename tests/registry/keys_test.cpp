// Keys as a whole: existence, creation, deletion of values and trees, views, save and restore.
#include <windows.h>

#include <sddl.h>
#include <shlobj.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "common/import_hook.h"
#include "common/run_time_lookups.h"
#include "common/links.h"
#include "common/owners.h"
#include "registry/registry_fixture.h"

namespace velonar::testing {
namespace {

using velonar::Handle;
using velonar::OutParam;
using velonar::RegKey;
using velonar::testing::createOwnedKey;
using velonar::testing::openOwnedKey;

class RegistryKeys : public RegistryTest {};

// Gives a denied key its default security back however the test ends, so that the fixture
// can remove it.
struct DenialUndone {
  std::wstring path;
  ~DenialUndone() { allowAll(HKEY_CURRENT_USER, path); }
};

TEST_F(RegistryKeys, KeyExistsMeansOpensForReading) {
  ASSERT_EQ(createRaw(HKEY_CURRENT_USER, sub(L"present")), ERROR_SUCCESS);
  struct Case {
    int line;
    jint root;
    const wchar_t* path;  // null: a null Java string
    bool expected;
  };
  const std::wstring present = sub(L"present"), missing = sub(L"missing");
  const Case cases[] = {
      {__LINE__, kHkcu, present.c_str(), true},
      {__LINE__, kHkcu, missing.c_str(), false},
      {__LINE__, 1, nullptr, true},
      {__LINE__, 2, nullptr, true},
      {__LINE__, 3, nullptr, true},
      {__LINE__, 4, nullptr, true},
      {__LINE__, 5, nullptr, true},
      {__LINE__, 2, L"", true},
      {__LINE__, 0, present.c_str(), false},
      {__LINE__, 6, present.c_str(), false},
      {__LINE__, -1, nullptr, false},
      // The predefined handle's own value is no root code.
      {__LINE__, static_cast<jint>(0x80000001u), present.c_str(), false},
  };
  for (const Case& c : cases) {
    jstring path = c.path ? js(c.path) : nullptr;
    EXPECT_EQ(vm.call(keyExists, registry, c.root, path, 0), c.expected ? JNI_TRUE : JNI_FALSE)
        << "case at line " << c.line;
  }
}

TEST_F(RegistryKeys, KeyExistsIsFalseWhenSecurityDeniesReading) {
  const std::wstring denied = sub(L"denied");
  ASSERT_EQ(createRaw(HKEY_CURRENT_USER, denied), ERROR_SUCCESS);
  ASSERT_EQ(denyAll(HKEY_CURRENT_USER, denied), ERROR_SUCCESS);
  DenialUndone undo{denied};
  EXPECT_EQ(vm.call(keyExists, registry, kHkcu, js(denied), 0), JNI_FALSE);
  EXPECT_EQ(allowAll(HKEY_CURRENT_USER, denied), ERROR_SUCCESS);
  EXPECT_EQ(vm.call(keyExists, registry, kHkcu, js(denied), 0), JNI_TRUE);
}

TEST_F(RegistryKeys, CreateKeyMakesEveryMissingLevelAndAcceptsAnExistingKey) {
  const std::wstring deep = sub(L"a\\b\\c");
  EXPECT_EQ(vm.call(createKey, registry, kHkcu, js(deep), 0), JNI_TRUE);
  EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, sub(L"a")));
  EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, sub(L"a\\b")));
  EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, deep));
  EXPECT_EQ(vm.call(createKey, registry, kHkcu, js(deep), 0), JNI_TRUE);
}

TEST_F(RegistryKeys, RootCodesOutsideOneToFiveTouchNothing) {
  const std::wstring path = sub(L"nowhere");
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, sub(L"kept"), L"v", REG_SZ, L"x", 4), ERROR_SUCCESS);
  const std::wstring file = L"C:\\" + uniqueName(L"velonar-hive");
  for (jint root :
       std::initializer_list<jint>{0, 6, -1, 0x7fffffff, static_cast<jint>(0x80000001u)}) {
    SCOPED_TRACE(root);
    EXPECT_EQ(vm.call(createKey, registry, root, js(path), 0), JNI_FALSE);
    EXPECT_EQ(
        vm.call(setValue, registry, root, js(path), js(L"v"), static_cast<jobject>(js(L"x")), 1, 0),
        JNI_FALSE);
    EXPECT_EQ(vm.call(getValue, registry, root, js(sub(L"kept")), js(L"v"), 0), nullptr);
    EXPECT_EQ(vm.call(enumSubKeys, registry, root, js(base), 0), nullptr);
    EXPECT_EQ(vm.call(enumValues, registry, root, js(sub(L"kept")), 0), nullptr);
    EXPECT_EQ(vm.call(saveKey, registry, root, js(sub(L"kept")), js(file), 0), JNI_FALSE);
    EXPECT_EQ(vm.call(restoreKey, registry, root, js(path), js(file), 0), JNI_FALSE);
    vm.call(deleteValue, registry, root, js(sub(L"kept")), js(L"v"), 0);
    vm.call(deleteKey, registry, root, js(sub(L"kept")), JNI_FALSE, 0);
    EXPECT_FALSE(keyPresent(HKEY_CURRENT_USER, path));
    EXPECT_EQ(readRaw(HKEY_CURRENT_USER, sub(L"kept"), L"v").result, ERROR_SUCCESS);
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

TEST_F(RegistryKeys, DeleteValueRemovesTheNamedOrTheDefaultValue) {
  const std::wstring key = sub(L"values");
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, key, L"named", REG_SZ, L"n", 4), ERROR_SUCCESS);
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, key, nullptr, REG_SZ, L"d", 4), ERROR_SUCCESS);
  vm.call(deleteValue, registry, kHkcu, js(key), js(L"named"), 0);
  EXPECT_EQ(readRaw(HKEY_CURRENT_USER, key, L"named").result, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(readRaw(HKEY_CURRENT_USER, key, nullptr).result, ERROR_SUCCESS);
  vm.call(deleteValue, registry, kHkcu, js(key), nullptr, 0);
  EXPECT_EQ(readRaw(HKEY_CURRENT_USER, key, nullptr).result, ERROR_FILE_NOT_FOUND);
  vm.call(deleteValue, registry, kHkcu, js(sub(L"missing")), js(L"named"), 0);
  EXPECT_FALSE(keyPresent(HKEY_CURRENT_USER, sub(L"missing")));
}

TEST_F(RegistryKeys, DeleteKeyOnlyIfEmptyKeepsKeysWithValuesOrSubkeys) {
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, sub(L"withValue"), L"v", REG_DWORD, "\1\0\0\0", 4),
            ERROR_SUCCESS);
  ASSERT_EQ(createRaw(HKEY_CURRENT_USER, sub(L"withSubkey\\child")), ERROR_SUCCESS);
  ASSERT_EQ(createRaw(HKEY_CURRENT_USER, sub(L"empty")), ERROR_SUCCESS);
  vm.call(deleteKey, registry, kHkcu, js(sub(L"withValue")), JNI_TRUE, 0);
  vm.call(deleteKey, registry, kHkcu, js(sub(L"withSubkey")), JNI_TRUE, 0);
  vm.call(deleteKey, registry, kHkcu, js(sub(L"empty")), JNI_TRUE, 0);
  EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, sub(L"withValue")));
  EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, sub(L"withSubkey\\child")));
  EXPECT_FALSE(keyPresent(HKEY_CURRENT_USER, sub(L"empty")));
}

TEST_F(RegistryKeys, DeleteKeyRemovesAWholeTreeAndNothingBeside) {
  for (const wchar_t* p :
       {L"tree\\a\\a1\\a11", L"tree\\a\\a2", L"tree\\b", L"tree\\c\\c1", L"treeSibling"})
    ASSERT_EQ(createRaw(HKEY_CURRENT_USER, sub(p)), ERROR_SUCCESS);
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, sub(L"tree\\a\\a2"), L"v", REG_SZ, L"x", 4), ERROR_SUCCESS);
  vm.call(deleteKey, registry, kHkcu, js(sub(L"tree")), JNI_FALSE, 0);
  EXPECT_FALSE(keyPresent(HKEY_CURRENT_USER, sub(L"tree")));
  EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, sub(L"treeSibling")));
  EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, base));
}

TEST_F(RegistryKeys, DeleteKeyLeavesABranchThatCannotBeReadAndTheKeysAboveIt) {
  for (const wchar_t* p : {L"tree\\a\\a1", L"tree\\b\\locked", L"tree\\b\\b1", L"tree\\c"})
    ASSERT_EQ(createRaw(HKEY_CURRENT_USER, sub(p)), ERROR_SUCCESS);
  // Set in this process, so within this wineserver session: where key security holds.
  ASSERT_EQ(denyAll(HKEY_CURRENT_USER, sub(L"tree\\b\\locked")), ERROR_SUCCESS);
  DenialUndone undo{sub(L"tree\\b\\locked")};
  RegKey probe;
  ASSERT_EQ(openOwnedKey(HKEY_CURRENT_USER, sub(L"tree\\b\\locked"), KEY_READ, probe),
            ERROR_ACCESS_DENIED);

  vm.call(deleteKey, registry, kHkcu, js(sub(L"tree")), JNI_FALSE, 0);
  EXPECT_FALSE(keyPresent(HKEY_CURRENT_USER, sub(L"tree\\a")));
  EXPECT_FALSE(keyPresent(HKEY_CURRENT_USER, sub(L"tree\\b\\b1")));
  EXPECT_FALSE(keyPresent(HKEY_CURRENT_USER, sub(L"tree\\c")));
  EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, sub(L"tree\\b\\locked")));
  EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, sub(L"tree\\b")));
  EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, sub(L"tree")));
}

TEST_F(RegistryKeys, DeleteKeyOnlyIfEmptyDeletesNothingWhoseContentCannotBeLearnt) {
  struct Case {
    int line;
    bool withValue;
  };
  const Case cases[] = {
      {__LINE__, true},   // not empty
      {__LINE__, false},  // empty, but not known to be
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    const std::wstring key = sub(L"guarded" + std::to_wstring(n++));
    ASSERT_EQ(createRaw(HKEY_CURRENT_USER, key), ERROR_SUCCESS);
    if (c.withValue) {
      ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, key, L"v", REG_SZ, L"x", 4), ERROR_SUCCESS);
    }
    ASSERT_EQ(allowOnly(HKEY_CURRENT_USER, key, KEY_READ | DELETE | WRITE_DAC), ERROR_SUCCESS);
    DenialUndone undo{key};
    // The emptiness check's open is denied; the deletion's opens are not.
    RegKey probe;
    ASSERT_EQ(openOwnedKey(HKEY_CURRENT_USER, key, KEY_READ | KEY_SET_VALUE, probe),
              ERROR_ACCESS_DENIED);
    ASSERT_EQ(openOwnedKey(HKEY_CURRENT_USER, key, KEY_READ | DELETE, probe), ERROR_SUCCESS);
    probe.reset();

    vm.call(deleteKey, registry, kHkcu, js(key), JNI_TRUE, 0);
    EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, key));
    if (c.withValue) {
      EXPECT_EQ(readRaw(HKEY_CURRENT_USER, key, L"v").result, ERROR_SUCCESS);
    }
  }
}

TEST_F(RegistryKeys, DeleteKeyDeletesALinkAsALinkAndLeavesItsTarget) {
  const std::wstring user = currentUserNativePath();
  ASSERT_FALSE(user.empty());
  const std::wstring machine = machineKey();
  struct Case {
    int line;
    bool machineTarget;  // the target below HKEY_LOCAL_MACHINE, else below HKEY_CURRENT_USER
    bool linkAddressed;  // deleteKey0 names the link itself, else the tree holding it
    jint view;
  };
  const Case cases[] = {
      {__LINE__, false, false, 0},        // the tree, in the process's own view
      {__LINE__, false, true, 0},         // the link itself
      {__LINE__, false, false, kView32},  // the tree, through the view's deletion
      {__LINE__, true, false, 0},         // a target of the other root
      {__LINE__, true, false, kView64},   // its view
      {__LINE__, true, true, kView32},    // the link itself, in the other view
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    const std::wstring number = std::to_wstring(n++);
    const std::wstring tree = sub(L"tree" + number), link = tree + L"\\link";
    // The target outside the tree, with a value and a subkey of its own.
    HKEY targetRoot = c.machineTarget ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const REGSAM targetView = c.machineTarget ? KEY_WOW64_64KEY : 0;
    const std::wstring target =
        c.machineTarget ? machine + L"\\target" + number : sub(L"outside" + number);
    const std::wstring nativeTarget =
        (c.machineTarget ? L"\\REGISTRY\\MACHINE\\" : user + L"\\") + target;
    ASSERT_EQ(createRaw(targetRoot, target + L"\\child", targetView), ERROR_SUCCESS);
    RegKey t;
    ASSERT_EQ(openOwnedKey(targetRoot, target, KEY_SET_VALUE | targetView, t), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(t.get(), L"keep", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"k"), 4),
              ERROR_SUCCESS);
    t.reset();
    ASSERT_EQ(createRaw(HKEY_CURRENT_USER, tree + L"\\plain\\leaf"), ERROR_SUCCESS);
    ASSERT_EQ(createRegistryLink(HKEY_CURRENT_USER, link, nativeTarget), ERROR_SUCCESS);
    RegistryLinkRemoved removed{HKEY_CURRENT_USER, link};
    // Followed, the link leads to the target.
    ASSERT_EQ(readRaw(HKEY_CURRENT_USER, link, L"keep").result, ERROR_SUCCESS);
    ASSERT_TRUE(keyPresent(HKEY_CURRENT_USER, link + L"\\child"));

    vm.call(deleteKey, registry, kHkcu, js(c.linkAddressed ? link : tree), JNI_FALSE, c.view);
    EXPECT_FALSE(registryLinkPresent(HKEY_CURRENT_USER, link));
    EXPECT_EQ(keyPresent(HKEY_CURRENT_USER, tree + L"\\plain\\leaf"), c.linkAddressed);
    EXPECT_EQ(keyPresent(HKEY_CURRENT_USER, tree), c.linkAddressed);
    EXPECT_EQ(readRaw(targetRoot, target, L"keep", targetView).result, ERROR_SUCCESS);
    EXPECT_TRUE(keyPresent(targetRoot, target + L"\\child", targetView));
  }
}

TEST_F(RegistryKeys, DeleteKeyOfTheRootItselfDeletesNothing) {
  // HKEY_CURRENT_USER of this process is redirected to a scratch key: a deletion that went
  // wrong here could only empty that key.
  RegKey scratch;
  ASSERT_EQ(createOwnedKey(HKEY_CURRENT_USER, sub(L"scratch"), scratch), ERROR_SUCCESS);
  ASSERT_EQ(createRaw(scratch.get(), L"child\\grandchild"), ERROR_SUCCESS);
  // A path long enough to be copied to the heap.
  const std::wstring deep = L"child\\" + std::wstring(200, L'd') + L"\\" + std::wstring(100, L'e');
  ASSERT_EQ(createRaw(scratch.get(), deep), ERROR_SUCCESS);
  {
    RootRedirect redirect(scratch.get());
    ASSERT_TRUE(redirect.active());
    ASSERT_TRUE(keyPresent(HKEY_CURRENT_USER, L"child\\grandchild"));
    vm.call(deleteKey, registry, kHkcu, nullptr, JNI_FALSE, 0);
    vm.call(deleteKey, registry, kHkcu, js(L""), JNI_FALSE, 0);
    vm.call(deleteKey, registry, kHkcu, vm.newString(std::u16string(u"\0child", 6)), JNI_FALSE, 0);
    vm.call(deleteKey, registry, kHkcu, nullptr, JNI_TRUE, 0);
    // A path whose copy finds no memory is not taken for the root, nor for itself.
    vm.failNext(jnihost::Fault::StringCopy, 1, utf8(deep));
    vm.call(deleteKey, registry, kHkcu, js(deep), JNI_FALSE, 0);
    EXPECT_EQ(vm.refusedCopies(), 1);
    EXPECT_FALSE(vm.exceptionPending());
    EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, L"child\\grandchild"));
    EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, deep));
  }
  EXPECT_TRUE(keyPresent(scratch.get(), L"child\\grandchild"));
}

// Below HKEY_CLASSES_ROOT Windows skips a leading backslash, so a path of backslashes alone
// names the root: nothing is deleted for it. A leading backslash before a real path keeps
// naming that path. HKEY_CLASSES_ROOT of this process is redirected to a scratch key.
TEST_F(RegistryKeys, DeleteKeyOfBackslashesBelowClassesRootDeletesNothing) {
  RegKey scratch;
  ASSERT_EQ(createOwnedKey(HKEY_CURRENT_USER, sub(L"classes"), scratch), ERROR_SUCCESS);
  ASSERT_EQ(createRaw(scratch.get(), L"child\\grandchild"), ERROR_SUCCESS);
  ASSERT_EQ(createRaw(scratch.get(), L"other"), ERROR_SUCCESS);
  constexpr jint kClassesRoot = 1;
  {
    RootRedirect redirect(scratch.get(), HKEY_CLASSES_ROOT);
    ASSERT_TRUE(redirect.active());
    ASSERT_TRUE(keyPresent(HKEY_CLASSES_ROOT, L"\\child\\grandchild"));
    for (const wchar_t* path : {L"\\", L"\\\\", L"\\\\\\"})
      for (jboolean onlyIfEmpty : {JNI_FALSE, JNI_TRUE})
        vm.call(deleteKey, registry, kClassesRoot, js(path), onlyIfEmpty, 0);
    EXPECT_TRUE(keyPresent(HKEY_CLASSES_ROOT, L"child\\grandchild"));
    EXPECT_TRUE(keyPresent(HKEY_CLASSES_ROOT, L"other"));
    vm.call(deleteKey, registry, kClassesRoot, js(L"\\child\\grandchild"), JNI_FALSE, 0);
    EXPECT_FALSE(keyPresent(HKEY_CLASSES_ROOT, L"child\\grandchild"));
    EXPECT_TRUE(keyPresent(HKEY_CLASSES_ROOT, L"child"));
  }
  EXPECT_TRUE(keyPresent(scratch.get(), L"other"));
}

// Both views exist separately for HKEY_LOCAL_MACHINE\Software on a 64-bit system.
bool viewsSeparate(const std::wstring& probe) {
  if (createRaw(HKEY_LOCAL_MACHINE, probe, KEY_WOW64_32KEY) != ERROR_SUCCESS) return false;
  bool separate = !keyPresent(HKEY_LOCAL_MACHINE, probe, KEY_WOW64_64KEY);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, probe.c_str(), KEY_WOW64_32KEY, 0);
  return separate;
}

TEST_F(RegistryKeys, ViewsSelectWhereKeysAreCreatedAndDeleted) {
  const std::wstring path = machineKey();
  if (!viewsSeparate(path)) GTEST_SKIP() << "this system has a single registry view";

  EXPECT_EQ(vm.call(createKey, registry, kHklm, js(path + L"\\leaf"), kView64), JNI_TRUE);
  EXPECT_TRUE(keyPresent(HKEY_LOCAL_MACHINE, path + L"\\leaf", KEY_WOW64_64KEY));
  EXPECT_FALSE(keyPresent(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY));
  EXPECT_EQ(vm.call(keyExists, registry, kHklm, js(path), kView64), JNI_TRUE);
  EXPECT_EQ(vm.call(keyExists, registry, kHklm, js(path), kView32), JNI_FALSE);

  ASSERT_EQ(createRaw(HKEY_LOCAL_MACHINE, path + L"\\leaf", KEY_WOW64_32KEY), ERROR_SUCCESS);
  vm.call(deleteKey, registry, kHklm, js(path), JNI_FALSE, kView32);
  EXPECT_FALSE(keyPresent(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY));
  EXPECT_TRUE(keyPresent(HKEY_LOCAL_MACHINE, path + L"\\leaf", KEY_WOW64_64KEY));

  vm.call(deleteKey, registry, kHklm, js(path), JNI_FALSE, kView64);
  EXPECT_FALSE(keyPresent(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY));
}

// View 0 is the view of the process the library runs in: the 32-bit view for the 32-bit
// library (under WoW64), the 64-bit view for the 64-bit one. The same call with view 0 from
// each library therefore lands in a different place.
#ifdef _WIN64
constexpr REGSAM kOwnView = KEY_WOW64_64KEY, kOtherView = KEY_WOW64_32KEY;
#else
constexpr REGSAM kOwnView = KEY_WOW64_32KEY, kOtherView = KEY_WOW64_64KEY;
#endif

TEST_F(RegistryKeys, DeleteKeyInTheProcessViewUsesItsOwnView) {
  const std::wstring path = machineKey();
  if (!viewsSeparate(path)) GTEST_SKIP() << "this system has a single registry view";
  ASSERT_EQ(createRaw(HKEY_LOCAL_MACHINE, path + L"\\x", KEY_WOW64_32KEY), ERROR_SUCCESS);
  ASSERT_EQ(createRaw(HKEY_LOCAL_MACHINE, path + L"\\x", KEY_WOW64_64KEY), ERROR_SUCCESS);
  vm.call(deleteKey, registry, kHklm, js(path), JNI_FALSE, 0);
  EXPECT_FALSE(keyPresent(HKEY_LOCAL_MACHINE, path, kOwnView));
  EXPECT_TRUE(keyPresent(HKEY_LOCAL_MACHINE, path + L"\\x", kOtherView));
}

TEST_F(RegistryKeys, ViewZeroWritesAndReadsTheProcessOwnView) {
  const std::wstring path = machineKey();
  if (!viewsSeparate(path)) GTEST_SKIP() << "this system has a single registry view";
  ASSERT_EQ(vm.call(createKey, registry, kHklm, js(path + L"\\created"), 0), JNI_TRUE);
  EXPECT_TRUE(keyPresent(HKEY_LOCAL_MACHINE, path + L"\\created", kOwnView));
  EXPECT_FALSE(keyPresent(HKEY_LOCAL_MACHINE, path, kOtherView));

  ASSERT_EQ(vm.call(setValue, registry, kHklm, js(path), js(L"v"), static_cast<jobject>(js(L"own")),
                    1, 0),
            JNI_TRUE);
  EXPECT_EQ(readRaw(HKEY_LOCAL_MACHINE, path, L"v", kOwnView).data, bytesOf({u"own\0", 4}));
  EXPECT_EQ(readRaw(HKEY_LOCAL_MACHINE, path, L"v", kOtherView).result, ERROR_FILE_NOT_FOUND);

  // Read back with view 0, a key and a value of the other view are not seen.
  ASSERT_EQ(createRaw(HKEY_LOCAL_MACHINE, path + L"\\other", kOtherView), ERROR_SUCCESS);
  EXPECT_EQ(vm.call(keyExists, registry, kHklm, js(path + L"\\other"), 0), JNI_FALSE);
  EXPECT_EQ(vm.call(keyExists, registry, kHklm, js(path + L"\\created"), 0), JNI_TRUE);
  EXPECT_EQ(vm.stringValue(vm.call(getValue, registry, kHklm, js(path), js(L"v"), 0)), u"own");
}

// A path through Software\Wow6432Node names the 32-bit view's key in either library's own
// view: the 64-bit view holds the 32-bit keys there, and the 32-bit view takes it as itself.
TEST_F(RegistryKeys, Wow6432NodeWithViewZeroNamesThe32BitKey) {
  const std::wstring path = machineKey();
  if (!viewsSeparate(path)) GTEST_SKIP() << "this system has a single registry view";
  const std::wstring throughNode = L"Software\\Wow6432Node\\" + path.substr(wcslen(L"Software\\"));
  ASSERT_EQ(vm.call(setValue, registry, kHklm, js(throughNode), js(L"v"),
                    static_cast<jobject>(js(L"node")), 1, 0),
            JNI_TRUE);
  EXPECT_EQ(readRaw(HKEY_LOCAL_MACHINE, path, L"v", KEY_WOW64_32KEY).data, bytesOf({u"node\0", 5}));
  EXPECT_FALSE(keyPresent(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY));
  EXPECT_EQ(vm.call(keyExists, registry, kHklm, js(throughNode), 0), JNI_TRUE);
  EXPECT_EQ(vm.call(keyExists, registry, kHklm, js(path), 0), sizeof(void*) == 4);
}

class HiveFile {
 public:
  HiveFile() {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    path = std::wstring(dir) + uniqueName(L"velonar-hive") + L".dat";
  }
  ~HiveFile() { DeleteFileW(path.c_str()); }
  LONGLONG size() const {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return -1;
    return (static_cast<LONGLONG>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
  }
  std::wstring path;
};

bool privilegeEnabled(const wchar_t* name) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  LUID luid;
  LookupPrivilegeValueW(nullptr, name, &luid);
  PRIVILEGE_SET set{1, PRIVILEGE_SET_ALL_NECESSARY, {{luid, 0}}};
  BOOL held = FALSE;
  PrivilegeCheck(token, &set, &held);
  CloseHandle(token);
  return held != FALSE;
}

bool setPrivilege(const wchar_t* name, bool enable) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  TOKEN_PRIVILEGES p{1};
  LookupPrivilegeValueW(nullptr, name, &p.Privileges[0].Luid);
  p.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr);
  bool ok = GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return ok;
}

// The full name of an open key ("\\REGISTRY\\USER\\...").
std::wstring keyName(HKEY key) {
  using QueryKey = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<QueryKey>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryKey")));
  constexpr int kKeyNameInformation = 3;
  alignas(ULONG) BYTE buffer[4096];
  ULONG size = 0;
  if (!query || query(key, kKeyNameInformation, buffer, sizeof buffer, &size) != 0) return L"";
  ULONG length = 0;
  memcpy(&length, buffer, sizeof length);
  return std::wstring(reinterpret_cast<const wchar_t*>(buffer + sizeof length),
                      length / sizeof(wchar_t));
}

bool endsWithNoCase(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() &&
         _wcsicmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

bool privilegeEnabled(const wchar_t* name);

// The full path of an open file, as its own final path spells it (without \\?\).
std::wstring filePath(HANDLE file) {
  wchar_t path[MAX_PATH * 2];
  const DWORD n = GetFinalPathNameByHandleW(file, path, MAX_PATH * 2, 0);
  if (n == 0 || n >= MAX_PATH * 2) return L"";
  const std::wstring p(path, n);
  return p.rfind(L"\\\\?\\", 0) == 0 ? p.substr(4) : p;
}

// Saves and restores as the library asks for them while a HiveCalls lives: the save by the
// handles of the key and of the file (ntdll's NtSaveKey, found at run time), the restore by
// the key's handle and the file's name (RegRestoreKeyW, through the library's imports), each
// recorded with the key by its full name, the file, the flags and the privileges enabled at
// the time of the call. A save is the platform's own unless `saveAnswer` is set; a restore refuses
// a file that does not exist (ERROR_FILE_NOT_FOUND) and otherwise answers `restoreAnswer` when set,
// since the platform's here restores nothing.
struct HiveCall {
  std::wstring key, file;
  DWORD flags;
  bool backup, restore;  // the privileges, enabled
  LONG answer;
};
class HiveCalls {
 public:
  using SaveKey = LONG(NTAPI*)(HANDLE key, HANDLE file);

  HiveCalls()
      : restore_(library().module(), "advapi32.dll", "RegRestoreKeyW",
                 reinterpret_cast<void*>(&restore)) {
    saves.clear();
    restores.clear();
    restoreAnswer.reset();
    saveAnswer.reset();
    RunTimeLookups::redirect<SaveKey>("NtSaveKey", &save, &realSave);
    realRestore = restore_.original<decltype(&RegRestoreKeyW)>();
  }
  bool installed() const { return lookups_.installed() && restore_.installed(); }

  static inline std::vector<HiveCall> saves, restores;
  static inline std::optional<LONG> restoreAnswer, saveAnswer;

 private:
  static bool exists(LPCWSTR file) { return GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES; }
  static HiveCall call(HKEY key, const std::wstring& file, DWORD flags) {
    return {keyName(key),
            file,
            flags,
            privilegeEnabled(L"SeBackupPrivilege"),
            privilegeEnabled(L"SeRestorePrivilege"),
            0};
  }
  static LONG NTAPI save(HANDLE key, HANDLE file) {
    HiveCall c = call(static_cast<HKEY>(key), filePath(file), 0);
    c.answer = saveAnswer ? *saveAnswer : realSave(key, file);
    saves.push_back(c);
    return c.answer;
  }
  static LONG WINAPI restore(HKEY key, LPCWSTR file, DWORD flags) {
    HiveCall c = call(key, file ? file : L"<null>", flags);
    c.answer = !exists(file)   ? ERROR_FILE_NOT_FOUND
               : restoreAnswer ? *restoreAnswer
                               : realRestore(key, file, flags);
    restores.push_back(c);
    return c.answer;
  }
  static inline SaveKey realSave;
  static inline decltype(&RegRestoreKeyW) realRestore;
  RunTimeLookups lookups_;
  ImportHook restore_;
};

TEST_F(RegistryKeys, SaveKeyEnablesTheBackupPrivilegeAndWritesTheFile) {
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, sub(L"saved\\child"), L"v", REG_SZ, L"abc", 8),
            ERROR_SUCCESS);
  ASSERT_TRUE(setPrivilege(L"SeBackupPrivilege", false));
  ASSERT_FALSE(privilegeEnabled(L"SeBackupPrivilege"));
  HiveFile file;
  // The save itself needs the privilege: without it the platform refuses (1314).
  RegKey key;
  ASSERT_EQ(openOwnedKey(HKEY_CURRENT_USER, sub(L"saved"), KEY_READ, key), ERROR_SUCCESS);
  EXPECT_EQ(RegSaveKeyW(key.get(), file.path.c_str(), nullptr), ERROR_PRIVILEGE_NOT_HELD);
  key.reset();
  DeleteFileW(file.path.c_str());

  EXPECT_EQ(vm.call(saveKey, registry, kHkcu, js(sub(L"saved")), js(file.path), 0), JNI_TRUE);
  EXPECT_GT(file.size(), 0);
  EXPECT_TRUE(privilegeEnabled(L"SeBackupPrivilege"));
}

// Run only as the child of the next test: it removes SeBackupPrivilege from its own process
// token for good, which no other test of the process could recover from.
TEST_F(RegistryKeys, DISABLED_SaveKeyInAProcessWithoutTheBackupPrivilege) {
  Handle token;
  OutParam opened(token);
  ASSERT_TRUE(
      opened.adoptIf(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, opened)));
  TOKEN_PRIVILEGES p{1};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &p.Privileges[0].Luid));
  p.Privileges[0].Attributes = SE_PRIVILEGE_REMOVED;
  SetLastError(0xdeadbeef);
  ASSERT_TRUE(AdjustTokenPrivileges(token.get(), FALSE, &p, 0, nullptr, nullptr));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  token.reset();
  ASSERT_FALSE(setPrivilege(L"SeBackupPrivilege", true)) << "the privilege was not removed";

  HiveFile file;
  EXPECT_EQ(vm.call(saveKey, registry, kHkcu, js(base), js(file.path), 0), JNI_FALSE);
  EXPECT_EQ(file.size(), -1);
  EXPECT_EQ(vm.call(restoreKey, registry, kHkcu, js(sub(L"restored")), js(file.path), 0),
            JNI_FALSE);
  // Refused before the key is opened in create mode.
  EXPECT_FALSE(keyPresent(HKEY_CURRENT_USER, sub(L"restored")));
}

TEST_F(RegistryKeys, SaveAndRestoreAreRefusedWithoutTheBackupPrivilege) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  ProcessResult r = runProcess(
      L"\"" + std::wstring(self) +
      L"\" --gtest_also_run_disabled_tests "
      L"--gtest_filter=RegistryKeys.DISABLED_SaveKeyInAProcessWithoutTheBackupPrivilege");
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  EXPECT_THAT(r.output, ::testing::HasSubstr("[  PASSED  ] 1 test")) << r.output;
}

TEST_F(RegistryKeys, SaveKeyFailuresAreFalse) {
  HiveFile file;
  EXPECT_EQ(vm.call(saveKey, registry, kHkcu, js(sub(L"missing")), js(file.path), 0), JNI_FALSE);
  EXPECT_EQ(vm.call(saveKey, registry, kHkcu, js(base), nullptr, 0), JNI_FALSE);
  EXPECT_EQ(vm.call(saveKey, registry, kHkcu, js(base), js(L""), 0), JNI_FALSE);
  EXPECT_FALSE(keyPresent(HKEY_CURRENT_USER, sub(L"missing")));
  EXPECT_EQ(file.size(), -1);
}

// A file that exists is never saved over: the native makes its file as new, and asks for no
// save when one is there. (This platform's own save by name would overwrite it.)
TEST_F(RegistryKeys, SaveKeyRefusesAnExistingFile) {
  HiveFile file;
  {
    std::ofstream out(file.path.c_str());
    out << "keep";
  }
  HiveCalls calls;
  ASSERT_TRUE(calls.installed());
  EXPECT_EQ(vm.call(saveKey, registry, kHkcu, js(base), js(file.path), 0), JNI_FALSE);
  EXPECT_EQ(file.size(), 4);
  EXPECT_THAT(HiveCalls::saves, ::testing::IsEmpty());
}

// The save is asked for the key named into the file named, made new for it, with the backup
// privilege enabled; a save that fails leaves no file behind.
TEST_F(RegistryKeys, SaveKeyWritesTheKeyIntoTheFileItMade) {
  HiveFile file;
  HiveCalls calls;
  ASSERT_TRUE(calls.installed());
  ASSERT_EQ(vm.call(saveKey, registry, kHkcu, js(base), js(file.path), 0), JNI_TRUE);
  ASSERT_EQ(HiveCalls::saves.size(), 1u);
  const HiveCall& save = HiveCalls::saves[0];
  EXPECT_TRUE(endsWithNoCase(save.key, L"\\" + base))
      << std::string(save.key.begin(), save.key.end());
  EXPECT_EQ(_wcsicmp(save.file.c_str(), file.path.c_str()), 0)
      << std::string(save.file.begin(), save.file.end());
  EXPECT_TRUE(save.backup);
  EXPECT_EQ(save.answer, 0);
  EXPECT_GT(file.size(), 0);

  // A save the platform refuses (as it would without the privilege, 0xC0000061).
  HiveFile failed;
  HiveCalls::saves.clear();
  HiveCalls::saveAnswer = static_cast<LONG>(0xC0000061L);
  EXPECT_EQ(vm.call(saveKey, registry, kHkcu, js(base), js(failed.path), 0), JNI_FALSE);
  EXPECT_EQ(HiveCalls::saves.size(), 1u);
  EXPECT_EQ(failed.size(), -1) << "the file of a failed save was left";
}

TEST_F(RegistryKeys, RestoreKeyCreatesTheKeyAndFillsIt) {
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, sub(L"source\\child"), L"v", REG_SZ, L"abc", 8),
            ERROR_SUCCESS);
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, sub(L"source"), L"top", REG_DWORD, "\7\0\0\0", 4),
            ERROR_SUCCESS);
  HiveFile file;
  ASSERT_EQ(vm.call(saveKey, registry, kHkcu, js(sub(L"source")), js(file.path), 0), JNI_TRUE);
  const std::wstring target = sub(L"target\\restored");
  const jboolean restored = vm.call(restoreKey, registry, kHkcu, js(target), js(file.path), 0);
  EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, target));  // created in either case
  VELONAR_SKIP_UNDER_WINE(
      "Wine's RegRestoreKeyW is a stub that restores nothing; what the native asks is recorded "
      "in RestoreKeyAsksForTheFileIntoTheKeyNamed, and only the platform's restore can show the "
      "hive's values arriving");
  EXPECT_EQ(restored, JNI_TRUE);
  RawValue top = readRaw(HKEY_CURRENT_USER, target, L"top");
  EXPECT_EQ(top.result, ERROR_SUCCESS);
  EXPECT_EQ(top.type, static_cast<DWORD>(REG_DWORD));
  RawValue v = readRaw(HKEY_CURRENT_USER, target + L"\\child", L"v");
  EXPECT_EQ(v.result, ERROR_SUCCESS);
  EXPECT_EQ(v.data, bytesOf(std::u16string_view(u"abc\0", 4)));
}

// The restore is asked for the file into the key named (created for it), with no flags and
// both privileges enabled, and its answer is the result. The answers are chosen (HiveCalls):
// the platform here restores nothing and reports success.
TEST_F(RegistryKeys, RestoreKeyAsksForTheFileIntoTheKeyNamed) {
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, sub(L"source"), L"v", REG_SZ, L"abc", 8), ERROR_SUCCESS);
  HiveFile file;
  ASSERT_EQ(vm.call(saveKey, registry, kHkcu, js(sub(L"source")), js(file.path), 0), JNI_TRUE);
  HiveCalls calls;
  ASSERT_TRUE(calls.installed());
  const struct {
    int line;
    LONG answer;
    jboolean result;
  } cases[] = {
      {__LINE__, ERROR_SUCCESS, JNI_TRUE},
      {__LINE__, ERROR_ACCESS_DENIED, JNI_FALSE},
      {__LINE__, ERROR_BADDB, JNI_FALSE},
      {__LINE__, ERROR_PRIVILEGE_NOT_HELD, JNI_FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    HiveCalls::restores.clear();
    HiveCalls::restoreAnswer = c.answer;
    const std::wstring target = sub(L"target" + std::to_wstring(c.line) + L"\\restored");
    EXPECT_EQ(vm.call(restoreKey, registry, kHkcu, js(target), js(file.path), 0), c.result);
    EXPECT_TRUE(keyPresent(HKEY_CURRENT_USER, target));
    ASSERT_EQ(HiveCalls::restores.size(), 1u);
    const HiveCall& restore = HiveCalls::restores[0];
    EXPECT_TRUE(endsWithNoCase(restore.key, L"\\" + target))
        << std::string(restore.key.begin(), restore.key.end());
    EXPECT_EQ(restore.file, file.path);
    EXPECT_EQ(restore.flags, 0u) << "neither a forced nor a volatile restore";
    EXPECT_TRUE(restore.backup);
    EXPECT_TRUE(restore.restore);
  }
}

// A file that does not exist restores nothing: the platform's restore refuses it (so does the
// recorded one, where the platform's here would report success), and that is the result.
TEST_F(RegistryKeys, RestoreKeyOfAMissingFileIsFalse) {
  HiveFile file;
  HiveCalls calls;
  ASSERT_TRUE(calls.installed());
  EXPECT_EQ(vm.call(restoreKey, registry, kHkcu, js(sub(L"target")), js(file.path), 0), JNI_FALSE);
  ASSERT_EQ(HiveCalls::restores.size(), 1u);
  EXPECT_EQ(HiveCalls::restores[0].file, file.path);
  EXPECT_EQ(HiveCalls::restores[0].answer, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKeys, RestoreKeyWithoutAFilePathIsFalse) {
  EXPECT_EQ(vm.call(restoreKey, registry, kHkcu, js(sub(L"target")), nullptr, 0), JNI_FALSE);
}

// ---- registry links on the way to the key named ----

// Where a case's tree is made (its root, path and view), the path by which a native names it
// below its root code, and its native name, by which a link's target and a recorded key are
// named.
struct Place {
  HKEY root;
  std::wstring tree;
  REGSAM view;
  std::wstring named;
  std::wstring native;
};

Place userPlace(const std::wstring& tree, std::wstring named = L"") {
  return {HKEY_CURRENT_USER, tree, 0, named.empty() ? tree : named,
          currentUserNativePath() + L"\\" + tree};
}

// A tree below HKEY_LOCAL_MACHINE\Software in `view`; with `throughNode` a native names the
// 32-bit view's tree by Software\Wow6432Node.
Place machinePlace(const std::wstring& tree, REGSAM view, bool throughNode = false) {
  const std::wstring node = L"Software\\Wow6432Node\\" + tree.substr(wcslen(L"Software\\"));
  return {HKEY_LOCAL_MACHINE, tree, view, throughNode ? node : tree,
          L"\\REGISTRY\\MACHINE\\" + (view == KEY_WOW64_32KEY ? node : tree)};
}

LONG subkeyCount(HKEY root, const std::wstring& path, REGSAM view, DWORD& count) {
  RegKey key;
  if (const LONG rc = openOwnedKey(root, path, KEY_READ | view, key)) return rc;
  return RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr);
}

// A tree whose middle key is a registry link, as a user who may write in the tree would plant
// it: x\Vendor leads to target, whose App holds a value and a subkey; plain\a\b\c is plain.
// The link is removed as a link with the tree.
class LinkedTree {
 public:
  explicit LinkedTree(Place at, LinkMaker maker = LinkMaker::User)
      : place(std::move(at)),
        maker_(maker),
        removed_{place.root, place.tree + L"\\x\\Vendor", place.view} {}

  bool plant() const {
    RegKey key;
    if (createRaw(place.root, path(L"target\\App\\child"), place.view) != ERROR_SUCCESS ||
        createRaw(place.root, path(L"plain\\a\\b\\c"), place.view) != ERROR_SUCCESS ||
        createRaw(place.root, path(L"x"), place.view) != ERROR_SUCCESS ||
        openOwnedKey(place.root, path(L"target\\App"), KEY_SET_VALUE | place.view, key) !=
            ERROR_SUCCESS)
      return false;
    const LONG set =
        RegSetValueExW(key.get(), L"keep", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"k"), 4);
    key.reset();
    // Followed, the link leads to the target.
    return set == ERROR_SUCCESS &&
           createRegistryLink(place.root, path(L"x\\Vendor"), place.native + L"\\target",
                              place.view, maker_) == ERROR_SUCCESS &&
           readRaw(place.root, path(L"x\\Vendor\\App"), L"keep", place.view).result ==
               ERROR_SUCCESS;
  }

  // The target's App with its value and its subkey, nothing deleted or made below the target,
  // and the link a link still.
  bool targetUntouched() const {
    DWORD target = 0, app = 0, child = 0;
    return subkeyCount(place.root, path(L"target"), place.view, target) == ERROR_SUCCESS &&
           target == 1 &&
           subkeyCount(place.root, path(L"target\\App"), place.view, app) == ERROR_SUCCESS &&
           app == 1 &&
           subkeyCount(place.root, path(L"target\\App\\child"), place.view, child) ==
               ERROR_SUCCESS &&
           child == 0 &&
           readRaw(place.root, path(L"target\\App"), L"keep", place.view).result == ERROR_SUCCESS &&
           registryLinkPresent(place.root, path(L"x\\Vendor"), place.view);
  }
  bool present(const wchar_t* relative) const {
    return keyPresent(place.root, path(relative), place.view);
  }
  std::wstring path(const wchar_t* relative) const { return place.tree + L"\\" + relative; }
  // `spelling` with every '*' read as the tree, named as a native names it.
  std::wstring named(const wchar_t* spelling) const {
    std::wstring text;
    for (const wchar_t* c = spelling; *c; ++c)
      text += *c == L'*' ? place.named : std::wstring(1, *c);
    return text;
  }
  // The native name of the key `relative` names below the tree.
  std::wstring nativeName(const wchar_t* relative) const { return place.native + L"\\" + relative; }

  Place place;

 private:
  LinkMaker maker_;
  RegistryLinkRemoved removed_;
};

bool sameKeyName(const std::wstring& a, const std::wstring& b) {
  return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

std::string narrow(const std::wstring& text) {
  return std::string(text.begin(), text.end());
}

// A registry link on the way would lead the deletion into another key's tree: deleteKey0
// deletes nothing then, and the link's target keeps all it holds. Plain paths of several
// levels are deleted as before, in either view and spelled as the platform's own open reads
// them (empty components and trailing backslashes skipped, a leading backslash naming no key,
// Software\Wow6432Node naming the 32-bit key). Each case has a tree of its own.
TEST_F(RegistryKeys, DeleteKeyThroughALinkOnTheWayDeletesNothing) {
  const std::wstring machine = machineKey();
  const bool views = viewsSeparate(machine);
  enum Where { User, Machine32, Machine64, MachineOwn, Machine32ByNode };
  struct Case {
    int line;
    Where where;
    jint view;  // deleteKey0's
    bool onlyIfEmpty;
    const wchar_t* path;  // '*' the tree
    const wchar_t* gone;  // the key deleted, below the tree; null: nothing is
  };
  const Case cases[] = {
      {__LINE__, User, 0, false, L"*\\x\\Vendor\\App", nullptr},
      {__LINE__, User, 0, false, L"*\\x\\Vendor\\App\\child", nullptr},
      {__LINE__, User, 0, true, L"*\\x\\Vendor\\App\\child", nullptr},
      {__LINE__, User, 0, false, L"*\\x\\\\Vendor\\App\\\\", nullptr},
      {__LINE__, User, 0, false, L"*\\plain\\a\\b", L"plain\\a\\b"},
      {__LINE__, User, 0, true, L"*\\plain\\a\\b\\c", L"plain\\a\\b\\c"},
      {__LINE__, User, 0, false, L"*\\\\plain\\a\\\\b\\\\", L"plain\\a\\b"},
      {__LINE__, User, 0, false, L"\\*\\plain\\a\\b", nullptr},
      {__LINE__, Machine32, kView32, false, L"*\\x\\Vendor\\App", nullptr},
      {__LINE__, Machine64, kView64, false, L"*\\x\\Vendor\\App", nullptr},
      {__LINE__, Machine32, kView32, false, L"*\\plain\\a\\b", L"plain\\a\\b"},
      {__LINE__, Machine64, kView64, false, L"*\\plain\\a\\b", L"plain\\a\\b"},
      {__LINE__, MachineOwn, 0, false, L"*\\plain\\a\\b", L"plain\\a\\b"},
      {__LINE__, Machine32ByNode, 0, false, L"*\\plain\\a\\b", L"plain\\a\\b"},
      {__LINE__, Machine32ByNode, kView32, false, L"*\\plain\\a\\b", L"plain\\a\\b"},
      {__LINE__, Machine32ByNode, kView64, false, L"*\\plain\\a\\b", L"plain\\a\\b"},
      {__LINE__, Machine32ByNode, kView32, false, L"*\\x\\Vendor\\App", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    const std::wstring name = L"case" + std::to_wstring(n++);
    if (c.where != User && !views) continue;  // one view: the machine cases say nothing new
    const std::wstring tree = machine + L"\\" + name;
    const Place places[] = {userPlace(sub(name)), machinePlace(tree, KEY_WOW64_32KEY),
                            machinePlace(tree, KEY_WOW64_64KEY), machinePlace(tree, kOwnView),
                            machinePlace(tree, KEY_WOW64_32KEY, true)};
    LinkedTree linked(places[c.where]);
    ASSERT_TRUE(linked.plant());
    vm.call(deleteKey, registry, c.where == User ? kHkcu : kHklm, js(linked.named(c.path)),
            c.onlyIfEmpty ? JNI_TRUE : JNI_FALSE, c.view);
    EXPECT_TRUE(linked.targetUntouched());
    if (c.gone) {
      EXPECT_FALSE(linked.present(c.gone));
      EXPECT_TRUE(linked.present(L"plain\\a"));
    } else {
      EXPECT_TRUE(linked.present(L"plain\\a\\b\\c"));
    }
  }
}

// The links the system keeps (HKLM\\SYSTEM\\CurrentControlSet, a user's Software\\Classes, the
// 32-bit view's Classes) belong to LocalSystem or Administrators, as no link a user makes can:
// such a link on the way is followed, as one open of the whole path would, by every native that
// walks a path key by key.
TEST_F(RegistryKeys, ALinkOfTheSystemsOwnOnTheWayIsFollowed) {
  LinkedTree linked(userPlace(sub(L"system")), LinkMaker::System);
  ASSERT_TRUE(linked.plant());
  const std::wstring app = linked.place.named + L"\\x\\Vendor\\App";
  HiveFile file;
  EXPECT_EQ(vm.call(saveKey, registry, kHkcu, js(app), js(file.path), 0), JNI_TRUE);
  EXPECT_GT(file.size(), 0);
  HiveFile restored;
  ASSERT_EQ(
      vm.call(saveKey, registry, kHkcu, js(linked.place.named + L"\\plain"), js(restored.path), 0),
      JNI_TRUE);
  EXPECT_EQ(vm.call(restoreKey, registry, kHkcu, js(app + L"\\made\\below"), js(restored.path), 0),
            JNI_TRUE);
  EXPECT_TRUE(linked.present(L"target\\App\\made\\below"));
  vm.call(deleteKey, registry, kHkcu, js(app + L"\\child"), JNI_FALSE, 0);
  EXPECT_FALSE(linked.present(L"target\\App\\child"));
  EXPECT_TRUE(registryLinkPresent(linked.place.root, linked.path(L"x\\Vendor")));
  // The 32-bit view's Classes, where the system keeps a link of its own.
  const std::wstring classes = L"Software\\Classes\\" + uniqueName(L"velonar_classes");
  ASSERT_EQ(createRaw(HKEY_LOCAL_MACHINE, classes + L"\\child", KEY_WOW64_32KEY), ERROR_SUCCESS);
  vm.call(deleteKey, registry, kHklm, js(classes), JNI_FALSE, kView32);
  EXPECT_FALSE(keyPresent(HKEY_LOCAL_MACHINE, classes, KEY_WOW64_32KEY));
}

// saveKey0 saves no key reached through a registry link, on the way or as the key named: the
// save is not asked for. Plain paths are saved as before, in either view and spelled as the
// platform's own open reads them (below HKEY_CLASSES_ROOT one leading backslash is skipped).
TEST_F(RegistryKeys, SaveKeySavesNoKeyReachedThroughALink) {
  const std::wstring machine = machineKey();
  const bool views = viewsSeparate(machine);
  RegKey classes;  // HKEY_CLASSES_ROOT of this process, for the cases that name it
  ASSERT_EQ(createOwnedKey(HKEY_CURRENT_USER, sub(L"classes"), classes), ERROR_SUCCESS);
  const LinkedTree user(userPlace(sub(L"tree"))),
      belowClasses(userPlace(sub(L"classes\\tree"), L"tree")),
      m32(machinePlace(machine + L"\\t32", KEY_WOW64_32KEY)),
      m64(machinePlace(machine + L"\\t64", KEY_WOW64_64KEY)),
      own(machinePlace(machine + L"\\own", kOwnView)),
      byNode(machinePlace(machine + L"\\t32", KEY_WOW64_32KEY, true));
  ASSERT_TRUE(user.plant());
  ASSERT_TRUE(belowClasses.plant());
  if (views) {
    ASSERT_TRUE(m32.plant());
    ASSERT_TRUE(m64.plant());
    ASSERT_TRUE(own.plant());
  }
  struct Case {
    int line;
    const LinkedTree& tree;
    jint root;
    jint view;
    const wchar_t* path;   // '*' the tree
    const wchar_t* saved;  // the key saved, below the tree; null: none
  };
  const Case cases[] = {
      {__LINE__, user, kHkcu, 0, L"*\\x\\Vendor\\App", nullptr},
      {__LINE__, user, kHkcu, 0, L"*\\x\\Vendor\\App\\child", nullptr},
      {__LINE__, user, kHkcu, 0, L"*\\x\\\\Vendor\\\\App", nullptr},
      {__LINE__, user, kHkcu, 0, L"*\\x\\Vendor", nullptr},
      {__LINE__, user, kHkcu, 0, L"*\\plain\\a\\b", L"plain\\a\\b"},
      {__LINE__, user, kHkcu, 0, L"*\\\\plain\\\\a\\b\\\\", L"plain\\a\\b"},
      {__LINE__, user, kHkcu, 0, L"\\*\\plain\\a\\b", nullptr},
      {__LINE__, belowClasses, 1, 0, L"\\*\\plain\\a", L"plain\\a"},
      {__LINE__, belowClasses, 1, 0, L"\\\\*\\plain\\a", nullptr},
      {__LINE__, belowClasses, 1, 0, L"*\\x\\Vendor\\App", nullptr},
      {__LINE__, m32, kHklm, kView32, L"*\\x\\Vendor\\App", nullptr},
      {__LINE__, m32, kHklm, kView32, L"*\\plain\\a\\b", L"plain\\a\\b"},
      {__LINE__, m64, kHklm, kView64, L"*\\x\\Vendor\\App", nullptr},
      {__LINE__, m64, kHklm, kView64, L"*\\plain\\a\\b", L"plain\\a\\b"},
      {__LINE__, own, kHklm, 0, L"*\\plain\\a\\b", L"plain\\a\\b"},
      {__LINE__, byNode, kHklm, 0, L"*\\plain\\a\\b", L"plain\\a\\b"},
      {__LINE__, byNode, kHklm, kView32, L"*\\plain\\a\\b", L"plain\\a\\b"},
      {__LINE__, byNode, kHklm, kView64, L"*\\plain\\a\\b", L"plain\\a\\b"},
      {__LINE__, byNode, kHklm, kView32, L"*\\x\\Vendor\\App", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    if (c.root == kHklm && !views) continue;  // one view: the machine cases say nothing new
    HiveFile file;
    HiveCalls calls;
    ASSERT_TRUE(calls.installed());
    jboolean saved;
    {
      std::optional<RootRedirect> redirect;
      if (c.root == 1) redirect.emplace(classes.get(), HKEY_CLASSES_ROOT);
      saved = vm.call(saveKey, registry, c.root, js(c.tree.named(c.path)), js(file.path), c.view);
    }
    EXPECT_TRUE(c.tree.targetUntouched());
    if (!c.saved) {
      EXPECT_EQ(saved, JNI_FALSE);
      EXPECT_THAT(HiveCalls::saves, ::testing::IsEmpty());
      EXPECT_EQ(file.size(), -1);
      continue;
    }
    EXPECT_EQ(saved, JNI_TRUE);
    ASSERT_EQ(HiveCalls::saves.size(), 1u);
    EXPECT_TRUE(sameKeyName(HiveCalls::saves[0].key, c.tree.nativeName(c.saved)))
        << narrow(HiveCalls::saves[0].key);
  }
}

// restoreKey0 restores into no key reached through a registry link, and makes no key below
// one: the restore is not asked for. Plain paths are restored as before, missing levels made
// one by one, in either view and spelled as the platform's own create reads them (no leading
// backslash, below HKEY_CLASSES_ROOT either). The restores are recorded (HiveCalls).
TEST_F(RegistryKeys, RestoreKeyRestoresIntoNoKeyReachedThroughALink) {
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, sub(L"source"), L"v", REG_SZ, L"abc", 8), ERROR_SUCCESS);
  HiveFile file;
  ASSERT_EQ(vm.call(saveKey, registry, kHkcu, js(sub(L"source")), js(file.path), 0), JNI_TRUE);
  const std::wstring machine = machineKey();
  const bool views = viewsSeparate(machine);
  RegKey classes;
  ASSERT_EQ(createOwnedKey(HKEY_CURRENT_USER, sub(L"classes"), classes), ERROR_SUCCESS);
  const LinkedTree user(userPlace(sub(L"tree"))),
      belowClasses(userPlace(sub(L"classes\\tree"), L"tree")),
      m32(machinePlace(machine + L"\\t32", KEY_WOW64_32KEY)),
      m64(machinePlace(machine + L"\\t64", KEY_WOW64_64KEY)),
      own(machinePlace(machine + L"\\own", kOwnView)),
      byNode(machinePlace(machine + L"\\t32", KEY_WOW64_32KEY, true));
  ASSERT_TRUE(user.plant());
  ASSERT_TRUE(belowClasses.plant());
  if (views) {
    ASSERT_TRUE(m32.plant());
    ASSERT_TRUE(m64.plant());
    ASSERT_TRUE(own.plant());
  }
  struct Case {
    int line;
    const LinkedTree& tree;
    jint root;
    jint view;
    const wchar_t* path;      // '*' the tree
    const wchar_t* restored;  // the key restored into, below the tree; null: none
  };
  const Case cases[] = {
      {__LINE__, user, kHkcu, 0, L"*\\x\\Vendor\\App", nullptr},
      {__LINE__, user, kHkcu, 0, L"*\\x\\Vendor\\New\\Deeper", nullptr},
      {__LINE__, user, kHkcu, 0, L"*\\x\\\\Vendor\\\\New", nullptr},
      {__LINE__, user, kHkcu, 0, L"*\\x\\Vendor", nullptr},
      {__LINE__, user, kHkcu, 0, L"*\\plain\\a\\b", L"plain\\a\\b"},
      {__LINE__, user, kHkcu, 0, L"*\\plain\\made1\\deeper", L"plain\\made1\\deeper"},
      {__LINE__, user, kHkcu, 0, L"*\\\\plain\\\\made2\\\\", L"plain\\made2"},
      {__LINE__, user, kHkcu, 0, L"\\*\\plain\\a", nullptr},
      {__LINE__, belowClasses, 1, 0, L"*\\plain\\made3", L"plain\\made3"},
      {__LINE__, belowClasses, 1, 0, L"\\*\\plain\\a", nullptr},
      {__LINE__, belowClasses, 1, 0, L"*\\x\\Vendor\\App", nullptr},
      {__LINE__, m32, kHklm, kView32, L"*\\x\\Vendor\\New", nullptr},
      {__LINE__, m32, kHklm, kView32, L"*\\plain\\made4\\deeper", L"plain\\made4\\deeper"},
      {__LINE__, m64, kHklm, kView64, L"*\\x\\Vendor\\New", nullptr},
      {__LINE__, m64, kHklm, kView64, L"*\\plain\\made5\\deeper", L"plain\\made5\\deeper"},
      {__LINE__, own, kHklm, 0, L"*\\plain\\made6", L"plain\\made6"},
      {__LINE__, byNode, kHklm, 0, L"*\\plain\\made7", L"plain\\made7"},
      {__LINE__, byNode, kHklm, kView32, L"*\\plain\\made8", L"plain\\made8"},
      {__LINE__, byNode, kHklm, kView64, L"*\\plain\\made9", L"plain\\made9"},
      {__LINE__, byNode, kHklm, kView32, L"*\\x\\Vendor\\New", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    if (c.root == kHklm && !views) continue;  // one view: the machine cases say nothing new
    HiveCalls calls;
    ASSERT_TRUE(calls.installed());
    jboolean restored;
    {
      std::optional<RootRedirect> redirect;
      if (c.root == 1) redirect.emplace(classes.get(), HKEY_CLASSES_ROOT);
      restored =
          vm.call(restoreKey, registry, c.root, js(c.tree.named(c.path)), js(file.path), c.view);
    }
    EXPECT_TRUE(c.tree.targetUntouched());
    if (!c.restored) {
      EXPECT_EQ(restored, JNI_FALSE);
      EXPECT_THAT(HiveCalls::restores, ::testing::IsEmpty());
      continue;
    }
    EXPECT_EQ(restored, JNI_TRUE);
    EXPECT_TRUE(c.tree.present(c.restored));
    ASSERT_EQ(HiveCalls::restores.size(), 1u);
    EXPECT_TRUE(sameKeyName(HiveCalls::restores[0].key, c.tree.nativeName(c.restored)))
        << narrow(HiveCalls::restores[0].key);
  }
}

// The library's creates, with a registry link planted at the name of the level being made just
// before the platform makes it: the race of a link that appears between the walk's open (which
// found the level missing) and its create. The create may honour REG_OPTION_OPEN_LINK or, as
// a system might, ignore it.
class LinkBeforeCreate {
 public:
  LinkBeforeCreate(std::wstring link, std::wstring target, bool honourOpenLink)
      : hook_(library().module(), "advapi32.dll", "RegCreateKeyExW",
              reinterpret_cast<void*>(&create)) {
    pending = {std::move(link), std::move(target)};
    honoured = honourOpenLink;
    realCreate = hook_.original<decltype(&RegCreateKeyExW)>();
  }
  bool installed() const { return hook_.installed(); }

 private:
  static LONG WINAPI create(HKEY key, LPCWSTR name, DWORD reserved, LPWSTR keyClass, DWORD options,
                            REGSAM access, const LPSECURITY_ATTRIBUTES security, PHKEY result,
                            LPDWORD disposition) {
    if (pending) {
      createRegistryLink(HKEY_CURRENT_USER, pending->first, pending->second);
      pending.reset();
    }
    if (!honoured) options &= ~static_cast<DWORD>(REG_OPTION_OPEN_LINK);
    return realCreate(key, name, reserved, keyClass, options, access, security, result,
                      disposition);
  }
  static inline std::optional<std::pair<std::wstring, std::wstring>> pending;
  static inline bool honoured;
  static inline decltype(&RegCreateKeyExW) realCreate;
  ImportHook hook_;
};

// A create follows a link at its name: to an existing target it opens it (reported as an
// existing key), to a missing one it makes it (reported as a new key). Either way the level
// is opened again as itself, found to be a link, and nothing is restored. Where the create
// honours REG_OPTION_OPEN_LINK, even a missing target is not made.
TEST_F(RegistryKeys, RestoreKeyRefusesALinkThatAppearsBeforeALevelIsMade) {
  ASSERT_EQ(writeRaw(HKEY_CURRENT_USER, sub(L"source"), L"v", REG_SZ, L"abc", 8), ERROR_SUCCESS);
  HiveFile file;
  ASSERT_EQ(vm.call(saveKey, registry, kHkcu, js(sub(L"source")), js(file.path), 0), JNI_TRUE);
  const std::wstring user = currentUserNativePath();
  const struct {
    int line;
    bool targetExists;
    bool honourOpenLink;
  } cases[] = {
      {__LINE__, true, true},
      {__LINE__, false, true},
      {__LINE__, true, false},
      {__LINE__, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    const std::wstring race = sub(L"race" + std::to_wstring(n)),
                       target = sub(L"target" + std::to_wstring(n++));
    ASSERT_EQ(createRaw(HKEY_CURRENT_USER, race), ERROR_SUCCESS);
    if (c.targetExists) {
      ASSERT_EQ(createRaw(HKEY_CURRENT_USER, target), ERROR_SUCCESS);
    }
    RegistryLinkRemoved removed{HKEY_CURRENT_USER, race + L"\\missing"};
    jboolean restored;
    {
      HiveCalls calls;
      LinkBeforeCreate planting(race + L"\\missing", user + L"\\" + target, c.honourOpenLink);
      ASSERT_TRUE(calls.installed() && planting.installed());
      restored =
          vm.call(restoreKey, registry, kHkcu, js(race + L"\\missing\\leaf"), js(file.path), 0);
    }
    EXPECT_EQ(restored, JNI_FALSE);
    EXPECT_THAT(HiveCalls::restores, ::testing::IsEmpty());
    EXPECT_TRUE(registryLinkPresent(HKEY_CURRENT_USER, race + L"\\missing"));
    EXPECT_FALSE(keyPresent(HKEY_CURRENT_USER, target + L"\\leaf"));
    EXPECT_EQ(keyPresent(HKEY_CURRENT_USER, target), c.targetExists || !c.honourOpenLink);
  }
}

constexpr UINT kNotice = WM_APP + 7;
LONG noticeEvents = 0;  // events of the notices received, OR-ed

// Notices come as messages, sent or posted depending on the shell: both reach this procedure.
LRESULT CALLBACK noticeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kNotice) {
    LONG event = 0;
    PIDLIST_ABSOLUTE* items = nullptr;
    HANDLE lock = SHChangeNotification_Lock(reinterpret_cast<HANDLE>(wParam),
                                            static_cast<DWORD>(lParam), &items, &event);
    if (lock) SHChangeNotification_Unlock(lock);
    noticeEvents |= event;
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(RegistryKeys, ChangeNotifyAssociationsReachesTheShellsListeners) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = noticeWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"velonar-registry-notices";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  SHChangeNotifyEntry entry{nullptr, TRUE};
  const ULONG registration =
      SHChangeNotifyRegister(window, SHCNRF_ShellLevel | SHCNRF_InterruptLevel | SHCNRF_NewDelivery,
                             SHCNE_ASSOCCHANGED, kNotice, 1, &entry);
  if (!registration) {
    DestroyWindow(window);
    GTEST_SKIP() << "no shell change listener can be registered here";
  }
  auto changeNotify = JNIHOST_NATIVE(library(), Registry, changeNotifyAssociations0);
  ASSERT_NE(changeNotify, nullptr);
  noticeEvents = 0;
  vm.call(changeNotify, registry);
  // Wait for the notice as a message, not for a time; the deadline only ends a lost one.
  const ULONGLONG deadline = GetTickCount64() + 10000;
  MSG msg;
  while (!(noticeEvents & SHCNE_ASSOCCHANGED) && GetTickCount64() < deadline) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 500, QS_ALLINPUT);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  SHChangeNotifyDeregister(registration);
  DestroyWindow(window);
  EXPECT_TRUE(noticeEvents & SHCNE_ASSOCCHANGED);
}

}  // namespace
}  // namespace velonar::testing
