#include "registry/registry_fixture.h"

namespace velonar::testing {

RawValue readRaw(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view) {
  RawValue v;
  HKEY key;
  v.result = RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key);
  // A missing key and a missing value both give ERROR_FILE_NOT_FOUND, so a test that must tell
  // them apart asks keyPresent too.
  if (v.result != ERROR_SUCCESS) return v;
  DWORD size = 0;
  // Without a buffer the call gives just the type and the byte count, which sizes v.data for the
  // second call.
  v.result = RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &size);
  if (v.result == ERROR_SUCCESS) {
    v.data.resize(size);
    v.result = RegQueryValueExW(key, name, nullptr, &v.type, v.data.data(), &size);
    v.data.resize(size);
  }
  RegCloseKey(key);
  return v;
}

LONG writeRaw(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type,
              const void* data, DWORD size) {
  HKEY key;
  LONG rc =
      RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return rc;
}

bool keyPresent(HKEY root, const std::wstring& path, REGSAM view) {
  HKEY key;
  // READ_CONTROL alone: a key whose DACL denies reading is still present.
  LONG rc = RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key);
  if (rc == ERROR_SUCCESS) RegCloseKey(key);
  return rc == ERROR_SUCCESS || rc == ERROR_ACCESS_DENIED;
}

LONG createRaw(HKEY root, const std::wstring& path, REGSAM view) {
  HKEY key;
  LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                            nullptr);
  if (rc == ERROR_SUCCESS) RegCloseKey(key);
  return rc;
}

static LONG setDacl(HKEY root, const std::wstring& path, PACL acl) {
  HKEY key;
  // WRITE_DAC alone is enough: a key's owner keeps that right even under an empty DACL, so
  // allowAll can undo denyAll.
  LONG rc = RegOpenKeyExW(root, path.c_str(), 0, WRITE_DAC, &key);
  if (rc != ERROR_SUCCESS) return rc;
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
  rc = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd);
  RegCloseKey(key);
  return rc;
}

LONG denyAll(HKEY root, const std::wstring& path) {
  // The bare header has no room for an entry, and a DACL without entries grants nothing.
  ACL acl;
  InitializeAcl(&acl, sizeof(acl), ACL_REVISION);
  return setDacl(root, path, &acl);
}

LONG allowOnly(HKEY root, const std::wstring& path, DWORD access) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return GetLastError();
  alignas(TOKEN_USER) BYTE user[256];
  DWORD size = 0;
  const BOOL known = GetTokenInformation(token, TokenUser, user, sizeof(user), &size);
  CloseHandle(token);
  if (!known) return GetLastError();
  // The SID pointer leads into the user buffer, which must stay alive until AddAccessAllowedAce
  // has copied the SID into the list.
  PSID sid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
  alignas(ACL) BYTE acl[256];
  PACL dacl = reinterpret_cast<PACL>(acl);
  if (!InitializeAcl(dacl, sizeof(acl), ACL_REVISION) ||
      !AddAccessAllowedAce(dacl, ACL_REVISION, access, sid))
    return GetLastError();
  return setDacl(root, path, dacl);
}

LONG allowAll(HKEY root, const std::wstring& path) {
  // A null DACL that is marked present grants everyone full access, the opposite of the empty one
  // in denyAll.
  return setDacl(root, path, nullptr);
}

std::vector<BYTE> bytesOf(std::u16string_view text) {
  const BYTE* p = reinterpret_cast<const BYTE*>(text.data());
  return std::vector<BYTE>(p, p + text.size() * 2);
}

RootRedirect::RootRedirect(HKEY target, HKEY root)
    : root_(root), active_(RegOverridePredefKey(root, target) == ERROR_SUCCESS) {}

RootRedirect::~RootRedirect() {
  if (active_) RegOverridePredefKey(root_, nullptr);
}

void RegistryTest::SetUp() {
  NativeTest::SetUp();
  registry = cls("Registry");
  ASSERT_NE(registry, nullptr);
  base = L"Software\\velonar-tests\\" + uniqueName(L"registry");
  ASSERT_EQ(createRaw(HKEY_CURRENT_USER, base), ERROR_SUCCESS);
  auto& lib = library();
  keyExists = JNIHOST_NATIVE(lib, Registry, keyExists0);
  createKey = JNIHOST_NATIVE(lib, Registry, createKey0);
  getValue = JNIHOST_NATIVE(lib, Registry, getValue0);
  setValue = JNIHOST_NATIVE(lib, Registry, setValue0);
  deleteValue = JNIHOST_NATIVE(lib, Registry, deleteValue0);
  deleteKey = JNIHOST_NATIVE(lib, Registry, deleteKey0);
  saveKey = JNIHOST_NATIVE(lib, Registry, saveKey0);
  restoreKey = JNIHOST_NATIVE(lib, Registry, restoreKey0);
  enumSubKeys = JNIHOST_NATIVE(lib, Registry, enumSubKeys0);
  enumValues = JNIHOST_NATIVE(lib, Registry, enumValues0);
  ASSERT_TRUE(keyExists && createKey && getValue && setValue && deleteValue && deleteKey &&
              saveKey && restoreKey && enumSubKeys && enumValues);
}

std::wstring RegistryTest::machineKey() {
  // Recorded before the test creates anything, so TearDown finds the key even when the test ends
  // early.
  machineKeys.push_back(L"Software\\" + uniqueName(L"velonar-tests"));
  return machineKeys.back();
}

void RegistryTest::TearDown() {
  RegDeleteTreeW(HKEY_CURRENT_USER, base.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, base.c_str());
  EXPECT_FALSE(keyPresent(HKEY_CURRENT_USER, base)) << "test key left behind";
  for (const auto& path : machineKeys) {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      HKEY key;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) ==
          ERROR_SUCCESS) {
        // RegDeleteKeyExW refuses a key that still has subkeys, so the contents go first; a null
        // subkey name empties the key but leaves it in place.
        RegDeleteTreeW(key, nullptr);
        RegCloseKey(key);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
      }
    }
  }
  NativeTest::TearDown();
}

}  // namespace velonar::testing
