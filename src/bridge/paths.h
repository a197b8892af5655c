// Files, folders and registry keys that a caller names, opened as themselves. The installer
// runs elevated and writes where an ordinary user may have been first (a folder below
// C:\ProgramData that the user created): a link planted on the way would lead what it does
// to an object of that user's choosing. A name is checked once, as the handle it opens, and
// every later step works on that handle: looked up again, the name could lead elsewhere by
// then.
#ifndef VELONAR_BRIDGE_PATHS_H
#define VELONAR_BRIDGE_PATHS_H

#include <windows.h>

#include "bridge/owners.h"

namespace velonar {

// The units of a buffer that holds any path: the longest, 32767 units, and its terminator.
constexpr DWORD kPathUnits = 32768;

// The error of a path refused because it is not, or may not be, the object itself (the SDK's
// ERROR_REPARSE_POINT_ENCOUNTERED, which the compilers' headers lack).
constexpr DWORD kPathLeadsElsewhere = 4395;

// What a path must be besides reached as named, for openPathAsItself.
enum PathRule : unsigned {
  kReachedAsNamed = 0,
  // A file that has no other name: through a hard link, what is done to it is done to a file
  // that lives under another name, anywhere on the volume.
  kOnlyName = 1,
  // On a volume of this computer, reached by a drive letter: a file server resolves the links
  // on the way itself, so a final path it reports proves nothing.
  kOnThisComputer = 2,
};

// The file or directory at `path`, opened with `access` as itself: empty when it cannot be
// opened (GetLastError says why), or when it is a symbolic link, a junction or a mount point,
// or is reached through one on any component of its path, or breaks one of `rules`
// (GetLastError is then kPathLeadsElsewhere). Reparse points that keep the object where it is
// named (compressed, deduplicated or cloud files) are the object itself. A path through a
// drive letter that stands for a folder or a share (a mapped drive) is taken as what the
// letter stands for.
FileHandle openPathAsItself(const wchar_t* path, DWORD access, unsigned rules = kReachedAsNamed);

// How openFileInFolder may find the file.
enum class Creation {
  New,            // made by this call; one that is there already fails (ERROR_FILE_EXISTS)
  NewOrExisting,  // made, or the one there opened as it is: never truncated, never replaced
};

// A file opened or made by its name inside the handle of its folder, which was opened as
// itself: the name is never looked up from the root again, so a folder swapped for a link
// after its check still receives the file.
struct FileInFolder {
  FileHandle handle;
  bool made = false;  // made by this call

  explicit operator bool() const { return static_cast<bool>(handle); }
  // Deletes a file that this call made (through its handle) and closes it; a file that was
  // there already is only closed. For a write that failed half-way.
  void discard();
};

// The file `path` with `access`, opened or made in its folder as `creation` says: empty when
// it cannot be had (GetLastError says why), or when its folder leads elsewhere, or the file
// is a link, is reached through one or has another name (kPathLeadsElsewhere). A file this
// call made and then refused is deleted again.
FileInFolder openFileInFolder(const wchar_t* path, DWORD access, Creation creation);

// True when the folder that holds `path` is itself now (openPathAsItself); false, with
// GetLastError set, when it cannot be opened or leads elsewhere. For a name that Windows takes
// to use later, when nothing can be held for it.
bool folderIsItself(const wchar_t* path);

// A registry symbolic link, read on a handle opened with REG_OPTION_OPEN_LINK and
// KEY_QUERY_VALUE: its own "SymbolicLinkValue" is a REG_LINK. A plain key holding such a
// value passes for one, which at worst refuses it.
bool isRegistryLink(HKEY key);

}  // namespace velonar

#endif
