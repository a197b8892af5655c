#include "bridge/tokens.h"

#include "bridge/bridge.h"

namespace velonar {

TokenFunctions loadTokenFunctions() {
  OptionalLookups lookups;
  return loadTokenFunctions(lookups);
}

TokenFunctions loadTokenFunctions(OptionalLookups& lookups) {
  TokenFunctions functions;
  functions.allocateAndInitializeSid = VELONAR_OPTIONAL(AllocateAndInitializeSid).in(lookups);
  functions.equalSid = VELONAR_OPTIONAL(EqualSid).in(lookups);
  functions.getTokenInformation = VELONAR_OPTIONAL(GetTokenInformation).in(lookups);
  functions.openProcessToken = VELONAR_OPTIONAL(OpenProcessToken).in(lookups);
  functions.openThreadToken = VELONAR_OPTIONAL(OpenThreadToken).in(lookups);
  return functions;
}

Handle openCallerToken(const TokenFunctions& functions) {
  // Impersonating threads answer for the user they act as.
  if (functions.openThreadToken) {
    Handle token;
    OutParam opened(token);
    if (opened.adoptIf(functions.openThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, opened)))
      return token;
  }
  return openProcessToken(functions);
}

Handle openProcessToken(const TokenFunctions& functions) {
  Handle token;
  if (!functions.openProcessToken) {
    SetLastError(kNoSuchFunction);
    return token;
  }
  OutParam opened(token);
  opened.adoptIf(functions.openProcessToken(GetCurrentProcess(), TOKEN_QUERY, opened));
  return token;  // empty on failure, its code in GetLastError()
}

bool readTokenSid(const TokenFunctions& functions, HANDLE token, TOKEN_INFORMATION_CLASS kind,
                  TokenSidRecord& record) {
  DWORD size = 0;
  return functions.getTokenInformation(token, kind, &record, sizeof record, &size) != FALSE;
}

Buffer<BYTE> readTokenInformation(const TokenFunctions& functions, HANDLE token,
                                  TOKEN_INFORMATION_CLASS kind, bool* sizeKnown) {
  auto get = functions.getTokenInformation;
  *sizeKnown = false;
  DWORD size = 0;
  if (!get(token, kind, nullptr, 0, &size) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return Buffer<BYTE>();
  *sizeKnown = true;
  Buffer<BYTE> buffer(size);
  if (!buffer) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return buffer;
  }
  if (!get(token, kind, buffer.get(), size, &size)) return Buffer<BYTE>();
  return buffer;
}

bool processIsElevated() {
  const TokenFunctions functions = loadTokenFunctions();
  if (!functions.getTokenInformation) return false;
  const Handle token = openProcessToken(functions);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return token &&
         functions.getTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation,
                                       &size) &&
         elevation.TokenIsElevated != 0;
}

}  // namespace velonar
