// Files, folders and registry keys that a caller names, opened as themselves. The installer
// runs elevated and writes where an ordinary user may have been first (a folder below
// C:\ProgramData that the user created): a link planted on the way would lead what it does
// to an object of that user's choosing.
#ifndef VELONAR_BRIDGE_PATHS_H
#define VELONAR_BRIDGE_PATHS_H

#include <windows.h>

#include "bridge/owners.h"

namespace velonar {

// The units of a buffer that holds any path: the longest, 32767 units, and its terminator.
constexpr DWORD kPathUnits = 32768;

// The error of a path refused because it leads elsewhere (the SDK's
// ERROR_REPARSE_POINT_ENCOUNTERED, which the compilers' headers lack).
constexpr DWORD kPathLeadsElsewhere = 4395;

// The file or directory at `path`, opened with `access` as itself: empty when it cannot be
// opened (GetLastError says why), or when it is a symbolic link, a junction or a mount point,
// or is reached through one on any component of its path (GetLastError is then
// kPathLeadsElsewhere). Reparse points that keep the object where it is named (compressed,
// deduplicated or cloud files) are the object itself.
FileHandle openPathAsItself(const wchar_t* path, DWORD access);

// True when a file may be written by its name `path` without being led elsewhere: what is
// there now is itself (openPathAsItself), or nothing is there and its folder is itself.
bool writableAsItself(const wchar_t* path);

// A registry symbolic link, read on a handle opened with REG_OPTION_OPEN_LINK and
// KEY_QUERY_VALUE: its own "SymbolicLinkValue" is a REG_LINK. A plain key holding such a
// value passes for one, which at worst refuses it.
bool isRegistryLink(HKEY key);

}  // namespace velonar

#endif
