// Symbolic links, planted the way a hostile local user would: on the file system and in the
// registry.
#ifndef VELONAR_TESTS_COMMON_LINKS_H
#define VELONAR_TESTS_COMMON_LINKS_H

#include <windows.h>
#include <sddl.h>

#include <string>

namespace velonar::testing {

// The folders and links a hostile user would have made first, planted by the CTest fixture
// planted_links (tests/fixtures/links/make-links) in C:\velonar-links\<bitness>, as Unix
// symbolic links in the prefix's drive folder, which Windows programs see as links (Wine's own
// CreateSymbolicLinkW reports success and makes none):
//   vendor\data -> target (the object is a link), mid -> real (a link on the way to mid\sub),
//   vendor\file -> target\file.txt (a file link); real\sub is plain. Wine deletes through
// such links, so nothing here is deleted.
struct PlantedLinks {
  static constexpr char kTargetText[] = "the target's own bytes";
#ifdef _WIN64
  std::wstring root = L"C:\\velonar-links\\x64";
#else
  std::wstring root = L"C:\\velonar-links\\x86";
#endif
  // True when the fixture has planted the links.
  bool made() const {
    WIN32_FIND_DATAW data;
    for (const wchar_t* link : {L"\\vendor\\data", L"\\mid", L"\\vendor\\file"}) {
      HANDLE found = FindFirstFileW((root + link).c_str(), &data);
      if (found == INVALID_HANDLE_VALUE) return false;
      FindClose(found);
    }
    return true;
  }
  std::wstring operator/(const wchar_t* relative) const {
    return root + L"\\" + relative;
  }
};

// ---- registry links ----

// The native name of HKEY_CURRENT_USER, by which a link names a target below it.
inline std::wstring currentUserNativePath() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  alignas(TOKEN_USER) BYTE user[256];
  DWORD size = 0;
  const BOOL known = GetTokenInformation(token, TokenUser, user, sizeof(user), &size);
  CloseHandle(token);
  wchar_t* sid = nullptr;
  if (!known || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid))
    return L"";
  std::wstring path = L"\\Registry\\User\\" + std::wstring(sid);
  LocalFree(sid);
  return path;
}

// Makes `path` (in `view`) a registry symbolic link to `target`, a native registry name.
inline LONG createRegistryLink(HKEY root, const std::wstring& path, const std::wstring& target,
                               REGSAM view = 0) {
  HKEY link;
  LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                            KEY_ALL_ACCESS | KEY_CREATE_LINK | view, nullptr, &link, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // No terminator: the data's length is the name's.
  rc = RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK,
                      reinterpret_cast<const BYTE*>(target.c_str()),
                      static_cast<DWORD>(target.size() * sizeof(wchar_t)));
  RegCloseKey(link);
  return rc;
}

inline bool registryLinkPresent(HKEY root, const std::wstring& path, REGSAM view = 0) {
  HKEY link;
  LONG rc = RegOpenKeyExW(root, path.c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE | view, &link);
  if (rc == ERROR_SUCCESS) RegCloseKey(link);
  return rc == ERROR_SUCCESS;
}

// Deletes a link as a link however the test ends: removed by name, a fixture would follow it
// and leave the link itself behind.
struct RegistryLinkRemoved {
  HKEY root;
  std::wstring path;
  REGSAM view = 0;
  ~RegistryLinkRemoved() {
    using DeleteKey = LONG(NTAPI*)(HANDLE);
    auto deleteKey = reinterpret_cast<DeleteKey>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    HKEY link;
    if (RegOpenKeyExW(root, path.c_str(), REG_OPTION_OPEN_LINK, DELETE | view, &link) !=
        ERROR_SUCCESS)
      return;
    deleteKey(link);
    RegCloseKey(link);
  }
};

}  // namespace velonar::testing

#endif
