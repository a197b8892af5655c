// What the accounts natives ask of Windows, recorded through velonar.dll's own imports while
// an Asking lives. Whatever would change the machine is answered here instead: a DACL write
// reports success and writes nothing, the LSA policy is one of ours and its rights calls
// succeed without granting, a logon fails, and no program is started. Reads (the DACL, name
// lookups, SID conversions) go to Windows and are recorded.
#ifndef VELONAR_TESTS_ACCOUNTS_ASKED_H
#define VELONAR_TESTS_ACCOUNTS_ASKED_H

#include <windows.h>
#include <aclapi.h>
#include <ntsecapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "accounts_testing.h"
#include "common/import_hook.h"

namespace velonar::testing {

struct AskedLog {
  std::vector<std::wstring> namesLookedUp;  // LookupAccountNameW
  std::vector<std::wstring> sidsConverted;  // ConvertStringSidToSidW
  int securityReads = 0;                    // GetNamedSecurityInfoW
  std::vector<std::wstring> trustees;       // the SID of each entry merged by SetEntriesInAclW
  int securityWrites = 0;                   // SetNamedSecurityInfoW
  int policyOpens = 0;                      // LsaOpenPolicy
  std::vector<std::wstring> rightSids;      // LsaAddAccountRights and LsaRemoveAccountRights
  std::vector<std::wstring> rights;
  int logons = 0;         // LogonUserW
  int shellExecutes = 0;  // ShellExecuteW
  // Each function looked up with GetProcAddress, and the file of the module it came from
  // ("" when it was not found).
  std::vector<std::pair<std::string, std::wstring>> lookups;
  // A malloc of exactly this many bytes fails (0: none): the library's own copy of a text of
  // n units takes 2n + 2.
  size_t failingMallocBytes = 0;
  int mallocsFailed = 0;

  // True when nothing at all was asked about accounts, objects, rights or programs.
  bool nothing() const {
    return namesLookedUp.empty() && sidsConverted.empty() && securityReads == 0 &&
           trustees.empty() && securityWrites == 0 && policyOpens == 0 && rightSids.empty() &&
           logons == 0 && shellExecutes == 0;
  }
};

inline AskedLog asked;

namespace asking {

inline decltype(&::GetProcAddress) realGetProcAddress;
inline decltype(&::LookupAccountNameW) realLookupAccountName;
inline decltype(&::GetNamedSecurityInfoW) realGetNamedSecurityInfo;
inline decltype(&::SetEntriesInAclW) realSetEntriesInAcl;
inline void*(__cdecl* realMalloc)(size_t);
inline decltype(&::ConvertStringSidToSidW) realConvertStringSidToSid;

inline std::wstring moduleFile(HMODULE module) {
  wchar_t path[MAX_PATH] = L"";
  const DWORD n = module ? GetModuleFileNameW(module, path, MAX_PATH) : 0;
  return std::wstring(path, n);
}

inline BOOL WINAPI lookupAccountName(LPCWSTR system, LPCWSTR name, PSID sid, LPDWORD sidSize,
                                     LPWSTR domain, LPDWORD domainSize, PSID_NAME_USE use) {
  asked.namesLookedUp.push_back(name ? name : L"<null>");
  return realLookupAccountName(system, name, sid, sidSize, domain, domainSize, use);
}

inline DWORD WINAPI getNamedSecurityInfo(LPCWSTR name, SE_OBJECT_TYPE type,
                                         SECURITY_INFORMATION info, PSID* owner, PSID* group,
                                         PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* sd) {
  ++asked.securityReads;
  return realGetNamedSecurityInfo(name, type, info, owner, group, dacl, sacl, sd);
}

inline DWORD WINAPI setEntriesInAcl(ULONG count, PEXPLICIT_ACCESS_W entries, PACL old,
                                    PACL* merged) {
  for (ULONG i = 0; i < count; ++i)
    asked.trustees.push_back(sidToText(reinterpret_cast<PSID>(entries[i].Trustee.ptstrName)));
  return realSetEntriesInAcl(count, entries, old, merged);
}

inline DWORD WINAPI setNamedSecurityInfo(LPWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID,
                                         PACL, PACL) {
  ++asked.securityWrites;
  return ERROR_SUCCESS;
}

inline HINSTANCE WINAPI shellExecute(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
  ++asked.shellExecutes;
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_FNF));
}

inline void* __cdecl failingMalloc(size_t bytes) {
  if (asked.failingMallocBytes && bytes == asked.failingMallocBytes) {
    ++asked.mallocsFailed;
    return nullptr;
  }
  return realMalloc(bytes);
}

inline BOOL WINAPI convertStringSidToSid(LPCWSTR text, PSID* sid) {
  asked.sidsConverted.push_back(text ? text : L"<null>");
  return realConvertStringSidToSid(text, sid);
}

inline NTSTATUS NTAPI lsaOpenPolicy(PLSA_UNICODE_STRING, PLSA_OBJECT_ATTRIBUTES, ACCESS_MASK,
                                    PLSA_HANDLE policy) {
  ++asked.policyOpens;
  *policy = reinterpret_cast<LSA_HANDLE>(static_cast<INT_PTR>(0x5a5a));
  return 0;
}

inline void recordRight(PSID sid, PLSA_UNICODE_STRING rights, ULONG count) {
  asked.rightSids.push_back(sidToText(sid));
  for (ULONG i = 0; i < count; ++i)
    asked.rights.emplace_back(rights[i].Buffer, rights[i].Length / sizeof(wchar_t));
}

inline NTSTATUS NTAPI lsaAddAccountRights(LSA_HANDLE, PSID sid, PLSA_UNICODE_STRING rights,
                                          ULONG count) {
  recordRight(sid, rights, count);
  return 0;
}

inline NTSTATUS NTAPI lsaRemoveAccountRights(LSA_HANDLE, PSID sid, BOOLEAN,
                                             PLSA_UNICODE_STRING rights, ULONG count) {
  recordRight(sid, rights, count);
  return 0;
}

inline NTSTATUS NTAPI lsaClose(LSA_HANDLE) {
  return 0;
}

inline BOOL WINAPI logonUser(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, DWORD, PHANDLE) {
  ++asked.logons;
  SetLastError(ERROR_LOGON_FAILURE);
  return FALSE;
}

inline FARPROC WINAPI getProcAddress(HMODULE module, LPCSTR name) {
  FARPROC real = realGetProcAddress(module, name);
  if (!HIWORD(reinterpret_cast<ULONG_PTR>(name))) return real;
  const std::string n(name);
  asked.lookups.emplace_back(n, real ? moduleFile(module) : L"");
  if (!real) return real;
  auto as = [](auto f) { return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(f)); };
  if (n == "ConvertStringSidToSidW") {
    realConvertStringSidToSid =
        reinterpret_cast<decltype(realConvertStringSidToSid)>(reinterpret_cast<void*>(real));
    return as(&convertStringSidToSid);
  }
  if (n == "LsaOpenPolicy") return as(&lsaOpenPolicy);
  if (n == "LsaAddAccountRights") return as(&lsaAddAccountRights);
  if (n == "LsaRemoveAccountRights") return as(&lsaRemoveAccountRights);
  if (n == "LsaClose") return as(&lsaClose);
  if (n == "LogonUserW") return as(&logonUser);
  return real;
}

}  // namespace asking

// Records (and answers, see above) while it lives; starts a fresh log.
class Asking {
 public:
  Asking() {
    asked = AskedLog{};
    HMODULE m = library().module();
    auto hook = [&](const char* dll, const char* name, auto replacement) {
      hooks_.push_back(
          std::make_unique<ImportHook>(m, dll, name, reinterpret_cast<void*>(replacement)));
      installed_ = installed_ && hooks_.back()->installed();
      return hooks_.back().get();
    };
    using namespace asking;
    realGetProcAddress = hook("kernel32.dll", "GetProcAddress", &getProcAddress)
                             ->original<decltype(&::GetProcAddress)>();
    realLookupAccountName = hook("advapi32.dll", "LookupAccountNameW", &lookupAccountName)
                                ->original<decltype(&::LookupAccountNameW)>();
    realGetNamedSecurityInfo = hook("advapi32.dll", "GetNamedSecurityInfoW", &getNamedSecurityInfo)
                                   ->original<decltype(&::GetNamedSecurityInfoW)>();
    realSetEntriesInAcl = hook("advapi32.dll", "SetEntriesInAclW", &setEntriesInAcl)
                              ->original<decltype(&::SetEntriesInAclW)>();
    hook("advapi32.dll", "SetNamedSecurityInfoW", &setNamedSecurityInfo);
    hook("shell32.dll", "ShellExecuteW", &shellExecute);
    realMalloc = hook("msvcrt.dll", "malloc", &failingMalloc)->original<void*(__cdecl*)(size_t)>();
  }
  Asking(const Asking&) = delete;
  Asking& operator=(const Asking&) = delete;
  // False when velonar.dll no longer imports one of the functions recorded.
  bool installed() const { return installed_; }

 private:
  std::vector<std::unique_ptr<ImportHook>> hooks_;
  bool installed_ = true;
};

}  // namespace velonar::testing

#endif
