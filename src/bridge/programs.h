// The program a name or a command line starts, found and named by the library so that
// Windows never guesses. Windows looks for a program named without a folder in the current
// folder first (an installer's is often the user's Downloads, where a program of the same
// name may wait), takes a relative name from the current folder, and tries each prefix of an
// unquoted command line that ends at a blank ("C:\ProgramData\My App\tool.exe" runs
// C:\ProgramData\My.exe when there is one). Here a program named without a folder is searched
// for as Windows itself does with NoDefaultCurrentDirectoryInExePath set, a relative name with
// a folder is refused, and an unquoted program part is the one prefix that names a program.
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
// Either search skips PATH entries that are empty or relative (they would name folders of the
// current one). In an elevated process it takes PATH and App Paths from the machine's
// settings only: the user's own part of either is the user's to change, at medium integrity.

// The error that refuses a program name which does not say which file it is: a relative name
// with a folder, or an unquoted command line whose prefixes ending at blanks name more than
// one program (ERROR_BAD_PATHNAME). A program found nowhere gives ERROR_FILE_NOT_FOUND.
constexpr DWORD kProgramNameUnclear = ERROR_BAD_PATHNAME;

// True for a program name that names no folder (no \, / or :), which Windows would search for.
bool namesNoFolder(const wchar_t* name, size_t length);

// The full path of the program `name` (`length` units, naming no folder) as `search` finds
// it, `namedFolder` first for the shell (none when null or empty). Null when it is nowhere
// there (GetLastError is then ERROR_FILE_NOT_FOUND) or memory ran short.
OwnedWideString findProgram(const wchar_t* name, size_t length, ProgramSearch search,
                            const wchar_t* namedFolder = nullptr);

// The full path of the program that the command line `line` starts (CreateProcessW's
// reading of it, less its guesses): the quoted first part, or the one prefix of an unquoted
// line that ends at a blank (or is the whole line) and names a program, ".exe" added to a
// name without an extension, a name without a folder searched for. Null when there is none
// (GetLastError: ERROR_FILE_NOT_FOUND, kProgramNameUnclear, or ERROR_NOT_ENOUGH_MEMORY).
OwnedWideString programOfCommandLine(const wchar_t* line);

// An application name for CreateProcessW: true for a full path, which stays as it is
// (`found` null), and for a name without a folder that the search finds (`found` its full
// path); false for a relative name with a folder (kProgramNameUnclear) and a name found
// nowhere.
bool resolveApplicationName(const wchar_t* name, OwnedWideString& found);

// A service's binary path as the service manager will read it, its program part quoted where
// that part is unquoted and holds blanks: the one prefix ending at a blank that names an
// existing program. False when no prefix names one (ERROR_FILE_NOT_FOUND) or more than one
// does (kProgramNameUnclear); `quoted` is then null, as it is when the path stays as it was.
bool quoteServiceProgram(const wchar_t* line, OwnedWideString& quoted);

// The file for the shell to start: a full path as it is, a name without a folder found by
// the shell's search with `directory` first, a relative name refused (null, with
// kProgramNameUnclear or ERROR_FILE_NOT_FOUND); quoted when it holds blanks, so that the
// shell reads it whole.
OwnedWideString programForShell(const wchar_t* file, const wchar_t* directory);

}  // namespace velonar

#endif
