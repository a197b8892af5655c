// Symbolic links, planted the way a hostile local user would: on the file system and in the
// registry.
#ifndef VELONAR_TESTS_COMMON_LINKS_H
#define VELONAR_TESTS_COMMON_LINKS_H

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cwchar>
#include <string>
#include <vector>

#include "common/run_time_lookups.h"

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

// A folder and a link to another folder swapped under one name over and over while this
// lives, from the Unix side (tests/fixtures/links/swap-links), below a fresh temporary
// folder: `folder` is in turn the folder itself and a link to `elsewhere`. The constructor
// returns once the swaps run (check running()); the destructor stops them, with the folder
// back under its name, and removes everything. Needs Wine, which starts Unix programs.
class SwappedFolder {
 public:
  SwappedFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + uniqueName(L"velonar_swap");
    folder = root_ + L"\\swapped";
    elsewhere = root_ + L"\\elsewhere";
    const std::wstring control = root_ + L"\\control";
    if (!CreateDirectoryW(root_.c_str(), nullptr) || !CreateDirectoryW(control.c_str(), nullptr))
      return;
    const std::string script = std::string(VELONAR_TESTS_DIR) + "/fixtures/links/swap-links";
    std::wstring line = L"Z:\\bin\\sh -c \"exec /usr/bin/python3 '";
    for (char c : script + "' '" + unixName(root_) + "'") line += static_cast<wchar_t>(c);
    line += L"\"";
    STARTUPINFOW si{sizeof(si)};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
      return;
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);  // Wine gives no handle for a Unix process
    started_ = true;
    running_ = awaitMark(control, true);
  }
  ~SwappedFolder() {
    stop();
    const std::wstring control = root_ + L"\\control";
    for (const std::wstring& dir : {folder, elsewhere}) {
      for (const std::wstring& file : filesIn(dir)) DeleteFileW((dir + L"\\" + file).c_str());
      RemoveDirectoryW(dir.c_str());
    }
    DeleteFileW((control + L"\\stop").c_str());
    RemoveDirectoryW(control.c_str());
    RemoveDirectoryW(root_.c_str());
  }
  SwappedFolder(const SwappedFolder&) = delete;
  SwappedFolder& operator=(const SwappedFolder&) = delete;

  bool running() const { return running_; }

  // Ends the swaps, leaving the folder under its name; true once they have ended.
  bool stop() {
    if (!started_) return !running_;
    started_ = false;
    const std::wstring control = root_ + L"\\control";
    HANDLE stop = CreateFileW((control + L"\\stop").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              0, nullptr);
    if (stop != INVALID_HANDLE_VALUE) CloseHandle(stop);
    running_ = !awaitMark(control, false);
    return !running_;
  }

  // The names in a folder (not . and ..).
  static std::vector<std::wstring> filesIn(const std::wstring& dir) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
  }

  std::wstring folder, elsewhere;

 private:
  static std::string unixName(const std::wstring& path) {
    using UnixFileName = char*(CDECL*)(LPCWSTR);
    auto toUnix = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = toUnix ? toUnix(path.c_str()) : nullptr;
    std::string s = name ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return s;
  }
  // Waits (a minute at most) for the swapper's running mark to be there, or gone.
  static bool awaitMark(const std::wstring& control, bool present) {
    const std::wstring mark = control + L"\\running";
    auto there = [&] { return GetFileAttributesW(mark.c_str()) != INVALID_FILE_ATTRIBUTES; };
    HANDLE change =
        FindFirstChangeNotificationW(control.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (there() != present && GetTickCount64() < deadline && change != INVALID_HANDLE_VALUE &&
           WaitForSingleObject(change, static_cast<DWORD>(deadline - GetTickCount64())) ==
               WAIT_OBJECT_0)
      FindNextChangeNotification(change);
    if (change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change);
    return there() == present;
  }

  std::wstring root_;
  bool started_ = false, running_ = false;
};

// While installed, the library finds every path on drive C: reached through the share
// \\fileserver\share, as Windows reports the final path of what it opens on a mapped
// drive: the final path of a handle (GetFinalPathNameByHandleW, found at run time) names the
// share in place of C:. Needs a RunTimeLookups alive.
struct MappedDriveC {
  static void install() {
    RunTimeLookups::redirect("GetFinalPathNameByHandleW", &finalPath, &real);
  }

 private:
  static DWORD WINAPI finalPath(HANDLE file, LPWSTR into, DWORD units, DWORD flags) {
    std::vector<wchar_t> path(32768);
    const DWORD n = real(file, path.data(), 32768, flags);
    if (n == 0 || n >= 32768) return n;
    std::wstring p(path.data(), n);
    if (p.size() >= 6 && _wcsnicmp(p.c_str(), L"\\\\?\\C:", 6) == 0)
      p = L"\\\\?\\UNC\\fileserver\\share" + p.substr(6);
    if (p.size() + 1 > units) return static_cast<DWORD>(p.size() + 1);
    wmemcpy(into, p.c_str(), p.size() + 1);
    return static_cast<DWORD>(p.size());
  }
  static inline decltype(&::GetFinalPathNameByHandleW) real;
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
// Who made a link, as its key's owner tells: a user (at medium integrity, say, racing an
// elevated installer), whose key belongs to that user, or the system, whose keys belong to
// Administrators or LocalSystem. (Wine gives every key Administrators as its owner.)
enum class LinkMaker { User, System };

// Makes `path` a registry symbolic link to `target`, a native registry name, owned as `maker`
// would own it.
inline LONG createRegistryLink(HKEY root, const std::wstring& path, const std::wstring& target,
                               REGSAM view = 0, LinkMaker maker = LinkMaker::User) {
  HKEY link;
  LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                            KEY_ALL_ACCESS | KEY_CREATE_LINK | WRITE_OWNER | view, nullptr, &link,
                            nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // No terminator: the data's length is the name's.
  rc = RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK,
                      reinterpret_cast<const BYTE*>(target.c_str()),
                      static_cast<DWORD>(target.size() * sizeof(wchar_t)));
  alignas(TOKEN_USER) BYTE user[256];
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof administrators;
  HANDLE token;
  if (rc == ERROR_SUCCESS && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    const BOOL known = GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
                       CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators,
                                          &(size = sizeof administrators));
    CloseHandle(token);
    PSID owner = maker == LinkMaker::User ? reinterpret_cast<TOKEN_USER*>(user)->User.Sid
                                          : static_cast<PSID>(administrators);
    rc = known
             ? static_cast<LONG>(SetSecurityInfo(link, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION,
                                                 owner, nullptr, nullptr, nullptr))
             : static_cast<LONG>(GetLastError());
  }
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
