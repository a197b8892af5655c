#include "bridge/programs.h"

#include <cwchar>
#include <new>

#include "bridge/optional.h"
#include "bridge/paths.h"
#include "bridge/tokens.h"

namespace velonar {

namespace {

// The extensions a name is tried with, in order; "" tries it as it is.
constexpr const wchar_t* kAsNamed[] = {L"", nullptr};
constexpr const wchar_t* kProcessExtensions[] = {L".exe", nullptr};
constexpr const wchar_t* kShellExtensions[] = {L".com", L".exe", L".bat", L".cmd", nullptr};

bool isBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
}
bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// True when the file name at the end of `name` has an extension.
bool hasExtension(const wchar_t* name, size_t length) {
  for (size_t i = length; i-- > 0 && !isSeparator(name[i]);)
    if (name[i] == L'.') return true;
  return false;
}

// How a program is named: without a folder (searched for), by a full path (X:\ or a UNC
// name), or relative to the current folder or drive.
enum class NameKind { Bare, Full, Relative };
NameKind kindOf(const wchar_t* name, size_t length) {
  if (namesNoFolder(name, length)) return NameKind::Bare;
  const bool letter =
      length >= 3 && ((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z'));
  if (letter && name[1] == L':' && isSeparator(name[2])) return NameKind::Full;
  if (length >= 2 && isSeparator(name[0]) && isSeparator(name[1])) return NameKind::Full;
  return NameKind::Relative;
}

bool isFile(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

OwnedWideString copyOf(const wchar_t* text, size_t length, const wchar_t* suffix = L"") {
  const size_t extra = wcslen(suffix);
  OwnedWideString copy(new (std::nothrow) wchar_t[length + extra + 1]);
  if (!copy) return copy;
  wmemcpy(copy.get(), text, length);
  wmemcpy(copy.get() + length, suffix, extra + 1);
  return copy;
}

// A full path as CreateProcessW completes it: ".exe" added when its file name has none.
OwnedWideString completedPath(const wchar_t* name, size_t length) {
  OwnedWideString text = copyOf(name, length, hasExtension(name, length) ? L"" : L".exe");
  Buffer<wchar_t> full = Buffer<wchar_t>::uninitialised(kPathUnits);
  if (!text || !full) return nullptr;
  const DWORD n = GetFullPathNameW(text.get(), kPathUnits, full.get(), nullptr);
  return n > 0 && n < kPathUnits ? copyOf(full.get(), n) : nullptr;
}

// One search: its name and extensions, the candidate being tried and, once found, the
// program's full path.
class Search {
 public:
  Search(const wchar_t* name, size_t length, const wchar_t* const* extensions)
      : name_(name), length_(length), extensions_(extensions) {}

  bool ready() const { return candidate_ && found_; }
  bool elevated() const { return elevated_; }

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

  OwnedWideString result() const { return copyOf(found_.get(), wcslen(found_.get())); }
  const wchar_t* name() const { return name_; }
  size_t length() const { return length_; }

 private:
  const wchar_t* name_;
  size_t length_;
  const wchar_t* const* extensions_;
  bool elevated_ = processIsElevated();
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

// The machine's own PATH, from the system environment's settings, its variables expanded;
// empty when it cannot be read.
Buffer<wchar_t> machinePath() {
  Buffer<wchar_t> value = Buffer<wchar_t>::uninitialised(kPathUnits);
  Buffer<wchar_t> expanded = Buffer<wchar_t>::uninitialised(kPathUnits);
  RegKey environment;
  OutParam opened(environment);
  if (!value || !expanded ||
      !opened.adoptIf(
          RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                        L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                        KEY_QUERY_VALUE, opened) == ERROR_SUCCESS))
    return {};
  DWORD type = REG_NONE, bytes = (kPathUnits - 1) * sizeof(wchar_t);
  if (RegQueryValueExW(environment.get(), L"Path", nullptr, &type,
                       reinterpret_cast<BYTE*>(value.get()), &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return {};
  value[bytes / sizeof(wchar_t)] = L'\0';
  if (type == REG_SZ) return value;
  const DWORD n = ExpandEnvironmentStringsW(value.get(), expanded.get(), kPathUnits);
  return n > 0 && n <= kPathUnits ? std::move(expanded) : Buffer<wchar_t>();
}

// The process's own PATH; empty when it has none.
Buffer<wchar_t> processPath() {
  const DWORD units = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  Buffer<wchar_t> path = Buffer<wchar_t>::uninitialised(units ? units : 1);
  if (!path || units == 0 || GetEnvironmentVariableW(L"PATH", path.get(), units) >= units)
    return {};
  return path;
}

// Each folder of PATH in order, quotes taken away. An empty or relative entry names a
// folder of the current one (an empty one, the current folder itself), and is none.
bool inPath(Search& search) {
  const Buffer<wchar_t> path = search.elevated() ? machinePath() : processPath();
  if (!path) return false;
  for (const wchar_t* entry = path.get(); *entry;) {
    const wchar_t* end = wcschr(entry, L';');
    if (!end) end = entry + wcslen(entry);
    const wchar_t* from = entry;
    const wchar_t* to = end;
    if (to - from >= 2 && *from == L'"' && to[-1] == L'"') ++from, --to;
    const auto length = static_cast<size_t>(to - from);
    if (kindOf(from, length) == NameKind::Full && search.in(from, length)) return true;
    entry = *end ? end + 1 : end;
  }
  return false;
}

// The program's App Paths registration, the user's before the machine's (the machine's
// alone when elevated): the default value of its key, a path perhaps quoted and holding
// variables.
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
    if (root == HKEY_CURRENT_USER && search.elevated()) continue;
    RegKey registration;
    OutParam opened(registration);
    if (opened.adoptUnlessError(RegOpenKeyExW(root, key.get(), 0, KEY_QUERY_VALUE, opened)) !=
        ERROR_SUCCESS)
      continue;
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

// The program that the first `length` units of `name` name, as CreateProcessW would take
// it: searched for without a folder, completed and found as a full path; null for a name
// relative to the current folder, and when there is no such program.
OwnedWideString programNamedBy(const wchar_t* name, size_t length) {
  switch (kindOf(name, length)) {
    case NameKind::Bare:
      return findProgram(name, length, ProgramSearch::Process);
    case NameKind::Full: {
      OwnedWideString path = completedPath(name, length);
      return path && isFile(path.get()) ? std::move(path) : nullptr;
    }
    case NameKind::Relative:
      break;
  }
  return nullptr;
}

// Where an unquoted program part may end: the end of each word of `line` (before the blanks
// that follow it), the last one the line's own end.
template <class Each>
void eachWordEnd(const wchar_t* line, Each each) {
  for (size_t i = 0; line[i]; ++i)
    if (!isBlank(line[i]) && (isBlank(line[i + 1]) || line[i + 1] == L'\0') && !each(i + 1)) return;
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

OwnedWideString programOfCommandLine(const wchar_t* line) {
  while (isBlank(*line)) ++line;
  if (*line == L'"') {
    const wchar_t* name = line + 1;
    const wchar_t* end = wcschr(name, L'"');
    const size_t length = end ? static_cast<size_t>(end - name) : wcslen(name);
    switch (kindOf(name, length)) {
      case NameKind::Bare:
        return findProgram(name, length, ProgramSearch::Process);
      case NameKind::Full:
        if (OwnedWideString path = completedPath(name, length)) return path;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      case NameKind::Relative:
        break;
    }
    SetLastError(kProgramNameUnclear);
    return nullptr;
  }
  if (kindOf(line, wcscspn(line, L" \t")) == NameKind::Relative) {
    SetLastError(kProgramNameUnclear);
    return nullptr;
  }
  // Every prefix that Windows would try, counted: one program is the program, two are a
  // choice that only the caller can make (by quoting).
  OwnedWideString program;
  int found = 0;
  eachWordEnd(line, [&](size_t end) {
    OwnedWideString candidate = programNamedBy(line, end);
    if (candidate && found++ == 0) program = std::move(candidate);
    return found < 2;
  });
  if (found == 1) return program;
  SetLastError(found ? kProgramNameUnclear : ERROR_FILE_NOT_FOUND);
  return nullptr;
}

bool resolveApplicationName(const wchar_t* name, OwnedWideString& found) {
  const size_t length = wcslen(name);
  switch (kindOf(name, length)) {
    case NameKind::Bare:
      found = findProgram(name, length, ProgramSearch::Process);
      return found != nullptr;
    case NameKind::Full:
      return true;
    case NameKind::Relative:
      break;
  }
  SetLastError(kProgramNameUnclear);
  return false;
}

bool quoteServiceProgram(const wchar_t* line, OwnedWideString& quoted) {
  quoted.reset();
  const wchar_t* start = line;
  while (isBlank(*start)) ++start;
  const size_t first = wcscspn(start, L" \t");
  // Quoted, a single word, or a name the manager finds in its own folders: read as written.
  if (*start == L'"' || start[first + wcsspn(start + first, L" \t")] == L'\0' ||
      kindOf(start, first) != NameKind::Full)
    return true;
  size_t program = 0;
  int found = 0;
  eachWordEnd(start, [&](size_t end) {
    const OwnedWideString candidate = completedPath(start, end);
    if (candidate && isFile(candidate.get()) && found++ == 0) program = end;
    return found < 2;
  });
  if (found != 1) {
    SetLastError(found ? kProgramNameUnclear : ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (program == first) return true;
  const auto lead = static_cast<size_t>(start - line);
  const size_t total = wcslen(line);
  quoted.reset(new (std::nothrow) wchar_t[total + 3]);
  if (!quoted) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  wchar_t* at = quoted.get();
  wmemcpy(at, line, lead);
  at[lead] = L'"';
  wmemcpy(at + lead + 1, start, program);
  at[lead + 1 + program] = L'"';
  wmemcpy(at + lead + 2 + program, start + program, total - lead - program + 1);
  return true;
}

OwnedWideString programForShell(const wchar_t* file, const wchar_t* directory) {
  size_t length = wcslen(file);
  if (length >= 2 && file[0] == L'"' && file[length - 1] == L'"') ++file, length -= 2;
  OwnedWideString program;
  switch (kindOf(file, length)) {
    case NameKind::Bare:
      program = findProgram(file, length, ProgramSearch::Shell, directory);
      break;
    case NameKind::Full:
      program = copyOf(file, length);
      if (!program) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      break;
    case NameKind::Relative:
      SetLastError(kProgramNameUnclear);
      break;
  }
  if (!program || !wcspbrk(program.get(), L" \t")) return program;
  const size_t n = wcslen(program.get());
  OwnedWideString quoted(new (std::nothrow) wchar_t[n + 3]);
  if (!quoted) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  quoted[0] = L'"';
  wmemcpy(quoted.get() + 1, program.get(), n);
  quoted[n + 1] = L'"';
  quoted[n + 2] = L'\0';
  return quoted;
}

}  // namespace velonar
