// ACLHandling: one inherited grant entry for a trustee, merged into the DACL of a file, a
// directory or a registry key.
#include <windows.h>
#include <aclapi.h>

#include <cwchar>
#include <new>

#include "accounts/accounts.h"
#include "bridge/bridge.h"
#include "velonar/api_codes.h"

namespace velonar {
namespace {

// A registry object name: "ROOT\\path", or "\\\\computer\\ROOT\\path" for a root that
// another computer serves; the roots as the security functions spell them.
struct RegistryName {
  OwnedWideString computer;  // null for this computer
  const PredefinedKey* root = nullptr;
  const wchar_t* path = L"";

  // False for a name of no root, or of a root no other computer serves.
  bool parse(const wchar_t* name) {
    if (name[0] == L'\\' && name[1] == L'\\') {
      const wchar_t* end = wcschr(name + 2, L'\\');
      if (!end) return false;
      const auto units = static_cast<size_t>(end - name);
      computer.reset(new (std::nothrow) wchar_t[units + 1]);
      if (!computer) return false;
      wmemcpy(computer.get(), name, units);
      computer[units] = L'\0';
      name = end + 1;
    }
    for (const PredefinedKey& r : kPredefinedKeys) {
      if (!r.securityName) continue;
      const size_t n = wcslen(r.securityName);
      if (_wcsnicmp(name, r.securityName, n) != 0 || (name[n] != L'\0' && name[n] != L'\\')) {
        continue;
      }
      root = &r;
      path = name[n] ? name + n + 1 : L"";
      return !computer || r.remote;
    }
    return false;
  }
};

// The object addACE names, opened as itself to read and write its DACL.
class SecuredObject {
 public:
  // 0, or the error with which reading the DACL fails: a path that leads elsewhere through a
  // link, a file with another name (a hard link) and a path a file server resolves
  // (kPathLeadsElsewhere) are refused like one that cannot be opened.
  DWORD open(const wchar_t* name, SE_OBJECT_TYPE type) {
    if (type == SE_REGISTRY_KEY) return openKey(name);
    file_ = openPathAsItself(name, READ_CONTROL | WRITE_DAC, kOnlyName | kOnThisComputer);
    return file_ ? ERROR_SUCCESS : GetLastError();
  }
  HANDLE get() const { return key_ ? static_cast<HANDLE>(key_.get()) : file_.get(); }

 private:
  // The key itself, never the target of a registry link, on the way or as the key itself: a
  // link's target could be any key.
  DWORD openKey(const wchar_t* name) {
    RegistryName parsed;
    if (!parsed.parse(name)) return ERROR_INVALID_PARAMETER;
    RegKey remote;
    if (parsed.computer) {
      OutParam connected(remote);
      if (const LONG rc = connected.adoptUnlessError(
              RegConnectRegistryW(parsed.computer.get(), parsed.root->key, connected)))
        return static_cast<DWORD>(rc);
    }
    return static_cast<DWORD>(openKeyAsItself(remote ? remote.get() : parsed.root->key, parsed.path,
                                              READ_CONTROL | WRITE_DAC, 0, key_));
  }

  FileHandle file_;
  RegKey key_;
};

// Opens the object as itself, reads its DACL, merges one entry and writes the list back
// through the same handle; 0 or the error of the first step that failed, with that step's
// line on standard output.
DWORD addAccessEntry(const wchar_t* objectName, SE_OBJECT_TYPE type, PSID trustee, DWORD mask,
                     ACCESS_MODE mode, DWORD inheritance) {
  if (!objectName) return ERROR_INVALID_PARAMETER;
  SecuredObject object;
  PACL dacl = nullptr;
  LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
  DWORD error = object.open(objectName, type);
  if (error == ERROR_SUCCESS) {
    OutParam read(descriptor);
    error = read.adoptUnlessError(GetSecurityInfo(object.get(), type, DACL_SECURITY_INFORMATION,
                                                  nullptr, nullptr, &dacl, nullptr, read));
  }
  if (error != ERROR_SUCCESS) {
    diag("GetNamedSecurityInfo Error %u %S\n", static_cast<unsigned>(error), objectName);
    return error;
  }
  EXPLICIT_ACCESS_W entry{};
  entry.grfAccessPermissions = mask;
  entry.grfAccessMode = mode;
  entry.grfInheritance = inheritance;
  entry.Trustee.pMultipleTrustee = nullptr;
  entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  entry.Trustee.ptstrName = static_cast<LPWSTR>(trustee);
  LocalMemory<PACL> merged;
  OutParam made(merged);
  error = made.adoptUnlessError(SetEntriesInAclW(1, &entry, dacl, made));
  if (error != ERROR_SUCCESS) {
    diag("SetEntriesInAcl Error %u\n", static_cast<unsigned>(error));
    return error;
  }
  error = SetSecurityInfo(object.get(), type, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                          merged.get(), nullptr);
  if (error != ERROR_SUCCESS) diag("SetNamedSecurityInfo Error %u\n", static_cast<unsigned>(error));
  return error;
}

// A SID of either origin, freed the way it was made.
struct TrusteeSid {
  AllocatedSid allocated;
  LocalMemory<PSID> resolved;
  PSID get() const { return allocated ? allocated.get() : resolved.get(); }
};

// The SID of a well-known trustee kind (api::AccessRights::TrusteeKind: any kind but those
// named here means Everyone); false when it cannot be made.
bool makeWellKnownTrustee(jint kind, AllocatedSid& sid) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  OutParam made(sid);
  switch (kind) {
    case api::AccessRights::TrusteeKind::kAuthenticatedUsers:
      return made.adoptIf(AllocateAndInitializeSid(&nt, 1, SECURITY_AUTHENTICATED_USER_RID, 0, 0, 0,
                                                   0, 0, 0, 0, made));
    case api::AccessRights::TrusteeKind::kPowerUsers:
      return made.adoptIf(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                                   DOMAIN_ALIAS_RID_POWER_USERS, 0, 0, 0, 0, 0, 0,
                                                   made));
    default:  // Everyone
      return made.adoptIf(
          AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, made));
  }
}

}  // namespace
}  // namespace velonar

using namespace velonar;

extern "C" jboolean JNICALL VELONAR_JNI(ACLHandling, addACE)(  //
    JNIEnv* env, jclass, jstring objectName, jboolean registryKey, jboolean read, jboolean write,
    jboolean execute, jboolean all, jint trusteeKind, jstring account) {
  const SE_OBJECT_TYPE type = registryKey ? SE_REGISTRY_KEY : SE_FILE_OBJECT;
  DWORD mask = 0;
  if (read) mask |= GENERIC_READ;
  if (write) mask |= GENERIC_WRITE;
  if (execute) mask |= GENERIC_EXECUTE;
  if (all) mask |= GENERIC_ALL;

  // Both texts whole before anything is asked: cut at a U+0000, "C:\\programs\u0000\\data"
  // would grant on C:\programs. A lost copy grants nothing either.
  StringCopy name;
  if (const jint refused = nameRefusal(env, objectName, name))
    return VELONAR_FAILED(refused, JNI_FALSE);
  TrusteeSid trustee;
  if (trusteeKind == api::AccessRights::TrusteeKind::kAccount) {
    StringCopy accountCopy;
    if (const jint refused = nameRefusal(env, account, accountCopy))
      return VELONAR_FAILED(refused, JNI_FALSE);
    trustee.resolved = resolveAccountSid(accountCopy.get());
    if (!trustee.resolved) return VELONAR_FAILED(lastError(), JNI_FALSE);
  } else if (!makeWellKnownTrustee(trusteeKind, trustee.allocated)) {
    return VELONAR_FAILED(lastError(), JNI_FALSE);
  }

  const DWORD error = addAccessEntry(name.get(), type, trustee.get(), mask, GRANT_ACCESS,
                                     SUB_CONTAINERS_AND_OBJECTS_INHERIT);
  return error == ERROR_SUCCESS ? JNI_TRUE : VELONAR_FAILED(error, JNI_FALSE);
}
