#include "bridge/programs.h"

#include <cwchar>
#include <new>

#include "bridge/paths.h"

namespace velonar {

namespace {

// The extensions a name is tried with, in order; "" tries it as it is.
constexpr const wchar_t* kAsNamed[] = {L"", nullptr};
constexpr const wchar_t* kProcessExtensions[] = {L".exe", nullptr};
constexpr const wchar_t* kShellExtensions[] = {L".com", L".exe", L".bat", L".cmd", nullptr};

bool hasExtension(const wchar_t* name, size_t length) {
  return wmemchr(name, L'.', length) != nullptr;
}

bool isFile(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// One search: its name and extensions, the candidate being tried and, once found, the
// program's full path.
class Search {
 public:
  Search(const wchar_t* name, size_t length, const wchar_t* const* extensions)
      : name_(name), length_(length), extensions_(extensions) {}

  bool ready() const { return candidate_ && found_; }

  // True when the program is in the folder of `folderLength` units.
  bool in(const wchar_t* folder, size_t folderLength) {
    while (folderLength > 0 && folder[folderLength - 1] == L'\\') --folderLength;
    if (folderLength == 0) return false;
    for (const wchar_t* const* extension = extensions_; *extension; ++extension) {
      const size_t extensionLength = wcslen(*extension);
      if (folderLength + 1 + length_ + extensionLength >= kPathUnits) continue;
      wchar_t* at = candidate_.get();
      wmemcpy(at, folder, folderLength);
      at[folderLength] = L'\\';
      wmemcpy(at + folderLength + 1, name_, length_);
      wmemcpy(at + folderLength + 1 + length_, *extension, extensionLength + 1);
      if (isFile(candidate_.get()) && found(candidate_.get())) return true;
    }
    return false;
  }
  bool in(const wchar_t* folder) { return folder && in(folder, wcslen(folder)); }

  // True when `path` is a file: it is the program.
  bool found(const wchar_t* path) {
    const DWORD n = GetFullPathNameW(path, kPathUnits, found_.get(), nullptr);
    return n > 0 && n < kPathUnits;
  }

  OwnedWideString result() {
    const size_t n = wcslen(found_.get());
    OwnedWideString text(new (std::nothrow) wchar_t[n + 1]);
    if (text) wmemcpy(text.get(), found_.get(), n + 1);
    return text;
  }
  const wchar_t* name() const { return name_; }
  size_t length() const { return length_; }

 private:
  const wchar_t* name_;
  size_t length_;
  const wchar_t* const* extensions_;
  Buffer<wchar_t> candidate_ = Buffer<wchar_t>::uninitialised(kPathUnits);
  Buffer<wchar_t> found_ = Buffer<wchar_t>::uninitialised(kPathUnits);
};

// The folders Windows names by a function that fills a buffer of MAX_PATH units or more.
struct KnownFolders {
  wchar_t program[MAX_PATH * 2] = L"";
  wchar_t system[MAX_PATH] = L"";
  wchar_t system16[MAX_PATH + 8] = L"";
  wchar_t windows[MAX_PATH] = L"";

  KnownFolders() {
    const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) {
      program[0] = L'\0';
    } else if (wchar_t* slash = wcsrchr(program, L'\\')) {
      *slash = L'\0';
    }
    const UINT s = GetSystemDirectoryW(system, MAX_PATH);
    if (s == 0 || s >= MAX_PATH) system[0] = L'\0';
    const UINT w = GetWindowsDirectoryW(windows, MAX_PATH);
    if (w == 0 || w >= MAX_PATH) {
      windows[0] = L'\0';
    } else {
      wmemcpy(system16, windows, w);
      wmemcpy(system16 + w, L"\\System", 8);
    }
  }
};

// Each folder of PATH in order, quotes taken away; an empty entry is none.
bool inPath(Search& search) {
  const DWORD units = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (units == 0) return false;
  Buffer<wchar_t> path = Buffer<wchar_t>::uninitialised(units);
  if (!path || GetEnvironmentVariableW(L"PATH", path.get(), units) >= units) return false;
  for (const wchar_t* entry = path.get(); *entry;) {
    const wchar_t* end = wcschr(entry, L';');
    if (!end) end = entry + wcslen(entry);
    const wchar_t* from = entry;
    const wchar_t* to = end;
    if (to - from >= 2 && *from == L'"' && to[-1] == L'"') ++from, --to;
    if (search.in(from, static_cast<size_t>(to - from))) return true;
    entry = *end ? end + 1 : end;
  }
  return false;
}

// The program's App Paths registration, the user's before the machine's: the default value of
// its key, a path perhaps quoted and holding variables.
bool inAppPaths(Search& search) {
  constexpr wchar_t kAppPaths[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
  constexpr size_t kPrefix = sizeof kAppPaths / sizeof(wchar_t) - 1;
  const bool extension = hasExtension(search.name(), search.length());
  const size_t keyUnits = kPrefix + search.length() + (extension ? 0 : 4) + 1;
  Buffer<wchar_t> key = Buffer<wchar_t>::uninitialised(keyUnits);
  Buffer<wchar_t> value = Buffer<wchar_t>::uninitialised(kPathUnits);
  Buffer<wchar_t> expanded = Buffer<wchar_t>::uninitialised(kPathUnits);
  if (!key || !value || !expanded) return false;
  wmemcpy(key.get(), kAppPaths, kPrefix);
  wmemcpy(key.get() + kPrefix, search.name(), search.length());
  wmemcpy(key.get() + kPrefix + search.length(), extension ? L"" : L".exe", extension ? 1 : 5);
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    RegKey registration;
    if (RegOpenKeyExW(root, key.get(), 0, KEY_QUERY_VALUE, registration.put()) != ERROR_SUCCESS) {
      registration.release();
      continue;
    }
    DWORD type = REG_NONE, bytes = (kPathUnits - 1) * sizeof(wchar_t);
    if (RegQueryValueExW(registration.get(), nullptr, nullptr, &type,
                         reinterpret_cast<BYTE*>(value.get()), &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
      continue;
    value[bytes / sizeof(wchar_t)] = L'\0';
    wchar_t* path = value.get();
    if (type == REG_EXPAND_SZ) {
      const DWORD n = ExpandEnvironmentStringsW(path, expanded.get(), kPathUnits);
      if (n == 0 || n > kPathUnits) continue;
      path = expanded.get();
    }
    const size_t n = wcslen(path);
    if (n >= 2 && path[0] == L'"' && path[n - 1] == L'"') {
      path[n - 1] = L'\0';
      ++path;
    }
    if (isFile(path) && search.found(path)) return true;
  }
  return false;
}

bool searchFolders(Search& search, ProgramSearch order, const wchar_t* namedFolder) {
  const KnownFolders folders;
  if (order == ProgramSearch::Process)
    return search.in(folders.program) || search.in(folders.system) || search.in(folders.system16) ||
           search.in(folders.windows) || inPath(search);
  return search.in(namedFolder) || search.in(folders.windows) || search.in(folders.system) ||
         inPath(search) || inAppPaths(search);
}

}  // namespace

bool namesNoFolder(const wchar_t* name, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (name[i] == L'\\' || name[i] == L'/' || name[i] == L':') return false;
  return true;
}

OwnedWideString findProgram(const wchar_t* name, size_t length, ProgramSearch order,
                            const wchar_t* namedFolder) {
  const wchar_t* const* extensions = hasExtension(name, length)        ? kAsNamed
                                     : order == ProgramSearch::Process ? kProcessExtensions
                                                                       : kShellExtensions;
  Search search(name, length, extensions);
  if (!search.ready()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (!searchFolders(search, order, namedFolder)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  OwnedWideString program = search.result();
  if (!program) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return program;
}

}  // namespace velonar
