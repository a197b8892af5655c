// What the accounts natives ask of Windows, recorded through velonar.dll's own imports and
// its run-time lookups while an Asking lives. Whatever would change the machine is answered
// here instead: a DACL write is recorded with the list it would write and writes nothing,
// the LSA is one of ours that keeps rights per SID the way the platform's does, a logon
// answers as the test chooses, and no program is started. Reads (the DACL, name lookups, SID
// conversions, profile directories) go to Windows and are recorded. The token the natives
// query can be one the test describes (a limited one, say), which no process here could get.
#ifndef VELONAR_TESTS_ACCOUNTS_ASKED_H
#define VELONAR_TESTS_ACCOUNTS_ASKED_H

#include <windows.h>
#include <aclapi.h>
#include <ntsecapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "accounts_testing.h"
#include "common/freed_memory.h"
#include "common/import_hook.h"
#include "common/run_time_lookups.h"

namespace velonar::testing {

constexpr NTSTATUS kNoSuchPrivilege = static_cast<NTSTATUS>(0xC0000060);
constexpr NTSTATUS kObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);

// One entry of an access control list.
struct AceRecord {
  BYTE type;
  BYTE flags;
  ACCESS_MASK mask;
  std::wstring sid;
};

// A SetSecurityInfo call: what would be written where.
struct SecurityWrite {
  std::wstring object;  // the file's final path, or the key's native name
  SE_OBJECT_TYPE type;
  SECURITY_INFORMATION info;
  bool othersGiven;  // an owner, a group or a SACL besides the DACL
  bool daclGiven;
  std::vector<AceRecord> dacl;
};

// An LsaAddAccountRights or LsaRemoveAccountRights call.
struct RightsCall {
  bool add;
  std::wstring sid;
  bool allRights;  // LsaRemoveAccountRights' flag
  std::vector<std::wstring> rights;
  NTSTATUS answer;
};

struct LogonCall {
  std::wstring user, domain, password;
  DWORD type, provider;
};

// A token as the test describes it, handed out for the process token (and for the thread
// token when `impersonating`).
struct TokenScript {
  DWORD elevationType = TokenElevationTypeDefault;
  std::vector<std::pair<std::wstring, DWORD>> groups;  // SID text, attributes
  bool impersonating = false;
};

struct TokenOpen {
  bool thread;
  DWORD access;
};

struct AskedLog {
  std::vector<std::wstring> namesLookedUp;  // LookupAccountNameW
  std::vector<std::wstring> sidsConverted;  // ConvertStringSidToSidW
  int securityReads = 0;                    // GetSecurityInfo of a file or key
  std::vector<std::wstring> trustees;       // the SID of each entry merged by SetEntriesInAclW
  std::vector<SecurityWrite> written;       // SetSecurityInfo
  int policyOpens = 0;                      // LsaOpenPolicy
  int policyCloses = 0;                     // LsaClose
  ACCESS_MASK policyAccess = 0;
  std::vector<std::wstring> rightSids;  // LsaAddAccountRights and LsaRemoveAccountRights
  std::vector<std::wstring> rights;
  std::vector<RightsCall> rightsCalls;
  // The rights our LSA holds, by SID text.
  std::map<std::wstring, std::set<std::wstring>> rightsHeld;
  std::vector<LogonCall> logons;  // LogonUserW
  // A successful logon hands out a duplicate of this token; without one, a logon fails with
  // logonError.
  HANDLE logonToken = nullptr;
  DWORD logonError = ERROR_LOGON_FAILURE;
  std::vector<HANDLE> tokensGiven;    // by LogonUserW and the scripted token opens
  std::vector<HANDLE> profileTokens;  // the tokens GetUserProfileDirectoryW was asked about
  std::optional<TokenScript> token;
  std::vector<TokenOpen> tokenOpens;
  std::vector<TOKEN_INFORMATION_CLASS> tokenQueries;  // of the scripted token
  int shellExecutes = 0;                              // ShellExecuteW
  // A malloc of exactly this many bytes fails (0: none): the library's own copy of a text of
  // n units takes 2n + 2.
  size_t failingMallocBytes = 0;
  int mallocsFailed = 0;

  // True when nothing at all was asked about accounts, objects, rights or programs.
  bool nothing() const {
    return namesLookedUp.empty() && sidsConverted.empty() && securityReads == 0 &&
           trustees.empty() && written.empty() && policyOpens == 0 && rightSids.empty() &&
           logons.empty() && shellExecutes == 0;
  }
  bool given(HANDLE h) const {
    for (HANDLE g : tokensGiven)
      if (g == h) return true;
    return false;
  }
};

inline AskedLog asked;

namespace asking {

inline decltype(&::LookupAccountNameW) realLookupAccountName;
inline decltype(&::GetSecurityInfo) realGetSecurityInfo;
inline decltype(&::SetEntriesInAclW) realSetEntriesInAcl;
inline void*(__cdecl* realMalloc)(size_t);
inline decltype(&::ConvertStringSidToSidW) realConvertStringSidToSid;
inline decltype(&::GetTokenInformation) realGetTokenInformation;
using ProfileDirectory = BOOL(WINAPI*)(HANDLE, LPWSTR, LPDWORD);
inline ProfileDirectory realProfileDirectory;

inline BOOL WINAPI lookupAccountName(LPCWSTR system, LPCWSTR name, PSID sid, LPDWORD sidSize,
                                     LPWSTR domain, LPDWORD domainSize, PSID_NAME_USE use) {
  asked.namesLookedUp.push_back(name ? name : L"<null>");
  return realLookupAccountName(system, name, sid, sidSize, domain, domainSize, use);
}

inline DWORD WINAPI getSecurityInfo(HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION info,
                                    PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                                    PSECURITY_DESCRIPTOR* sd) {
  if (type == SE_FILE_OBJECT || type == SE_REGISTRY_KEY) ++asked.securityReads;
  return realGetSecurityInfo(object, type, info, owner, group, dacl, sacl, sd);
}

// What an open handle names: a file's final path (without \\?\), a key's native name.
inline std::wstring objectNameOf(HANDLE object, SE_OBJECT_TYPE type) {
  if (type == SE_FILE_OBJECT) {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetFinalPathNameByHandleW(object, path, MAX_PATH * 4, 0);
    if (n == 0 || n >= MAX_PATH * 4) return L"<unknown>";
    const std::wstring text(path, n);
    return text.rfind(L"\\\\?\\", 0) == 0 ? text.substr(4) : text;
  }
  using QueryKey = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<QueryKey>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryKey")));
  alignas(ULONG) BYTE name[4096];
  ULONG size = 0;
  constexpr int kKeyNameInformation = 3;
  if (!query || query(object, kKeyNameInformation, name, sizeof name, &size) != 0)
    return L"<unknown>";
  const ULONG bytes = *reinterpret_cast<ULONG*>(name);
  return std::wstring(reinterpret_cast<wchar_t*>(name + sizeof(ULONG)), bytes / sizeof(wchar_t));
}

inline DWORD WINAPI setEntriesInAcl(ULONG count, PEXPLICIT_ACCESS_W entries, PACL old,
                                    PACL* merged) {
  for (ULONG i = 0; i < count; ++i)
    asked.trustees.push_back(sidToText(reinterpret_cast<PSID>(entries[i].Trustee.ptstrName)));
  return realSetEntriesInAcl(count, entries, old, merged);
}

// The entries of a list; allowing and denying entries share their layout.
inline std::vector<AceRecord> entriesOf(PACL acl) {
  std::vector<AceRecord> entries;
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    entries.push_back({header->AceType, header->AceFlags, allowed->Mask,
                       sidToText(const_cast<DWORD*>(&allowed->SidStart))});
  }
  return entries;
}

inline DWORD WINAPI setSecurityInfo(HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION info,
                                    PSID owner, PSID group, PACL dacl, PACL sacl) {
  asked.written.push_back({objectNameOf(object, type), type, info,
                           owner != nullptr || group != nullptr || sacl != nullptr, dacl != nullptr,
                           entriesOf(dacl)});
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

// ---- our LSA ----

inline NTSTATUS NTAPI lsaOpenPolicy(PLSA_UNICODE_STRING, PLSA_OBJECT_ATTRIBUTES, ACCESS_MASK access,
                                    PLSA_HANDLE policy) {
  ++asked.policyOpens;
  asked.policyAccess = access;
  *policy = reinterpret_cast<LSA_HANDLE>(static_cast<INT_PTR>(0x5a5a));
  return 0;
}

inline NTSTATUS NTAPI lsaClose(LSA_HANDLE) {
  ++asked.policyCloses;
  return 0;
}

// Rights the platform's LSA knows: its logon rights and every privilege.
inline bool knownRight(const std::wstring& right) {
  static const wchar_t* const kLogonRights[] = {L"SeInteractiveLogonRight",
                                                L"SeNetworkLogonRight",
                                                L"SeBatchLogonRight",
                                                L"SeServiceLogonRight",
                                                L"SeRemoteInteractiveLogonRight",
                                                L"SeDenyInteractiveLogonRight",
                                                L"SeDenyNetworkLogonRight",
                                                L"SeDenyBatchLogonRight",
                                                L"SeDenyServiceLogonRight",
                                                L"SeDenyRemoteInteractiveLogonRight"};
  for (const wchar_t* r : kLogonRights)
    if (right == r) return true;
  LUID luid;
  return !right.empty() && LookupPrivilegeValueW(nullptr, right.c_str(), &luid);
}

inline std::vector<std::wstring> rightTexts(PLSA_UNICODE_STRING rights, ULONG count) {
  std::vector<std::wstring> texts;
  for (ULONG i = 0; rights && i < count; ++i)
    texts.emplace_back(rights[i].Buffer ? rights[i].Buffer : L"",
                       rights[i].Length / sizeof(wchar_t));
  return texts;
}

inline NTSTATUS recordRights(bool add, PSID sid, bool all, PLSA_UNICODE_STRING rights,
                             ULONG count) {
  const std::wstring sidText = sidToText(sid);
  const std::vector<std::wstring> texts = rightTexts(rights, count);
  asked.rightSids.push_back(sidText);
  asked.rights.insert(asked.rights.end(), texts.begin(), texts.end());
  // As the platform answers: unknown names are refused whole, an account that holds no right
  // is not found, and removing every right removes the account.
  NTSTATUS answer = 0;
  if (!all)
    for (const auto& t : texts)
      if (!knownRight(t)) answer = kNoSuchPrivilege;
  auto held = asked.rightsHeld.find(sidText);
  if (answer == 0 && !add && held == asked.rightsHeld.end()) answer = kObjectNameNotFound;
  if (answer == 0) {
    auto& set = asked.rightsHeld[sidText];
    if (all) set.clear();
    for (const auto& t : all ? std::vector<std::wstring>{} : texts) {
      if (add)
        set.insert(t);
      else
        set.erase(t);
    }
    if (set.empty()) asked.rightsHeld.erase(sidText);
  }
  asked.rightsCalls.push_back({add, sidText, all, texts, answer});
  return answer;
}

inline NTSTATUS NTAPI lsaAddAccountRights(LSA_HANDLE, PSID sid, PLSA_UNICODE_STRING rights,
                                          ULONG count) {
  return recordRights(true, sid, false, rights, count);
}

inline NTSTATUS NTAPI lsaRemoveAccountRights(LSA_HANDLE, PSID sid, BOOLEAN all,
                                             PLSA_UNICODE_STRING rights, ULONG count) {
  return recordRights(false, sid, all != FALSE, rights, count);
}

// ---- logons and profiles ----

inline BOOL WINAPI logonUser(LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD type,
                             DWORD provider, PHANDLE token) {
  asked.logons.push_back({user ? user : L"<null>", domain ? domain : L"<null>",
                          password ? password : L"<null>", type, provider});
  // The copy must be wiped before it goes back to the heap.
  if (password) FreedMemory::watch(password, (wcslen(password) + 1) * sizeof(wchar_t));
  if (asked.logonToken) {
    if (!DuplicateHandle(GetCurrentProcess(), asked.logonToken, GetCurrentProcess(), token, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
      return FALSE;
    asked.tokensGiven.push_back(*token);
    return TRUE;
  }
  SetLastError(asked.logonError);
  return FALSE;
}

inline BOOL WINAPI profileDirectory(HANDLE token, LPWSTR path, LPDWORD size) {
  asked.profileTokens.push_back(token);
  return realProfileDirectory(token, path, size);
}

// ---- the scripted token ----

// A real handle of its own (an event), so that the library's CloseHandle of it is a real
// close; the token functions answer for it from the script.
inline bool giveToken(PHANDLE token) {
  *token = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!*token) return false;
  asked.tokensGiven.push_back(*token);
  return true;
}

inline BOOL WINAPI openProcessToken(HANDLE, DWORD access, PHANDLE token) {
  asked.tokenOpens.push_back({false, access});
  return giveToken(token);
}

inline BOOL WINAPI openThreadToken(HANDLE, DWORD access, BOOL, PHANDLE token) {
  asked.tokenOpens.push_back({true, access});
  if (asked.token->impersonating) return giveToken(token);
  SetLastError(ERROR_NO_TOKEN);
  return FALSE;
}

// The TOKEN_GROUPS of the script: the array, then the SIDs it points at.
inline std::vector<BYTE> scriptedGroups() {
  std::vector<std::vector<BYTE>> sids;
  for (const auto& g : asked.token->groups) sids.push_back(sidFromText(g.first.c_str()));
  size_t size = offsetof(TOKEN_GROUPS, Groups) + sids.size() * sizeof(SID_AND_ATTRIBUTES);
  const size_t sidsAt = size;
  for (const auto& s : sids) size += s.size();
  std::vector<BYTE> buffer(size);
  auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
  groups->GroupCount = static_cast<DWORD>(sids.size());
  BYTE* at = buffer.data() + sidsAt;
  for (size_t i = 0; i < sids.size(); ++i) {
    memcpy(at, sids[i].data(), sids[i].size());
    groups->Groups[i].Sid = at;
    groups->Groups[i].Attributes = asked.token->groups[i].second;
    at += sids[i].size();
  }
  return buffer;
}

inline BOOL WINAPI getTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID out,
                                       DWORD size, PDWORD needed) {
  if (!asked.given(token)) return realGetTokenInformation(token, kind, out, size, needed);
  asked.tokenQueries.push_back(kind);
  std::vector<BYTE> answer;
  if (kind == TokenGroups) {
    answer = scriptedGroups();
  } else if (kind == TokenElevationType) {
    answer.resize(sizeof(DWORD));
    memcpy(answer.data(), &asked.token->elevationType, sizeof(DWORD));
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (needed) *needed = static_cast<DWORD>(answer.size());
  if (!out || size < answer.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // A TOKEN_GROUPS points into itself: the SIDs move with the copy.
  memcpy(out, answer.data(), answer.size());
  if (kind == TokenGroups) {
    auto* groups = static_cast<TOKEN_GROUPS*>(out);
    const auto shift = static_cast<BYTE*>(out) - answer.data();
    for (DWORD i = 0; i < groups->GroupCount; ++i)
      groups->Groups[i].Sid = static_cast<BYTE*>(groups->Groups[i].Sid) + shift;
  }
  return TRUE;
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
    installed_ = lookups_.installed() && freed_.installed();
    realLookupAccountName = hook("advapi32.dll", "LookupAccountNameW", &lookupAccountName)
                                ->original<decltype(&::LookupAccountNameW)>();
    realGetSecurityInfo = hook("advapi32.dll", "GetSecurityInfo", &getSecurityInfo)
                              ->original<decltype(&::GetSecurityInfo)>();
    realSetEntriesInAcl = hook("advapi32.dll", "SetEntriesInAclW", &setEntriesInAcl)
                              ->original<decltype(&::SetEntriesInAclW)>();
    hook("advapi32.dll", "SetSecurityInfo", &setSecurityInfo);
    hook("shell32.dll", "ShellExecuteW", &shellExecute);
    realMalloc = hook("msvcrt.dll", "malloc", &failingMalloc)->original<void*(__cdecl*)(size_t)>();
    RunTimeLookups::redirect("ConvertStringSidToSidW", &convertStringSidToSid,
                             &realConvertStringSidToSid);
    RunTimeLookups::redirect("LsaOpenPolicy", &lsaOpenPolicy);
    RunTimeLookups::redirect("LsaAddAccountRights", &lsaAddAccountRights);
    RunTimeLookups::redirect("LsaRemoveAccountRights", &lsaRemoveAccountRights);
    RunTimeLookups::redirect("LsaClose", &lsaClose);
    RunTimeLookups::redirect("LogonUserW", &logonUser);
    RunTimeLookups::redirect("GetUserProfileDirectoryW", &profileDirectory, &realProfileDirectory);
    RunTimeLookups::redirect("GetTokenInformation", &getTokenInformation, &realGetTokenInformation);
  }
  ~Asking() {
    for (HANDLE h : ownTokens_) CloseHandle(h);
  }
  Asking(const Asking&) = delete;
  Asking& operator=(const Asking&) = delete;
  // False when velonar.dll no longer imports one of the functions recorded.
  bool installed() const { return installed_; }

  // From now on the natives query a token as `script` describes, in place of their own.
  void scriptToken(const TokenScript& script) {
    asked.token = script;
    RunTimeLookups::redirect("OpenProcessToken", &asking::openProcessToken);
    RunTimeLookups::redirect("OpenThreadToken", &asking::openThreadToken);
  }
  // From now on a logon succeeds with a duplicate of the process token.
  bool logOnAsThisProcess() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE,
                          &token))
      return false;
    ownTokens_.push_back(token);
    asked.logonToken = token;
    return true;
  }

 private:
  RunTimeLookups lookups_;
  FreedMemory freed_;
  std::vector<std::unique_ptr<ImportHook>> hooks_;
  std::vector<HANDLE> ownTokens_;
  bool installed_ = true;
};

}  // namespace velonar::testing

#endif
