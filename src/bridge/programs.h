// Programs named without a folder, found the way Windows finds them, less the current folder:
// Windows looks there first, and an installer's current folder is often the user's Downloads,
// where a program of the same name may wait. This is the search Windows itself makes with
// NoDefaultCurrentDirectoryInExePath set.
#ifndef VELONAR_BRIDGE_PROGRAMS_H
#define VELONAR_BRIDGE_PROGRAMS_H

#include <windows.h>

#include <cstddef>

#include "bridge/owners.h"

namespace velonar {

enum class ProgramSearch {
  // CreateProcessW's: the caller's program folder, the system folder, the 16-bit system
  // folder, the Windows folder, then PATH; ".exe" is added to a name without an extension.
  Process,
  // The shell's: the folder named for the program (in the current folder's place), the
  // Windows folder, the system folder, PATH, then the program's App Paths registration; a name
  // without an extension is tried with ".com", ".exe", ".bat" and ".cmd".
  Shell,
};

// True for a program name that names no folder (no \, / or :), which Windows would search for.
bool namesNoFolder(const wchar_t* name, size_t length);

// The full path of the program `name` (`length` units, naming no folder) as `search` finds
// it, `namedFolder` first for the shell (none when null or empty). Null when it is nowhere
// there (GetLastError is then ERROR_FILE_NOT_FOUND) or memory ran short.
OwnedWideString findProgram(const wchar_t* name, size_t length, ProgramSearch search,
                            const wchar_t* namedFolder = nullptr);

}  // namespace velonar

#endif
