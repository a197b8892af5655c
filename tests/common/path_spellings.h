// Other spellings of a path that name the same object: Windows compares names without regard
// to case, and a caller may write a drive letter in lower case or a folder by its short name.
// Each must be taken as the object itself, whichever spelling the disk has.
#ifndef VELONAR_TESTS_COMMON_PATH_SPELLINGS_H
#define VELONAR_TESTS_COMMON_PATH_SPELLINGS_H

#include <windows.h>

#include <cwctype>
#include <string>
#include <vector>

namespace velonar::testing {

struct PathSpelling {
  const char* how;
  std::wstring path;
};

// `path` (a full path with a drive letter, as the disk spells it) written otherwise: every
// letter in the other case; the drive letter alone in lower case; its short name, when the
// platform gives one that differs. The short name of a path that does not exist yet is that
// of its folder, with the last component as it is.
inline std::vector<PathSpelling> otherSpellings(const std::wstring& path) {
  std::vector<PathSpelling> spellings;
  std::wstring swapped = path;
  for (wchar_t& c : swapped)
    c = std::iswupper(c) ? static_cast<wchar_t>(std::towlower(c))
                         : static_cast<wchar_t>(std::towupper(c));
  spellings.push_back({"every letter in the other case", swapped});
  std::wstring lowerDrive = path;
  lowerDrive[0] = static_cast<wchar_t>(std::towlower(lowerDrive[0]));
  spellings.push_back({"the drive letter in lower case", lowerDrive});
  const bool exists = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  const size_t slash = path.find_last_of(L'\\');
  const std::wstring named = exists ? path : path.substr(0, slash);
  wchar_t shortName[MAX_PATH * 4];
  const DWORD n = GetShortPathNameW(named.c_str(), shortName, MAX_PATH * 4);
  if (n > 0 && n < MAX_PATH * 4) {
    const std::wstring shortPath = std::wstring(shortName, n) + (exists ? L"" : path.substr(slash));
    if (shortPath != path) spellings.push_back({"its short name", shortPath});
  }
  return spellings;
}

}  // namespace velonar::testing

#endif
