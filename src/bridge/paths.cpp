#include "bridge/paths.h"

#include <winternl.h>

#include <cwchar>

#include "bridge/bridge.h"

namespace velonar {

namespace {

// What tells where an open handle leads; Windows before Vista has none of them.
struct HandlePathFunctions {
  decltype(&::GetFinalPathNameByHandleW) finalPath = nullptr;
  decltype(&::GetFileInformationByHandleEx) information = nullptr;
  decltype(&::CompareStringOrdinal) compare = nullptr;
  explicit operator bool() const { return finalPath && information && compare; }
};

HandlePathFunctions handlePathFunctions() {
  OptionalLookups lookups;
  HandlePathFunctions functions;
  functions.finalPath = VELONAR_OPTIONAL(GetFinalPathNameByHandleW).in(lookups);
  functions.information = VELONAR_OPTIONAL(GetFileInformationByHandleEx).in(lookups);
  functions.compare = VELONAR_OPTIONAL(CompareStringOrdinal).in(lookups);
  return functions;
}

// ntdll's listing of a folder by its handle, which the SDK headers do not declare.
using NtQueryDirectoryFileFunction = NTSTATUS(NTAPI*)(HANDLE folder, HANDLE event, void* apc,
                                                      void* apcContext, IO_STATUS_BLOCK* io,
                                                      void* entries, ULONG bytes,
                                                      FILE_INFORMATION_CLASS kind, BOOLEAN single,
                                                      UNICODE_STRING* name, BOOLEAN restart);

// The native calls that open a file by its name inside a folder's handle, list a folder by
// its handle and delete a file through its own; none is missing from any Windows NT.
struct NativeFileFunctions {
  decltype(&::NtCreateFile) create = VELONAR_OPTIONAL(NtCreateFile).find();
  NtQueryDirectoryFileFunction list =
      VELONAR_OPTIONAL_TYPED(NtQueryDirectoryFileFunction, NtQueryDirectoryFile).find();
  decltype(&::NtSetInformationFile) setInformation = VELONAR_OPTIONAL(NtSetInformationFile).find();
  decltype(&::RtlNtStatusToDosError) toError = VELONAR_OPTIONAL(RtlNtStatusToDosError).find();
  explicit operator bool() const { return create && list && setInformation && toError; }
};

constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034L);  // OBJECT_NAME_NOT_FOUND

bool startsWith(const wchar_t* text, const wchar_t* prefix) {
  return wcsncmp(text, prefix, wcslen(prefix)) == 0;
}

// A full path as it compares: without a \\?\ or \\.\ prefix (\\?\UNC\server\share becomes
// \\server\share, rewritten in place) and without trailing backslashes.
struct ComparablePath {
  const wchar_t* text;
  int length;
};
ComparablePath comparable(wchar_t* path) {
  if (startsWith(path, L"\\\\?\\UNC\\")) {
    path += 6;
    path[0] = L'\\';
  } else if (startsWith(path, L"\\\\?\\") || startsWith(path, L"\\\\.\\")) {
    path += 4;
  }
  size_t length = wcslen(path);
  while (length > 0 && path[length - 1] == L'\\') --length;
  return {path, static_cast<int>(length)};
}

bool equalPaths(ComparablePath a, ComparablePath b, const HandlePathFunctions& f) {
  return f.compare(a.text, a.length, b.text, b.length, TRUE) == CSTR_EQUAL;
}

// The backslash that ends the root of a full path: that of X:\ or of \\server\share\, either
// perhaps behind \\?\ (\\?\UNC\server\share\). Null when there is none.
const wchar_t* rootEnd(const wchar_t* full) {
  bool unc = false;
  if (startsWith(full, L"\\\\?\\UNC\\")) {
    full += 8;
    unc = true;
  } else if (startsWith(full, L"\\\\?\\") || startsWith(full, L"\\\\.\\")) {
    full += 4;
  } else if (startsWith(full, L"\\\\")) {
    full += 2;
    unc = true;
  }
  const wchar_t* end = wcschr(full, L'\\');
  return unc && end ? wcschr(end + 1, L'\\') : end;
}

// The units of a comparable path's root (X: or \\server\share).
int rootUnits(ComparablePath path) {
  const wchar_t* end = rootEnd(path.text);
  int units = 0;
  while (units < path.length && path.text + units != end) ++units;
  return units;
}

// True for a full path that a file server resolves: \\server\share\..., \\?\UNC\... and
// \\.\UNC\..., and any other device path that is no drive letter's.
bool namesAShare(const wchar_t* full) {
  if (!startsWith(full, L"\\\\")) return false;
  if (!startsWith(full, L"\\\\?\\") && !startsWith(full, L"\\\\.\\")) return true;
  const wchar_t letter = full[4];
  return !(((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z')) &&
           full[5] == L':');
}

// A path asked for and the final path of the object it opened, as they compare; once they
// match, `standsFor` is the units at the start of `reached` that the root of `asked` stands
// for (its own root, or the share or folder that its drive letter stands for).
struct PathMatch {
  Buffer<wchar_t> askedText = Buffer<wchar_t>::uninitialised(kPathUnits);
  Buffer<wchar_t> reachedText = Buffer<wchar_t>::uninitialised(kPathUnits);
  ComparablePath asked{L"", 0}, reached{L"", 0};
  int standsFor = 0;
};

// True when `asked` names a file below the system folder that a 32-bit process on 64-bit
// Windows reaches, by WOW64's redirection, as `reached` below the SysWOW64 folder. (Its
// exempt subfolders are reached as named.)
bool redirectedTo(ComparablePath asked, ComparablePath reached, const HandlePathFunctions& f) {
#ifdef _WIN64
  (void)asked, (void)reached, (void)f;
  return false;
#else
  const auto wow64Folder = VELONAR_OPTIONAL(GetSystemWow64DirectoryW).find();
  wchar_t system[MAX_PATH], wow64[MAX_PATH];
  const UINT s = GetSystemDirectoryW(system, MAX_PATH);
  const UINT w = wow64Folder ? wow64Folder(wow64, MAX_PATH) : 0;
  if (s == 0 || s >= MAX_PATH || w == 0 || w >= MAX_PATH) return false;
  const int n = static_cast<int>(s);
  if (asked.length < n || (asked.length > n && asked.text[n] != L'\\') ||
      f.compare(asked.text, n, system, n, TRUE) != CSTR_EQUAL)
    return false;
  const int m = static_cast<int>(w);
  return reached.length - m == asked.length - n &&
         f.compare(reached.text, m, wow64, m, TRUE) == CSTR_EQUAL &&
         f.compare(reached.text + m, reached.length - m, asked.text + n, asked.length - n, TRUE) ==
             CSTR_EQUAL;
#endif
}

// The units of `reached` that the drive letter of `asked` stands for, when it stands for
// something else than its own volume (a share of a mapped drive, the folder of a
// substituted one) and `reached` is that something with the rest of `asked`; else 0. The
// letter is compared by what it stands for, which is what its root's final path says.
int reachedThroughItsDriveLetter(ComparablePath asked, ComparablePath reached,
                                 const HandlePathFunctions& f) {
  if (asked.length < 2 || asked.text[1] != L':') return 0;
  const wchar_t root[] = {asked.text[0], L':', L'\\', L'\0'};
  FileHandle handle(CreateFileW(root, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  Buffer<wchar_t> meaning = Buffer<wchar_t>::uninitialised(kPathUnits);
  if (!handle || !meaning) return 0;
  const DWORD n =
      f.finalPath(handle.get(), meaning.get(), kPathUnits, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= kPathUnits) return 0;
  const ComparablePath letter = comparable(meaning.get());
  const ComparablePath rest{asked.text + 2, asked.length - 2};
  const bool matches = reached.length == letter.length + rest.length &&
                       equalPaths({reached.text, letter.length}, letter, f) &&
                       equalPaths({reached.text + letter.length, rest.length}, rest, f);
  return matches ? letter.length : 0;
}

// True when the handle's own final path is `full` (GetFullPathNameW's), so that no component
// on the way was a link, and the object itself is no link either; under kOnThisComputer, and
// when that path is on this computer. `match` keeps both paths.
bool reachedAsNamed(HANDLE object, const wchar_t* full, unsigned rules,
                    const HandlePathFunctions& functions, PathMatch& match) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!functions.information(object, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      IsReparseTagNameSurrogate(tag.ReparseTag))
    return false;
  if (!match.reachedText || !match.askedText) return false;
  const DWORD n = functions.finalPath(object, match.reachedText.get(), kPathUnits,
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= kPathUnits) return false;
  const ComparablePath b = match.reached = comparable(match.reachedText.get());
  if ((rules & kOnThisComputer) && namesAShare(b.text)) return false;
  // Short names are compared as the long names the final path spells.
  const DWORD longUnits = GetLongPathNameW(full, match.askedText.get(), kPathUnits);
  if (longUnits == 0 || longUnits >= kPathUnits) wcscpy(match.askedText.get(), full);
  const ComparablePath a = match.asked = comparable(match.askedText.get());
  if (equalPaths(a, b, functions) || redirectedTo(a, b, functions)) {
    match.standsFor = rootUnits(b);
    return true;
  }
  match.standsFor = reachedThroughItsDriveLetter(a, b, functions);
  return match.standsFor > 0;
}

// One step of a walk: the entry `name` (`units` long, one component) of the folder `parent`,
// a handle never listed before (its first listing fixes its name filter). As the folder lists
// it, the entry must be no link; opened by that name inside `parent`, the object must be the
// entry listed (the same file id), so that a link swapped in between leads nowhere. Empty
// when it is not so.
FileHandle stepInto(const NativeFileFunctions& f, HANDLE parent, const wchar_t* name, int units,
                    bool folder) {
  if (wcscspn(name, L"*?<>\"") < static_cast<size_t>(units)) return FileHandle();
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name);
  text.Length = text.MaximumLength = static_cast<USHORT>(units * sizeof(wchar_t));
  alignas(LARGE_INTEGER) BYTE entry[4096];
  IO_STATUS_BLOCK io{};
  if (!NT_SUCCESS(f.list(parent, nullptr, nullptr, nullptr, &io, entry, sizeof entry,
                         FileIdFullDirectoryInformation, TRUE, &text, TRUE)))
    return FileHandle();
  const auto* listed = reinterpret_cast<const FILE_ID_FULL_DIR_INFORMATION*>(entry);
  // The reparse tag of a listed reparse point stands where its extended attributes' size
  // would; a tag of 0 tells nothing, so that point counts as a link.
  if ((listed->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (listed->EaSize == 0 || IsReparseTagNameSurrogate(listed->EaSize)))
    return FileHandle();
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
  HANDLE opened = nullptr;
  const ACCESS_MASK access = folder ? FILE_LIST_DIRECTORY | FILE_TRAVERSE : FILE_READ_ATTRIBUTES;
  if (!NT_SUCCESS(f.create(&opened, access | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                           FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT |
                               (folder ? FILE_DIRECTORY_FILE : 0),
                           nullptr, 0)))
    return FileHandle();
  FileHandle object(opened);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool same = GetFileInformationByHandle(opened, &info) &&
                    (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32 | info.nFileIndexLow) ==
                        static_cast<ULONGLONG>(listed->FileId.QuadPart);
  return same ? std::move(object) : FileHandle();
}

// True when walking the final path of `match` from the root asked for, one listed and
// opened component at a time, reaches `object` itself. A final path that is only the
// object's name (where a system reports it after the open, by looking the name up again)
// is thus proved by the object's place in each folder on the way.
bool confirmedAlongTheWay(HANDLE object, PathMatch& match) {
  const NativeFileFunctions f;
  // The root asked for, with its backslash, in place of the rest of the asked path.
  wchar_t* const root = const_cast<wchar_t*>(match.asked.text) + rootUnits(match.asked);
  if (!f || root + 2 > match.askedText.get() + kPathUnits) return false;
  root[0] = L'\\';
  root[1] = L'\0';
  FileHandle step(CreateFileW(match.asked.text, FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  const wchar_t* const path = match.reached.text;
  for (int at = match.standsFor; step && at < match.reached.length;) {
    while (at < match.reached.length && path[at] == L'\\') ++at;
    int units = 0;
    while (at + units < match.reached.length && path[at + units] != L'\\') ++units;
    if (units == 0) break;
    step = stepInto(f, step.get(), path + at, units, at + units < match.reached.length);
    at += units;
  }
  BY_HANDLE_FILE_INFORMATION reached{}, opened{};
  return step && GetFileInformationByHandle(step.get(), &reached) &&
         GetFileInformationByHandle(object, &opened) &&
         reached.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
         reached.nFileIndexHigh == opened.nFileIndexHigh &&
         reached.nFileIndexLow == opened.nFileIndexLow;
}

// Where the final path cannot be asked for: the object and every folder on its way are no
// reparse points at all (such a system knows junctions and mount points only).
bool noReparsePointOnTheWay(HANDLE object, wchar_t* full) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(object, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  // Each folder after the root, then the object by its name.
  wchar_t* at = const_cast<wchar_t*>(rootEnd(full));
  for (at = at ? wcschr(at + 1, L'\\') : nullptr; at; at = wcschr(at + 1, L'\\')) {
    *at = L'\0';
    const DWORD attributes = GetFileAttributesW(full);
    *at = L'\\';
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return false;
  }
  const DWORD attributes = GetFileAttributesW(full);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A file with names besides the one it was opened by (hard links). A folder has none.
bool hasOtherNames(HANDLE object) {
  BY_HANDLE_FILE_INFORMATION info{};
  return !GetFileInformationByHandle(object, &info) ||
         (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && info.nNumberOfLinks > 1);
}

// Whether a check of an object also walks its final path (confirmedAlongTheWay).
enum class Walk { No, Yes };

// True when `object`, opened for the full path `full`, is itself under `rules`.
bool isItself(HANDLE object, wchar_t* full, unsigned rules, Walk walk) {
  const HandlePathFunctions functions = handlePathFunctions();
  if (!functions) {
    if (!noReparsePointOnTheWay(object, full)) return false;
  } else {
    PathMatch match;
    if (!reachedAsNamed(object, full, rules, functions, match) ||
        (walk == Walk::Yes && !confirmedAlongTheWay(object, match)))
      return false;
  }
  return !(rules & kOnlyName) || !hasOtherNames(object);
}

// The full path of `path` in `full` (kPathUnits long), and where its last component starts;
// false (with GetLastError set) when there is none.
bool fullPathOf(const wchar_t* path, Buffer<wchar_t>& full, wchar_t** name) {
  full = Buffer<wchar_t>::uninitialised(kPathUnits);
  if (!full) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  const DWORD n = path ? GetFullPathNameW(path, kPathUnits, full.get(), name) : 0;
  if (n == 0 || n >= kPathUnits) {
    SetLastError(n ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME);
    return false;
  }
  return true;
}

// NtCreateFile of the file `name` (one component) in `folder`, with `disposition`: never
// through a link at that name (FILE_OPEN_REPARSE_POINT), never a folder. The status, and
// the handle only when it succeeded.
NTSTATUS openInFolder(const NativeFileFunctions& f, HANDLE folder, const wchar_t* name,
                      DWORD access, ULONG disposition, FileHandle& file) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name);
  text.Length = text.MaximumLength = static_cast<USHORT>(wcslen(name) * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE opened = nullptr;
  const NTSTATUS status = f.create(
      &opened, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr,
      FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, disposition,
      FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (NT_SUCCESS(status)) file.reset(opened);
  return status;
}

}  // namespace

FileHandle openPathAsItself(const wchar_t* path, DWORD access, unsigned rules) {
  Buffer<wchar_t> full;
  if (!fullPathOf(path, full, nullptr)) return FileHandle();
  if ((rules & kOnThisComputer) && namesAShare(full.get())) {
    SetLastError(kPathLeadsElsewhere);
    return FileHandle();
  }
  // The last component as itself: a link there is opened, not followed.
  FileHandle object(CreateFileW(
      full.get(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!object) return object;
  if (!isItself(object.get(), full.get(), rules, Walk::Yes)) {
    SetLastError(kPathLeadsElsewhere);
    return FileHandle();
  }
  return object;
}

FileInFolder openFileInFolder(const wchar_t* path, DWORD access, Creation creation) {
  FileInFolder file;
  Buffer<wchar_t> full;
  wchar_t* name = nullptr;
  if (!fullPathOf(path, full, &name)) return file;
  const NativeFileFunctions functions;
  if (!name || !*name || !functions) {
    SetLastError(functions ? ERROR_INVALID_NAME : ERROR_PROC_NOT_FOUND);
    return file;
  }
  // The folder once, by name and as itself; the file then only by its name in that handle.
  const wchar_t first = *name;
  *name = L'\0';
  const FileHandle folder = openPathAsItself(full.get(), FILE_TRAVERSE | SYNCHRONIZE);
  *name = first;
  if (!folder) return file;
  NTSTATUS status = kNameNotFound;
  if (creation == Creation::NewOrExisting)
    status = openInFolder(functions, folder.get(), name, access, FILE_OPEN, file.handle);
  if (status == kNameNotFound) {
    // FILE_CREATE makes nothing where a name exists, a dangling link's included: a file it
    // makes in the folder that was checked is a plain file of one name.
    status = openInFolder(functions, folder.get(), name, access | DELETE, FILE_CREATE, file.handle);
    file.made = NT_SUCCESS(status);
  }
  if (!NT_SUCCESS(status)) {
    SetLastError(functions.toError(status));
    return file;
  }
  if (!file.made && !isItself(file.handle.get(), full.get(), kOnlyName, Walk::No)) {
    file.handle.reset();
    SetLastError(kPathLeadsElsewhere);
  }
  return file;
}

bool folderIsItself(const wchar_t* path) {
  Buffer<wchar_t> full;
  wchar_t* name = nullptr;
  if (!fullPathOf(path, full, &name)) return false;
  if (name) *name = L'\0';
  return static_cast<bool>(openPathAsItself(full.get(), FILE_TRAVERSE | SYNCHRONIZE));
}

void FileInFolder::discard() {
  if (handle && made) {
    const NativeFileFunctions functions;
    FILE_DISPOSITION_INFORMATION disposition{TRUE};
    IO_STATUS_BLOCK io{};
    if (functions)
      functions.setInformation(handle.get(), &io, &disposition, sizeof disposition,
                               FileDispositionInformation);
  }
  handle.reset();
  made = false;
}

bool isRegistryLink(HKEY key) {
  DWORD type = REG_NONE;
  return RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) ==
             ERROR_SUCCESS &&
         type == REG_LINK;
}

}  // namespace velonar
