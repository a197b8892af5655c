// What the shell suites share: the fixture modules, scratch directories, and the child
// program that makes a native's first call of a process.
#ifndef VELONAR_TESTS_SHELL_SHELL_TESTING_H
#define VELONAR_TESTS_SHELL_SHELL_TESTING_H

#include <windows.h>

#include <memory>
#include <string>

#include "common/import_hook.h"
#include "common/short_memory.h"
#include "common/testing.h"

namespace shelltest {

// A module of tests/fixtures/versions.
inline std::wstring fixture(const std::wstring& name) {
  // Builds the path only and checks nothing, so a missing module shows up later, in the call that
  // opens it.
  return velonar::testing::programDirectory() + L"\\fixtures\\versions\\" + name;
}

// True for directories as well as files. Failure to read the attributes for whatever reason counts
// as absent.
inline bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A directory of its own under the temporary directory, removed with its files.
class TempDir {
 public:
  TempDir() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so the unique name is appended without a
    // separator.
    path_ = std::wstring(temp) + velonar::testing::uniqueName(L"velonar_shell");
    // False also when the directory already exists, so a test should check created() before it
    // writes there.
    created_ = CreateDirectoryW(path_.c_str(), nullptr) != 0;
  }
  // Copying is ruled out because two owners would each delete the same directory.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Cleans one level deep: a subdirectory goes only if it is empty, and one that stays also keeps
  // the outer directory in place.
  ~TempDir() {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((path_ + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        // In a do-while loop, continue jumps to the condition, so FindNextFileW still advances
        // past these two entries.
        if (name == L"." || name == L"..") continue;
        std::wstring item = path_ + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveDirectoryW(item.c_str());
        else
          DeleteFileW(item.c_str());
      } while (FindNextFileW(find, &found));
      // The search handle is closed first, since an open one can keep the directory from being
      // removed.
      FindClose(find);
    }
    RemoveDirectoryW(path_.c_str());
  }
  bool created() const { return created_; }
  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
  bool created_ = false;
};

inline bool writeFile(const std::wstring& path, const std::string& bytes) {
  // CREATE_ALWAYS empties an existing file, so old bytes never remain behind shorter new content.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // A short write counts as failure, even where WriteFile itself succeeded.
  return ok && written == bytes.size();
}

inline std::string readFile(const std::wstring& path) {
  std::string bytes;
  // Sharing read and write lets this open a file that another handle still holds for writing, if
  // that handle shares reading.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  // A file that cannot be opened gives the same empty string as an empty file; use exists() to
  // tell them apart.
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  DWORD got = 0;
  // End of file is a successful read of zero bytes. A 5000-byte file arrives as 4096, then 904,
  // then 0, which ends the loop.
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

// Runs build/shell_child.exe with the arguments, in `directory` when given, and collects
// its standard output.
inline velonar::testing::ProcessResult runChild(const std::wstring& arguments,
                                                const std::wstring& directory = L"") {
  const std::wstring program = velonar::testing::programDirectory() + L"\\shell_child.exe";
  // Only the program path is quoted here; the caller must quote arguments that contain spaces.
  return velonar::testing::runProcess(L"\"" + program + L"\" " + arguments, 120000, directory);
}

inline std::string narrow(const std::wstring& text) {
  // The first call only measures. The explicit length leaves the terminator out of the count, so
  // one U+00E9 gives n = 2, and empty text gives n = 0 and an empty result.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

}  // namespace shelltest

#endif
