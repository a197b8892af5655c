// Operations the shell natives share across classes.
#ifndef VELONAR_SHELL_SHELL_H
#define VELONAR_SHELL_SHELL_H

namespace velonar {

// Result codes of comparing two files' version resources.
enum FileVersionOrder : int {
  kVersionsEqual = 0,
  kFirstNewer = 1,
  kFirstOlder = 2,
  kVersionUnreadable = 3,
};

// Compares the file versions (major, minor, build, revision) of two files. The second file
// is not opened when the first has no readable version. A null path, or one longer than
// 32767 units, counts as unreadable.
int compareFileVersions(const wchar_t* first, const wchar_t* second);

}  // namespace velonar

#endif
