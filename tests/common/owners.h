// The library's owners, for tests that hold handles of their own: an assertion that fails
// returns from the test at once, and what the test held is closed all the same.
#ifndef VELONAR_TESTS_COMMON_OWNERS_H
#define VELONAR_TESTS_COMMON_OWNERS_H

#include <windows.h>

#include <string>

#include "../../src/bridge/owners.h"

namespace velonar::testing {

// A key opened below `root`, held by `key` when the open succeeded; the open's code.
inline LONG openOwnedKey(HKEY root, const std::wstring& path, REGSAM access, RegKey& key) {
  OutParam opened(key);
  return opened.adoptUnlessError(RegOpenKeyExW(root, path.c_str(), 0, access, opened));
}

// The same, made first when it is missing, with every access.
inline LONG createOwnedKey(HKEY root, const std::wstring& path, RegKey& key) {
  OutParam created(key);
  return created.adoptUnlessError(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                  nullptr, created, nullptr));
}

}  // namespace velonar::testing

#endif
