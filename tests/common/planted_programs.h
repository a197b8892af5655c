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
