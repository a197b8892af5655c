// Programs planted where an installer's search for a program named without a folder would
// once have found them: the current folder (an installer's is often the user's Downloads),
// made the process's current folder while this lives; and one program in a folder put at the
// front of PATH. The copies are of the test program, and are never run: the tests answer the
// start themselves.
#ifndef VELONAR_TESTS_COMMON_PLANTED_PROGRAMS_H
#define VELONAR_TESTS_COMMON_PLANTED_PROGRAMS_H

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/run_time_lookups.h"
#include "common/testing.h"

namespace velonar::testing {

class PlantedPrograms {
 public:
  // `names` are planted in the current folder; `onPath` goes to the PATH folder.
  PlantedPrograms(std::initializer_list<std::wstring> names, const std::wstring& onPath) {
    wchar_t temp[MAX_PATH], self[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    if (!GetModuleFileNameW(nullptr, self, MAX_PATH)) return;
    current = std::wstring(temp) + uniqueName(L"velonar_current");
    pathFolder = std::wstring(temp) + uniqueName(L"velonar_path");
    if (!CreateDirectoryW(current.c_str(), nullptr) ||
        !CreateDirectoryW(pathFolder.c_str(), nullptr))
      return;
    for (const std::wstring& name : names) {
      files_.push_back(current + L"\\" + name);
      if (!CopyFileW(self, files_.back().c_str(), TRUE)) return;
    }
    files_.push_back(pathFolder + L"\\" + onPath);
    if (!CopyFileW(self, files_.back().c_str(), TRUE)) return;
    wchar_t previous[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, previous);
    if (n == 0 || n >= MAX_PATH) return;
    previousDirectory_ = previous;
    const DWORD pathUnits = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::vector<wchar_t> path(pathUnits + 1, L'\0');
    if (pathUnits) GetEnvironmentVariableW(L"PATH", path.data(), pathUnits);
    previousPath_ = path.data();
    ready_ = SetEnvironmentVariableW(L"PATH", (pathFolder + L";" + previousPath_).c_str()) &&
             SetCurrentDirectoryW(current.c_str());
  }
  ~PlantedPrograms() {
    if (!previousDirectory_.empty()) {
      SetCurrentDirectoryW(previousDirectory_.c_str());
      SetEnvironmentVariableW(L"PATH", previousPath_.c_str());
    }
    for (const std::wstring& file : files_) DeleteFileW(file.c_str());
    RemoveDirectoryW(pathFolder.c_str());
    RemoveDirectoryW(current.c_str());
  }
  PlantedPrograms(const PlantedPrograms&) = delete;
  PlantedPrograms& operator=(const PlantedPrograms&) = delete;

  bool ready() const { return ready_; }

  std::wstring current, pathFolder;

 private:
  std::vector<std::wstring> files_;
  std::wstring previousDirectory_, previousPath_;
  bool ready_ = false;
};

// While it lives, the library's question whether the process runs elevated (TokenElevation
// of GetTokenInformation, found at run time) has the answer `elevated`; every other question
// goes to the platform. (Under Wine every process runs elevated.) Holds the process's one
// RunTimeLookups.
class ElevationAnswered {
 public:
  explicit ElevationAnswered(bool elevated) {
    answer() = elevated;
    RunTimeLookups::redirect("GetTokenInformation", &information, &real());
  }
  bool installed() const { return lookups_.installed(); }

 private:
  static bool& answer() {
    static bool elevated = false;
    return elevated;
  }
  static decltype(&::GetTokenInformation)& real() {
    static decltype(&::GetTokenInformation) f = nullptr;
    return f;
  }
  static BOOL WINAPI information(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID into,
                                 DWORD bytes, PDWORD size) {
    if (kind != TokenElevation || !into || bytes < sizeof(TOKEN_ELEVATION))
      return real()(token, kind, into, bytes, size);
    static_cast<TOKEN_ELEVATION*>(into)->TokenIsElevated = answer();
    if (size) *size = sizeof(TOKEN_ELEVATION);
    return TRUE;
  }
  RunTimeLookups lookups_;
};

// Adds a folder to the end of the machine's own PATH (the system environment's setting) while
// it lives.
class MachinePathEntry {
 public:
  explicit MachinePathEntry(const std::wstring& folder) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironment, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS)
      return;
    std::vector<wchar_t> value(32768, L'\0');
    DWORD bytes = static_cast<DWORD>((value.size() - 1) * sizeof(wchar_t));
    if (RegQueryValueExW(key, L"Path", nullptr, &type_, reinterpret_cast<BYTE*>(value.data()),
                         &bytes) == ERROR_SUCCESS) {
      previous_ = value.data();
      const std::wstring added = previous_ + L";" + folder;
      added_ =
          RegSetValueExW(key, L"Path", 0, type_, reinterpret_cast<const BYTE*>(added.c_str()),
                         static_cast<DWORD>((added.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
  }
  ~MachinePathEntry() {
    if (!added_) return;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironment, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
      return;
    RegSetValueExW(key, L"Path", 0, type_, reinterpret_cast<const BYTE*>(previous_.c_str()),
                   static_cast<DWORD>((previous_.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  MachinePathEntry(const MachinePathEntry&) = delete;
  MachinePathEntry& operator=(const MachinePathEntry&) = delete;
  bool added() const { return added_; }

 private:
  static constexpr const wchar_t* kEnvironment =
      L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
  std::wstring previous_;
  DWORD type_ = REG_NONE;
  bool added_ = false;
};

// The system folder and the Windows folder, as the process is told them.
inline std::wstring systemFolder() {
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, n < MAX_PATH ? n : 0);
}
inline std::wstring windowsFolder() {
  wchar_t folder[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, n < MAX_PATH ? n : 0);
}

}  // namespace velonar::testing

#endif
