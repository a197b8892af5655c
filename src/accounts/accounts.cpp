// Token functions, the caller's token and account resolution, shared by the accounts natives.
#include "accounts/accounts.h"

#include <sddl.h>

#include "bridge/bridge.h"

namespace velonar::accounts {

TokenFunctions tokenFunctions;

bool loadTokenFunctions() {
  HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
  if (!advapi) return false;
  auto& t = tokenFunctions;
  t.allocateAndInitializeSid.store(
      lookup<decltype(&::AllocateAndInitializeSid)>(advapi, "AllocateAndInitializeSid"),
      std::memory_order_relaxed);
  t.equalSid.store(lookup<decltype(&::EqualSid)>(advapi, "EqualSid"), std::memory_order_relaxed);
  t.getTokenInformation.store(
      lookup<decltype(&::GetTokenInformation)>(advapi, "GetTokenInformation"),
      std::memory_order_relaxed);
  t.openProcessToken.store(lookup<decltype(&::OpenProcessToken)>(advapi, "OpenProcessToken"),
                           std::memory_order_relaxed);
  t.openThreadToken.store(lookup<decltype(&::OpenThreadToken)>(advapi, "OpenThreadToken"),
                          std::memory_order_relaxed);
  return t.allocateAndInitializeSid.load(std::memory_order_relaxed) &&
         t.equalSid.load(std::memory_order_relaxed) &&
         t.getTokenInformation.load(std::memory_order_relaxed) &&
         t.openProcessToken.load(std::memory_order_relaxed) &&
         t.openThreadToken.load(std::memory_order_relaxed);
}

Handle openCallerToken() {
  auto openThread = tokenFunctions.openThreadToken.load(std::memory_order_relaxed);
  auto openProcess = tokenFunctions.openProcessToken.load(std::memory_order_relaxed);
  Handle token;
  // Impersonating threads answer for the user they act as.
  if (openThread && openThread(GetCurrentThread(), TOKEN_QUERY, TRUE, token.put())) return token;
  if (openProcess && openProcess(GetCurrentProcess(), TOKEN_QUERY, token.put())) return token;
  return Handle();
}

LocalMemory<PSID> resolveAccountSid(const wchar_t* text) {
  // An empty name is no account: LookupAccountNameW answers it with the BUILTIN domain.
  if (!text || !*text) return LocalMemory<PSID>();
  auto convert = lookup<decltype(&::ConvertStringSidToSidW)>(GetModuleHandleW(L"advapi32.dll"),
                                                             "ConvertStringSidToSidW");
  if (!convert) return LocalMemory<PSID>();
  LocalMemory<PSID> sid;
  if (isSidText(text) && convert(text, sid.put())) return sid;

  constexpr DWORD kSidBytes = 8192;
  constexpr DWORD kDomainUnits = 8192;
  LocalMemory<PSID> buffer(static_cast<PSID>(LocalAlloc(LPTR, kSidBytes)));
  Buffer<wchar_t> domain(kDomainUnits);
  if (!buffer || !domain) return LocalMemory<PSID>();
  DWORD sidSize = kSidBytes;
  DWORD domainSize = kDomainUnits;
  SID_NAME_USE use;
  if (!LookupAccountNameW(nullptr, text, buffer.get(), &sidSize, domain.get(), &domainSize, &use))
    return LocalMemory<PSID>();
  return buffer;
}

const wchar_t* serviceAccountName(const wchar_t* sidText) {
  if (!sidText) return nullptr;
  if (wcscmp(sidText, L"S-1-5-18") == 0) return L"NT AUTHORITY\\System";
  if (wcscmp(sidText, L"S-1-5-19") == 0) return L"NT AUTHORITY\\LocalService";
  if (wcscmp(sidText, L"S-1-5-20") == 0) return L"NT AUTHORITY\\NetworkService";
  return nullptr;
}

bool isSidText(const wchar_t* text) {
  return text && (text[0] == L'S' || text[0] == L's') && text[1] == L'-';
}

bool isBuiltinSid(const wchar_t* sidText) {
  return sidText && wcsncmp(sidText, L"S-1-5-32-", 9) == 0;
}

}  // namespace velonar::accounts
