// What the accounts suites share: SIDs as text, the process token's own answers, and the
// natives of Win32UserInfo and ACLHandling.
#ifndef VELONAR_TESTS_ACCOUNTS_ACCOUNTS_TESTING_H
#define VELONAR_TESTS_ACCOUNTS_ACCOUNTS_TESTING_H

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "common/testing.h"

namespace velonar::testing {

inline std::wstring sidToText(PSID sid) {
  LPWSTR text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text)) return L"";
  std::wstring s(text);
  LocalFree(text);
  return s;
}

// A SID from its text form, or empty.
inline std::vector<BYTE> sidFromText(const wchar_t* text) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(text, &sid)) return {};
  std::vector<BYTE> bytes(static_cast<const BYTE*>(sid),
                          static_cast<const BYTE*>(sid) + GetLengthSid(sid));
  LocalFree(sid);
  return bytes;
}

// The SID text LookupAccountNameW gives for a name, or "" when the name is unknown.
inline std::wstring sidOfName(const wchar_t* name) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  wchar_t domain[256];
  DWORD sidSize = sizeof sid, domainSize = 256;
  SID_NAME_USE use;
  if (!LookupAccountNameW(nullptr, name, sid, &sidSize, domain, &domainSize, &use)) return L"";
  return sidToText(sid);
}

// Token information of the process token, read directly.
inline std::vector<BYTE> processTokenInformation(TOKEN_INFORMATION_CLASS kind) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (!size || !GetTokenInformation(token, kind, buffer.data(), size, &size)) buffer.clear();
  CloseHandle(token);
  return buffer;
}

inline std::wstring processUserSid() {
  auto info = processTokenInformation(TokenUser);
  return info.empty() ? L"" : sidToText(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid);
}

inline std::wstring text(jnihost::Vm& vm, jobject s) {
  return vm.wstringValue(s);
}

}  // namespace velonar::testing

#define ACCOUNTS_NATIVE(cls, method) JNIHOST_NATIVE(::velonar::testing::library(), cls, method)

#endif
