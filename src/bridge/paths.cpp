#include "bridge/paths.h"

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

// True when the handle's own final path is `full` (GetFullPathNameW's), so that no component
// on the way was a link, and the object itself is no link either.
bool reachedAsNamed(HANDLE object, wchar_t* full, const HandlePathFunctions& functions) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!functions.information(object, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      IsReparseTagNameSurrogate(tag.ReparseTag))
    return false;
  Buffer<wchar_t> reached = Buffer<wchar_t>::uninitialised(kPathUnits);
  Buffer<wchar_t> asked = Buffer<wchar_t>::uninitialised(kPathUnits);
  if (!reached || !asked) return false;
  const DWORD n = functions.finalPath(object, reached.get(), kPathUnits,
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= kPathUnits) return false;
  // Short names are compared as the long names the final path spells.
  const DWORD longUnits = GetLongPathNameW(full, asked.get(), kPathUnits);
  wchar_t* askedPath = longUnits > 0 && longUnits < kPathUnits ? asked.get() : full;
  const ComparablePath a = comparable(askedPath), b = comparable(reached.get());
  return functions.compare(a.text, a.length, b.text, b.length, TRUE) == CSTR_EQUAL ||
         redirectedTo(a, b, functions);
}

// The backslash that ends the root of a full path: that of X:\ or of \\server\share\, either
// perhaps behind \\?\ (\\?\UNC\server\share\). Null when there is none.
wchar_t* rootEnd(wchar_t* full) {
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
  wchar_t* end = wcschr(full, L'\\');
  return unc && end ? wcschr(end + 1, L'\\') : end;
}

// Where the final path cannot be asked for: the object and every folder on its way are no
// reparse points at all (such a system knows junctions and mount points only).
bool noReparsePointOnTheWay(HANDLE object, wchar_t* full) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(object, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  // Each folder after the root, then the object by its name.
  wchar_t* at = rootEnd(full);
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

}  // namespace

FileHandle openPathAsItself(const wchar_t* path, DWORD access) {
  Buffer<wchar_t> full = Buffer<wchar_t>::uninitialised(kPathUnits);
  if (!full) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FileHandle();
  }
  const DWORD n = path ? GetFullPathNameW(path, kPathUnits, full.get(), nullptr) : 0;
  if (n == 0 || n >= kPathUnits) {
    SetLastError(n ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME);
    return FileHandle();
  }
  // The last component as itself: a link there is opened, not followed.
  FileHandle object(CreateFileW(
      full.get(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!object) return object;
  const HandlePathFunctions functions = handlePathFunctions();
  if (functions ? !reachedAsNamed(object.get(), full.get(), functions)
                : !noReparsePointOnTheWay(object.get(), full.get())) {
    SetLastError(kPathLeadsElsewhere);
    return FileHandle();
  }
  return object;
}

bool writableAsItself(const wchar_t* path) {
  if (openPathAsItself(path, FILE_READ_ATTRIBUTES)) return true;
  if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  // Nothing there yet: the file is made in its folder, which must be itself.
  Buffer<wchar_t> folder = Buffer<wchar_t>::uninitialised(kPathUnits);
  wchar_t* name = nullptr;
  const DWORD n = folder ? GetFullPathNameW(path, kPathUnits, folder.get(), &name) : 0;
  if (n == 0 || n >= kPathUnits || !name) return false;
  *name = L'\0';
  return static_cast<bool>(openPathAsItself(folder.get(), FILE_READ_ATTRIBUTES));
}

bool isRegistryLink(HKEY key) {
  DWORD type = REG_NONE;
  return RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) ==
             ERROR_SUCCESS &&
         type == REG_LINK;
}

}  // namespace velonar
