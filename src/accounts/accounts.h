// What the accounts natives share: account texts turned into SIDs, and a bounded text for
// result strings (the token functions are the bridge's, bridge/tokens.h).
#ifndef VELONAR_ACCOUNTS_ACCOUNTS_H
#define VELONAR_ACCOUNTS_ACCOUNTS_H

#include <windows.h>

#include <cstddef>
#include <cwchar>

#include "bridge/owners.h"
#include "bridge/tokens.h"

namespace velonar {

// An account as a SID text ("S-1-5-32-544") or, failing that, as a name on the local
// system. Empty for a null or empty text, for a name that does not resolve or names a domain
// rather than an account (1332, ERROR_NONE_MAPPED), and when advapi32 or
// ConvertStringSidToSidW is missing (127), the code in GetLastError(). Freed with LocalFree
// either way.
LocalMemory<PSID> resolveAccountSid(const wchar_t* text);

// True for a text in the SID string form, "S-" in either case. ConvertStringSidToSidW also
// takes two-letter aliases ("BA" Administrators, "WD" Everyone, "AN" anonymous), so any
// other text given to it could name a group instead of the account the caller meant.
bool isSidText(const wchar_t* text);

// The fixed name of the service account a SID text names (the three service accounts, which
// have no user profile); null for any other text (compared exactly).
const wchar_t* serviceAccountNameOfSid(const wchar_t* sidText);

// True when the SID text names an account of the built-in domain (S-1-5-32-...).
bool isBuiltinSid(const wchar_t* sidText);

// A fixed text of N units that truncates what does not fit and always stays terminated.
template <size_t N>
class FixedText {
 public:
  FixedText() { text_[0] = L'\0'; }
  FixedText(const FixedText&) = delete;
  FixedText& operator=(const FixedText&) = delete;

  FixedText& append(const wchar_t* s) {
    if (!s) return *this;
    while (*s && length_ + 1 < N) text_[length_++] = *s++;
    text_[length_] = L'\0';
    return *this;
  }
  FixedText& appendNumber(long long value) {
    wchar_t digits[24];
    swprintfDecimal(digits, value);
    return append(digits);
  }
  void clear() {
    length_ = 0;
    text_[0] = L'\0';
  }
  // For Windows calls that write into the text; call settle() afterwards.
  wchar_t* data() { return text_; }
  void settle() {
    text_[N - 1] = L'\0';
    length_ = wcslen(text_);
  }
  const wchar_t* get() const { return text_; }
  size_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  static constexpr size_t capacity() { return N; }

 private:
  static void swprintfDecimal(wchar_t* out, long long value) {
    wchar_t reversed[24];
    int n = 0;
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    do {
      reversed[n++] = static_cast<wchar_t>(L'0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude);
    int i = 0;
    if (value < 0) out[i++] = L'-';
    while (n) out[i++] = reversed[--n];
    out[i] = L'\0';
  }

  wchar_t text_[N];
  size_t length_ = 0;
};

}  // namespace velonar

#endif
