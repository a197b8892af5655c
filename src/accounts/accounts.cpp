// Account resolution, shared by the accounts natives.
// What fails leaves the code of why in GetLastError(), for the natives' failure record.
#include "accounts/accounts.h"

#include <sddl.h>

#include "bridge/bridge.h"

namespace velonar {

namespace {

// No SID, with the code of why in GetLastError().
LocalMemory<PSID> noSid(DWORD code) {
  SetLastError(code);
  return LocalMemory<PSID>();
}

}  // namespace

LocalMemory<PSID> resolveAccountSid(const wchar_t* text) {
  // An empty name is no account: LookupAccountNameW answers it with the BUILTIN domain.
  if (!text || !*text) return noSid(ERROR_NONE_MAPPED);
  auto convert = VELONAR_OPTIONAL(ConvertStringSidToSidW).find();
  if (!convert) return noSid(kNoSuchFunction);
  LocalMemory<PSID> sid;
  OutParam converted(sid);
  if (isSidText(text) && converted.adoptIf(convert(text, converted))) return sid;

  constexpr DWORD kSidBytes = 8192;
  constexpr DWORD kDomainUnits = 8192;
  LocalMemory<PSID> buffer(LocalAlloc(LPTR, kSidBytes));
  Buffer<wchar_t> domain(kDomainUnits);
  if (!buffer || !domain) return noSid(ERROR_NOT_ENOUGH_MEMORY);
  DWORD sidSize = kSidBytes;
  DWORD domainSize = kDomainUnits;
  SID_NAME_USE use;
  if (!LookupAccountNameW(nullptr, text, buffer.get(), &sidSize, domain.get(), &domainSize, &use))
    return LocalMemory<PSID>();
  // A domain ("BUILTIN", the computer's own name) is no account: no user carries its SID.
  if (use == SidTypeDomain) return noSid(ERROR_NONE_MAPPED);
  return buffer;
}

const wchar_t* serviceAccountNameOfSid(const wchar_t* sidText) {
  if (!sidText) return nullptr;
  if (wcscmp(sidText, L"S-1-5-18") == 0) return L"NT AUTHORITY\\System";
  if (wcscmp(sidText, L"S-1-5-19") == 0) return L"NT AUTHORITY\\LocalService";
  if (wcscmp(sidText, L"S-1-5-20") == 0) return L"NT AUTHORITY\\NetworkService";
  return nullptr;
}

// An empty text stops at text[0], so text[1] is never read past the terminator.
bool isSidText(const wchar_t* text) {
  return text && (text[0] == L'S' || text[0] == L's') && text[1] == L'-';
}

// Nine units include the last hyphen, so "S-1-5-320-1" does not match.
bool isBuiltinSid(const wchar_t* sidText) {
  return sidText && wcsncmp(sidText, L"S-1-5-32-", 9) == 0;
}

}  // namespace velonar
