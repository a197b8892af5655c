// ACLHandling: one inherited grant entry for a trustee, merged into the DACL of a file, a
// directory or a registry key.
#include <windows.h>
#include <aclapi.h>

#include "accounts/accounts.h"
#include "bridge/bridge.h"

using namespace velonar;
using namespace velonar::accounts;

namespace {

// Reads the object's DACL, merges one entry and writes the list back; 0 or the error of
// the first step that failed, with that step's line on standard output.
DWORD addAccessEntry(wchar_t* objectName, SE_OBJECT_TYPE type, PSID trustee, DWORD mask,
                     ACCESS_MODE mode, DWORD inheritance) {
  if (!objectName) return ERROR_INVALID_PARAMETER;
  PACL dacl = nullptr;
  LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
  DWORD error = GetNamedSecurityInfoW(objectName, type, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &dacl, nullptr, descriptor.put());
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
  error = SetEntriesInAclW(1, &entry, dacl, merged.put());
  if (error != ERROR_SUCCESS) {
    diag("SetEntriesInAcl Error %u\n", static_cast<unsigned>(error));
    return error;
  }
  error = SetNamedSecurityInfoW(objectName, type, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                merged.get(), nullptr);
  if (error != ERROR_SUCCESS) diag("SetNamedSecurityInfo Error %u\n", static_cast<unsigned>(error));
  return error;
}

// The trustee kinds of addACE (fixed by the Java side); any other kind means Everyone.
enum TrusteeKind : jint {
  kAuthenticatedUsers = 1,
  kNamedAccount = 3,  // the account argument, a SID text or an account name
  kPowerUsers = 5,    // the built-in Power Users alias
};

// A SID of either origin, freed the way it was made.
struct TrusteeSid {
  AllocatedSid allocated;
  LocalMemory<PSID> resolved;
  PSID get() const { return allocated ? allocated.get() : resolved.get(); }
};

// The SID of a well-known trustee kind; false when it cannot be made.
bool makeWellKnownTrustee(jint kind, AllocatedSid& sid) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  switch (kind) {
    case kAuthenticatedUsers:
      return AllocateAndInitializeSid(&nt, 1, SECURITY_AUTHENTICATED_USER_RID, 0, 0, 0, 0, 0, 0, 0,
                                      sid.put());
    case kPowerUsers:
      return AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                      DOMAIN_ALIAS_RID_POWER_USERS, 0, 0, 0, 0, 0, 0, sid.put());
    default:  // Everyone
      return AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                      sid.put());
  }
}

}  // namespace

extern "C" jboolean JNICALL VELONAR_JNI(ACLHandling,
                                        addACE)(JNIEnv* env, jclass, jstring objectName,
                                                jboolean registryKey, jboolean read, jboolean write,
                                                jboolean execute, jboolean all, jint trusteeKind,
                                                jstring account) {
  const SE_OBJECT_TYPE type = registryKey ? SE_REGISTRY_KEY : SE_FILE_OBJECT;
  DWORD mask = 0;
  if (read) mask |= GENERIC_READ;
  if (write) mask |= GENERIC_WRITE;
  if (execute) mask |= GENERIC_EXECUTE;
  if (all) mask |= GENERIC_ALL;

  // Both texts whole before anything is asked: cut at a U+0000, "C:\\programs\u0000\\data"
  // would grant on C:\programs. A lost copy grants nothing either.
  OwnedWideString name;
  if (!takeJavaName(env, objectName, name)) return JNI_FALSE;
  TrusteeSid trustee;
  if (trusteeKind == kNamedAccount) {
    OwnedWideString accountCopy;
    if (!takeJavaName(env, account, accountCopy)) return JNI_FALSE;
    trustee.resolved = resolveAccountSid(accountCopy.get());
    if (!trustee.resolved) return JNI_FALSE;
  } else if (!makeWellKnownTrustee(trusteeKind, trustee.allocated)) {
    return JNI_FALSE;
  }

  return addAccessEntry(name.get(), type, trustee.get(), mask, GRANT_ACCESS,
                        SUB_CONTAINERS_AND_OBJECTS_INHERIT) == ERROR_SUCCESS
             ? JNI_TRUE
             : JNI_FALSE;
}
