// Reading access tokens: the token functions found in advapi32 at run time, the caller's or
// the process's token, and what the natives read of them. What fails leaves the code of why in
// GetLastError(), for the natives' failure record.
#ifndef VELONAR_BRIDGE_TOKENS_H
#define VELONAR_BRIDGE_TOKENS_H

#include <windows.h>

#include "bridge/optional.h"
#include "bridge/owners.h"

namespace velonar {

// The token functions that older systems may lack.
struct TokenFunctions {
  decltype(&::AllocateAndInitializeSid) allocateAndInitializeSid = nullptr;
  decltype(&::EqualSid) equalSid = nullptr;
  decltype(&::GetTokenInformation) getTokenInformation = nullptr;
  decltype(&::OpenProcessToken) openProcessToken = nullptr;
  decltype(&::OpenThreadToken) openThreadToken = nullptr;
  // True only when all five were found.
  explicit operator bool() const {
    return allocateAndInitializeSid && equalSid && getTokenInformation && openProcessToken &&
           openThreadToken;
  }
};
TokenFunctions loadTokenFunctions();
// The same in the libraries of a call's other lookups, found once for all of them.
TokenFunctions loadTokenFunctions(OptionalLookups& lookups);

// The thread token when the thread impersonates, otherwise the process token, opened for
// TOKEN_QUERY; empty when neither opens or the functions are missing (127), the code in
// GetLastError().
Handle openCallerToken(const TokenFunctions& functions);
// The process token, opened for TOKEN_QUERY, whatever the thread impersonates; empty as above.
Handle openProcessToken(const TokenFunctions& functions);

// A record of an information class that holds one SID (TokenUser, TokenIntegrityLevel), read
// in one call: no SID is longer than SECURITY_MAX_SID_SIZE, so the size need not be asked for.
union TokenSidRecord {
  TOKEN_USER user;
  TOKEN_MANDATORY_LABEL label;
  BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
};
bool readTokenSid(const TokenFunctions& functions, HANDLE token, TOKEN_INFORMATION_CLASS kind,
                  TokenSidRecord& record);

// Reads an information class whose size is asked for first; empty on failure, with
// *sizeKnown telling whether the size query succeeded.
Buffer<BYTE> readTokenInformation(const TokenFunctions& functions, HANDLE token,
                                  TOKEN_INFORMATION_CLASS kind, bool* sizeKnown);

// True when the process runs elevated. Windows before Vista cannot tell, and has no
// elevation: false.
bool processIsElevated();

}  // namespace velonar

#endif
