// Symbolic links, made the way a hostile local user would plant them: on the file system and
// in the registry. A Windows program sees a Unix symbolic link in the prefix's drive folders
// as a link, and Wine's own CreateSymbolicLinkW reports success without making one, so under
// Wine a file system link is made by the Unix `ln` (a Unix program, which Wine starts without
// a handle to wait on: the link's folder is watched until the link is there). Wine deletes
// through such a link (the target goes, not the link), so a test leaves its links to the end
// of its prefix.
#ifndef VELONAR_TESTS_COMMON_LINKS_H
#define VELONAR_TESTS_COMMON_LINKS_H

#include <windows.h>
#include <sddl.h>

#include <string>

#include "common/testing.h"

namespace velonar::testing {

// Wine's path of a Windows file name on the Unix side; empty outside Wine.
inline std::string unixPathOf(const std::wstring& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* name = unixName ? unixName(path.c_str()) : nullptr;
  if (!name) return "";
  std::string text(name);
  HeapFree(GetProcessHeap(), 0, name);
  return text;
}

inline bool linkPresent(const std::wstring& link) {
  WIN32_FIND_DATAW data;
  HANDLE found = FindFirstFileW(link.c_str(), &data);
  if (found == INVALID_HANDLE_VALUE) return false;
  FindClose(found);
  return true;
}

// Makes `link` (whose folder exists) a symbolic link to `target`, an existing file or folder;
// false when no link could be made. Neither path may hold a space or a quote.
inline bool makeSymbolicLink(const std::wstring& link, const std::wstring& target) {
  const std::string unixLink = unixPathOf(link), unixTarget = unixPathOf(target);
  if (unixLink.empty() || unixTarget.empty()) {
    const DWORD kind = (GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_DIRECTORY)
                           ? SYMBOLIC_LINK_FLAG_DIRECTORY
                           : 0;
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), kind) && linkPresent(link);
  }
  const std::wstring folder = link.substr(0, link.find_last_of(L'\\'));
  HANDLE change = FindFirstChangeNotificationW(
      folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME);
  if (change == INVALID_HANDLE_VALUE) return false;
  std::wstring command = L"/bin/ln -s " + std::wstring(unixTarget.begin(), unixTarget.end()) +
                         L" " + std::wstring(unixLink.begin(), unixLink.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  bool made = CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &info);
  if (info.hThread) CloseHandle(info.hThread);
  if (info.hProcess) CloseHandle(info.hProcess);
  while (made && !linkPresent(link))
    made =
        WaitForSingleObject(change, 10000) == WAIT_OBJECT_0 && FindNextChangeNotification(change);
  FindCloseChangeNotification(change);
  return made && linkPresent(link);
}

// The folders and links a hostile user would have made first, in a folder of their own below
// the temporary folder:
//   vendor\data -> target (the object is a link), mid -> real (a link on the way to mid\sub),
//   vendor\file -> target\file.txt (a file link); real\sub is plain. Left to the prefix's end.
struct PlantedLinks {
  std::wstring root;
  bool made = false;
  PlantedLinks() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root = std::wstring(temp) + uniqueName(L"velonar_planted");
    for (const wchar_t* folder : {L"", L"\\vendor", L"\\target", L"\\real", L"\\real\\sub"})
      if (!CreateDirectoryW((root + folder).c_str(), nullptr)) return;
    HANDLE h = CreateFileW((root + L"\\target\\file.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    const bool filled = WriteFile(h, kTargetText, sizeof kTargetText - 1, &written, nullptr);
    CloseHandle(h);
    if (!filled) return;
    made = makeSymbolicLink(root + L"\\vendor\\data", root + L"\\target") &&
           makeSymbolicLink(root + L"\\mid", root + L"\\real") &&
           makeSymbolicLink(root + L"\\vendor\\file", root + L"\\target\\file.txt");
  }
  static constexpr char kTargetText[] = "the target's own bytes";
  std::wstring operator/(const wchar_t* relative) const { return root + L"\\" + relative; }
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

// Makes `path` a registry symbolic link to `target`, a native registry name.
inline LONG createRegistryLink(HKEY root, const std::wstring& path, const std::wstring& target) {
  HKEY link;
  LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                            KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, &link, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // No terminator: the data's length is the name's.
  rc = RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK,
                      reinterpret_cast<const BYTE*>(target.c_str()),
                      static_cast<DWORD>(target.size() * sizeof(wchar_t)));
  RegCloseKey(link);
  return rc;
}

inline bool registryLinkPresent(HKEY root, const std::wstring& path) {
  HKEY link;
  LONG rc = RegOpenKeyExW(root, path.c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE, &link);
  if (rc == ERROR_SUCCESS) RegCloseKey(link);
  return rc == ERROR_SUCCESS;
}

// Deletes a link as a link however the test ends: removed by name, a fixture would follow it
// and leave the link itself behind.
struct RegistryLinkRemoved {
  HKEY root;
  std::wstring path;
  ~RegistryLinkRemoved() {
    using DeleteKey = LONG(NTAPI*)(HANDLE);
    auto deleteKey = reinterpret_cast<DeleteKey>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    HKEY link;
    if (RegOpenKeyExW(root, path.c_str(), REG_OPTION_OPEN_LINK, DELETE, &link) != ERROR_SUCCESS)
      return;
    deleteKey(link);
    RegCloseKey(link);
  }
};

}  // namespace velonar::testing

#endif
