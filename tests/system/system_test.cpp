// Misc.broadcastSettingChange0, getPhysicalMemory0, getFreeDiskSpace0,
// moveWithDelayUntilReboot0 and getEnvVarPairs0 (reboot0 runs in a session of its own:
// reboot_session.sh); names refused whole, and the libraries every Misc native loads.
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/import_hook.h"
#include "common/links.h"
#include "system/misc_fixture.h"

namespace velonar::testing {
namespace {

class SystemOperations : public MiscTest {};

std::vector<std::wstring> environmentEntries() {
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
  FreeEnvironmentStringsW(block);
  return entries;
}

TEST_F(SystemOperations, EnvironmentEntriesAreTheBlockAsItStands) {
  const std::wstring name = uniqueName(L"VELONAR_ENV");
  ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), L"a=b c"));
  const std::vector<std::wstring> expected = environmentEntries();
  const std::vector<std::wstring> got = vm.stringArrayValue(vm.call(getEnvVarPairs, misc));
  SetEnvironmentVariableW(name.c_str(), nullptr);
  EXPECT_EQ(got, expected);
  EXPECT_THAT(got, ::testing::Contains(name + L"=a=b c"));
}

TEST_F(SystemOperations, EnvironmentEntriesKeepTheHiddenEqualsEntries) {
  // cmd sets the per-drive current directories ("=C:=C:\..."); a process it starts inherits
  // them. The child lists its own block through the native and compares.
  auto hasHidden = [](const std::vector<std::wstring>& entries) {
    for (const std::wstring& e : entries)
      if (!e.empty() && e[0] == L'=') return true;
    return false;
  };
  std::vector<std::wstring> own = environmentEntries();
  if (!hasHidden(own)) {
    // Set one the way cmd does, on this process.
    SetEnvironmentVariableW(L"=V:", L"V:\\velonar");
    own = environmentEntries();
  }
  if (!hasHidden(own)) GTEST_SKIP() << "this system keeps no \"=\" entry in the environment";
  const std::vector<std::wstring> got = vm.stringArrayValue(vm.call(getEnvVarPairs, misc));
  EXPECT_EQ(got, own);
  EXPECT_TRUE(hasHidden(got));
  SetEnvironmentVariableW(L"=V:", nullptr);
}

// The block is the process's own, as Windows gives it to a process of the library's bitness:
// the 32-bit library sees the x86 processor and the 32-bit program folder under the plain
// names (and the machine's under the W6432 ones), the 64-bit library the machine's own.
TEST_F(SystemOperations, EnvironmentIsThatOfTheProcessBitness) {
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  if (sizeof(void*) == 4 && !wow64) GTEST_SKIP() << "a 32-bit system has one bitness";
  std::map<std::wstring, std::wstring> variables;
  for (const std::wstring& entry : vm.stringArrayValue(vm.call(getEnvVarPairs, misc))) {
    const size_t equals = entry.find(L'=', 1);
    if (equals == std::wstring::npos) continue;
    std::wstring name = entry.substr(0, equals);
    CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    variables[name] = entry.substr(equals + 1);
  }
  ASSERT_TRUE(variables.count(L"PROGRAMFILES") && variables.count(L"PROGRAMW6432") &&
              variables.count(L"PROGRAMFILES(X86)"));
  if (sizeof(void*) == 8) {
    EXPECT_EQ(variables[L"PROCESSOR_ARCHITECTURE"], L"AMD64");
    EXPECT_EQ(variables.count(L"PROCESSOR_ARCHITEW6432"), 0u);
    EXPECT_EQ(variables[L"PROGRAMFILES"], variables[L"PROGRAMW6432"]);
  } else {
    EXPECT_EQ(variables[L"PROCESSOR_ARCHITECTURE"], L"x86");
    EXPECT_EQ(variables[L"PROCESSOR_ARCHITEW6432"], L"AMD64");
    EXPECT_EQ(variables[L"PROGRAMFILES"], variables[L"PROGRAMFILES(X86)"]);
  }
  EXPECT_NE(variables[L"PROGRAMW6432"], variables[L"PROGRAMFILES(X86)"]);
}

TEST_F(SystemOperations, EnvironmentStringTheVmRefusesGivesNull) {
  // The class first: this virtual machine's first lookup of it, which later calls keep.
  vm.failNext(jnihost::Fault::FindClass, 1, "java/lang/String");
  EXPECT_TRUE(vm.isNull(vm.call(getEnvVarPairs, misc)));
  vm.clearException();
  vm.failNext(jnihost::Fault::NewString, 1);
  EXPECT_TRUE(vm.isNull(vm.call(getEnvVarPairs, misc)));
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/OutOfMemoryError");
  vm.clearException();
}

TEST_F(SystemOperations, PhysicalMemoryIsTheFullFigure) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  EXPECT_EQ(static_cast<unsigned long long>(vm.call(getPhysicalMemory, misc)), status.ullTotalPhys);
}

// The memory record is the extended one, of the same 64 bytes for both libraries. Where the
// system lacks it, the plain record's total is a SIZE_T: the whole figure for the 64-bit
// library, what a 32-bit process is told for the 32-bit one.
MEMORYSTATUSEX* memoryRecord = nullptr;
bool withoutExtendedStatus = false;
ImportHook* procAddress = nullptr;

BOOL WINAPI recordMemoryStatus(LPMEMORYSTATUSEX status) {
  static MEMORYSTATUSEX seen;
  seen = *status;
  memoryRecord = &seen;
  return GlobalMemoryStatusEx(status);
}
FARPROC WINAPI answerMemoryStatus(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<uintptr_t>(name)) && strcmp(name, "GlobalMemoryStatusEx") == 0)
    return withoutExtendedStatus ? nullptr : reinterpret_cast<FARPROC>(&recordMemoryStatus);
  return procAddress->original<decltype(&GetProcAddress)>()(module, name);
}

TEST_F(SystemOperations, PhysicalMemoryRecordsOfEachBitness) {
  ImportHook hook(library().module(), "kernel32.dll", "GetProcAddress",
                  reinterpret_cast<void*>(&answerMemoryStatus));
  ASSERT_TRUE(hook.installed());
  procAddress = &hook;
  MEMORYSTATUSEX extended{};
  extended.dwLength = sizeof(extended);
  ASSERT_TRUE(GlobalMemoryStatusEx(&extended));
  memoryRecord = nullptr;
  withoutExtendedStatus = false;
  EXPECT_EQ(static_cast<unsigned long long>(vm.call(getPhysicalMemory, misc)),
            extended.ullTotalPhys);
  ASSERT_NE(memoryRecord, nullptr);
  EXPECT_EQ(memoryRecord->dwLength, 64u);

  withoutExtendedStatus = true;
  const auto fallback = static_cast<unsigned long long>(vm.call(getPhysicalMemory, misc));
  withoutExtendedStatus = false;
  procAddress = nullptr;
#ifdef _WIN64
  EXPECT_EQ(fallback, extended.ullTotalPhys);
#else
  MEMORYSTATUS plain{};
  plain.dwLength = sizeof(plain);
  GlobalMemoryStatus(&plain);
  EXPECT_EQ(fallback, plain.dwTotalPhys);
  EXPECT_LE(fallback, 0xFFFFFFFFull);
#endif
}

TEST_F(SystemOperations, FreeDiskSpaceOfAMissingPathIsMinusOne) {
  const std::wstring missing = L"C:\\" + uniqueName(L"velonar_missing") + L"\\below";
  EXPECT_EQ(vm.call(getFreeDiskSpace, misc, vm.newString(missing)), -1);
  EXPECT_EQ(vm.call(getFreeDiskSpace, misc, vm.newString(L"Q:\\no\\such\\drive")), -1);
  // Long enough that its copy is made on the heap, where memory runs short.
  const std::wstring root = throughSteps(L"C:\\");
  ASSERT_GE(vm.call(getFreeDiskSpace, misc, vm.newString(root)), 0);
  vm.failNext(jnihost::Fault::StringCopy, 1, utf8(root));
  EXPECT_EQ(vm.call(getFreeDiskSpace, misc, vm.newString(root)), -1)
      << "an unread path is not the current disk";
  EXPECT_EQ(vm.refusedCopies(), 1);
  EXPECT_FALSE(vm.exceptionPending());
}

TEST_F(SystemOperations, FreeDiskSpaceIsTheCallersShareOfTheDisk) {
  // Other tests write files meanwhile: the figures must agree, not match to the byte.
  constexpr long long kSlack = 256LL << 20;
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  for (const wchar_t* path :
       {static_cast<const wchar_t*>(current), static_cast<const wchar_t*>(nullptr)}) {
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(path, &available, &total, &free));
    const jlong got = vm.call(getFreeDiskSpace, misc, path ? vm.newString(path) : nullptr);
    EXPECT_GT(got, 0);
    EXPECT_LT(std::llabs(got - static_cast<long long>(available.QuadPart)), kSlack);
  }
}

// The three counts of GetDiskFreeSpaceExW told apart: the platform here keeps no quotas, so
// what the caller may use and what the disk has free are the same number, and only chosen
// answers (recorded through the library's import) show which one the native reports.
namespace disk {
std::vector<std::optional<std::wstring>> paths;
bool fails = false;
BOOL WINAPI freeSpace(LPCWSTR path, PULARGE_INTEGER available, PULARGE_INTEGER total,
                      PULARGE_INTEGER free) {
  paths.push_back(path ? std::optional<std::wstring>(path) : std::nullopt);
  if (fails) {
    SetLastError(ERROR_NOT_READY);
    return FALSE;
  }
  if (available) available->QuadPart = 0x111122223333ULL;
  if (total) total->QuadPart = 0x777788889999ULL;
  if (free) free->QuadPart = 0x444455556666ULL;
  return TRUE;
}
}  // namespace disk

TEST_F(SystemOperations, FreeDiskSpaceIsWhatTheCallerMayUseNotAllThatIsFree) {
  ImportHook hook(library().module(), "kernel32.dll", "GetDiskFreeSpaceExW",
                  reinterpret_cast<void*>(&disk::freeSpace));
  ASSERT_TRUE(hook.installed()) << "velonar.dll no longer imports GetDiskFreeSpaceExW";
  disk::paths.clear();
  disk::fails = false;
  EXPECT_EQ(vm.call(getFreeDiskSpace, misc, vm.newString(L"D:\\data\\below")), 0x111122223333LL);
  EXPECT_EQ(vm.call(getFreeDiskSpace, misc, nullptr), 0x111122223333LL);
  disk::fails = true;
  EXPECT_EQ(vm.call(getFreeDiskSpace, misc, vm.newString(L"D:\\")), -1);
  EXPECT_THAT(disk::paths,
              ::testing::ElementsAre(std::optional<std::wstring>(L"D:\\data\\below"), std::nullopt,
                                     std::optional<std::wstring>(L"D:\\")));
}

// The multi-string of pending renames, as pairs of source and target ("" for a deletion).
std::vector<std::wstring> pendingRenames() {
  std::vector<std::wstring> items;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return items;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) ==
      ERROR_SUCCESS) {
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type,
                     reinterpret_cast<BYTE*>(data.data()), &size);
    const size_t units = size / sizeof(wchar_t);
    // Empty strings are part of the record (a deletion's target), so split on every NUL.
    size_t start = 0;
    for (size_t i = 0; i < units; ++i) {
      if (data[i] == L'\0') {
        items.emplace_back(data.data() + start, i - start);
        start = i + 1;
      }
    }
  }
  RegCloseKey(key);
  return items;
}

// Takes the pairs that name `source` out of the record again.
void forgetPendingRenames(const std::wstring& source) {
  std::vector<std::wstring> items = pendingRenames();
  std::wstring kept;
  bool any = false;
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i].size() >= source.size() &&
        samePath(items[i].substr(items[i].size() - source.size()), source))
      continue;
    kept += items[i] + L'\0' + items[i + 1] + L'\0';
    any = true;
  }
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return;
  if (any) {
    kept += L'\0';
    RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE*>(kept.data()),
                   static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
  } else {
    RegDeleteValueW(key, L"PendingFileRenameOperations");
  }
  RegCloseKey(key);
}

// Index of the pair whose source ends with `source`, or -1.
int findPending(const std::vector<std::wstring>& items, const std::wstring& source) {
  for (size_t i = 0; i + 1 < items.size(); i += 2)
    if (items[i].size() >= source.size() &&
        samePath(items[i].substr(items[i].size() - source.size()), source))
      return static_cast<int>(i);
  return -1;
}

bool endsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && samePath(text.substr(text.size() - tail.size()), tail);
}

TEST_F(SystemOperations, DelayedMovesAndDeletionsAreRecordedForTheNextStart) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring moved = std::wstring(temp) + uniqueName(L"velonar_move") + L".txt";
  const std::wstring target = std::wstring(temp) + uniqueName(L"velonar_target") + L".txt";
  const std::wstring deleted = std::wstring(temp) + uniqueName(L"velonar_delete") + L".txt";
  for (const std::wstring& f : {moved, deleted}) {
    HANDLE h = CreateFileW(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }

  const jboolean movedOk =
      vm.call(moveWithDelayUntilReboot, misc, vm.newString(moved), vm.newString(target));
  const jboolean deletedOk =
      vm.call(moveWithDelayUntilReboot, misc, vm.newString(deleted), static_cast<jstring>(nullptr));
  const std::vector<std::wstring> items = pendingRenames();
  forgetPendingRenames(moved);
  forgetPendingRenames(deleted);
  DeleteFileW(moved.c_str());
  DeleteFileW(deleted.c_str());

  EXPECT_TRUE(movedOk);
  EXPECT_TRUE(deletedOk);
  const int move = findPending(items, moved);
  ASSERT_GE(move, 0);
  EXPECT_TRUE(endsWith(items[static_cast<size_t>(move) + 1], target));
  const int deletion = findPending(items, deleted);
  ASSERT_GE(deletion, 0);
  EXPECT_EQ(items[static_cast<size_t>(deletion) + 1], L"");
  EXPECT_EQ(findPending(pendingRenames(), moved), -1) << "the test's own records are gone";
}

// A file of its own in the temporary directory, removed at the end with whatever the test
// registered for it.
class TempFile {
 public:
  explicit TempFile(const wchar_t* prefix) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + uniqueName(prefix) + L".txt";
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ok_ = h != INVALID_HANDLE_VALUE;
    if (ok_) CloseHandle(h);
  }
  ~TempFile() {
    // Rewriting the record is left to the tests that registered something: another test may
    // be adding to it at this moment.
    if (findPending(pendingRenames(), path_) >= 0) forgetPendingRenames(path_);
    DeleteFileW(path_.c_str());
  }
  bool ok() const { return ok_; }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
  bool ok_ = false;
};

const std::wstring kNul(1, L'\0');

TEST_F(SystemOperations, DelayedMoveRefusesANameHoldingUPlus0000) {
  TempFile existing(L"velonar_move_nul");
  ASSERT_TRUE(existing.ok());
  const std::wstring target = existing.path() + L".moved";
  struct Case {
    int line;
    std::wstring from;
    std::optional<std::wstring> to;  // nothing: null, a deletion
  };
  // Cut at the U+0000, each would register a move of the file: to another name, to "", or
  // (the caller naming a file that cannot exist) a deletion.
  const Case cases[] = {
      {__LINE__, existing.path(), target + kNul + L".tail"},
      {__LINE__, existing.path(), kNul + target},
      {__LINE__, existing.path() + kNul + L".other", target},
      {__LINE__, existing.path() + kNul + L".other", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    const jboolean registered = vm.call(moveWithDelayUntilReboot, misc, vm.newString(c.from),
                                        c.to ? vm.newString(*c.to) : static_cast<jstring>(nullptr));
    EXPECT_FALSE(registered);
    const std::vector<std::wstring> items = pendingRenames();
    const int found = findPending(items, existing.path());
    if (found >= 0) {
      const std::wstring& to = items[static_cast<size_t>(found) + 1];
      ADD_FAILURE() << "registered for the file, to \"" << std::string(to.begin(), to.end())
                    << "\"";
      forgetPendingRenames(existing.path());
    }
  }
}

// The move is made at the next start, by name and as SYSTEM, when nothing can be held for
// it: a name whose folder leads elsewhere through a link at the time of the call is refused,
// the source's or the target's; one whose folders are themselves is registered.
TEST_F(SystemOperations, DelayedMoveRefusesANameWhoseFolderLeadsElsewhere) {
  PlantedLinks planted;
  ASSERT_TRUE(planted.made()) << "the fixture planted_links made no links";
  const std::wstring name = uniqueName(L"velonar_move") + L".txt";
  const std::wstring plain = planted / (L"real\\sub\\" + name).c_str();
  const std::wstring throughLink = planted / (L"mid\\sub\\" + name).c_str();
  const std::wstring intoLink = planted / (L"vendor\\data\\" + name).c_str();
  HANDLE h = CreateFileW(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  const struct {
    int line;
    std::wstring from;
    std::optional<std::wstring> to;  // nothing: a deletion
    bool registered;
  } cases[] = {
      {__LINE__, throughLink, plain + L".moved", false},
      {__LINE__, throughLink, std::nullopt, false},
      {__LINE__, plain, intoLink, false},
      {__LINE__, plain, throughLink + L".moved", false},
      {__LINE__, plain, plain + L".moved", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(vm.call(moveWithDelayUntilReboot, misc, vm.newString(c.from),
                      c.to ? vm.newString(*c.to) : static_cast<jstring>(nullptr)),
              c.registered ? JNI_TRUE : JNI_FALSE);
    const std::vector<std::wstring> items = pendingRenames();
    for (const std::wstring& source : {c.from, plain}) {
      const int found = findPending(items, source);
      EXPECT_EQ(found >= 0, c.registered && source == c.from);
      if (found >= 0) forgetPendingRenames(source);
    }
  }
  DeleteFileW(plain.c_str());
}

TEST_F(SystemOperations, FreeDiskSpaceRefusesAPathHoldingUPlus0000) {
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  // Cut at the U+0000, each names a disk that exists (an empty path: the current one).
  const struct {
    int line;
    std::wstring path;
  } cases[] = {
      {__LINE__, L"C:\\" + kNul},
      {__LINE__, L"C:\\" + kNul + L"velonar\\missing"},
      {__LINE__, std::wstring(current) + kNul + L"\\missing"},
      {__LINE__, kNul},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    EXPECT_EQ(vm.call(getFreeDiskSpace, misc, vm.newString(c.path)), -1);
  }
}

TEST_F(SystemOperations, ANameThatCannotBeCopiedForWantOfMemoryIsAFailure) {
  TempFile existing(L"velonar_move_short");
  ASSERT_TRUE(existing.ok());
  NamedEvent ran;
  // Each text long enough that its copy is made on the heap (a shorter one is held on the
  // stack): the program, the folder and the file through ".\\" steps, the command line with
  // trailing blanks.
  const std::wstring line =
      copiedOnTheHeap(L"\"" + childImage() + L"\" ready=" + ran.name(), kHeapCopyUnits, L' ');
  const std::wstring application = throughSteps(childImage());
  auto launched = [&] {
    return vm.call(launch, misc, vm.newString(application), vm.newString(line));
  };
  struct Case {
    int line;
    const char* what;
    int copied;                    // copies made before memory runs short
    std::function<bool()> failed;  // calls the native
  };
  // Taken as null, a lost copy would start the program without the caller's command line,
  // report the current disk, or register a deletion instead of the move.
  const Case cases[] = {
      {__LINE__, "launch0, application name", 0,
       [&] { return launched() == ERROR_NOT_ENOUGH_MEMORY; }},
      {__LINE__, "launch0, command line", 1, [&] { return launched() == ERROR_NOT_ENOUGH_MEMORY; }},
      {__LINE__, "getFreeDiskSpace0", 0,
       [&] { return vm.call(getFreeDiskSpace, misc, vm.newString(throughSteps(L"C:\\"))) == -1; }},
      {__LINE__, "moveWithDelayUntilReboot0, new name", 1,
       [&] {
         return !vm.call(moveWithDelayUntilReboot, misc,
                         vm.newString(throughSteps(existing.path())),
                         vm.newString(throughSteps(existing.path() + L".moved")));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line << ": " << c.what);
    ShortMemory shortage(ShortMemory::Function::Malloc, c.copied);
    ASSERT_TRUE(shortage.installed());
    EXPECT_TRUE(c.failed());
    EXPECT_GT(shortage.refused(), 0) << "memory never ran short";
    EXPECT_FALSE(vm.exceptionPending()) << "the virtual machine raised nothing";
  }
  EXPECT_EQ(findPending(pendingRenames(), existing.path()), -1);
  EXPECT_FALSE(ran.wait(0)) << "launch0 started the program";
}

TEST_F(SystemOperations, AnEnvironmentEntryThatCannotBeKeptGivesNull) {
  // The first growth of the list succeeds, so some entries are kept before one is not.
  ShortMemory shortage(ShortMemory::Function::Realloc, 2);
  ASSERT_TRUE(shortage.installed());
  EXPECT_TRUE(vm.isNull(vm.call(getEnvVarPairs, misc))) << "never a part of the environment";
  EXPECT_GT(shortage.refused(), 0);
  EXPECT_FALSE(vm.exceptionPending());
}

// What velonar.dll asked the loader for.
struct LibraryRequest {
  std::string function;
  std::wstring name;
  DWORD flags;
};
std::vector<LibraryRequest> libraryRequests;
ImportHook* loadA = nullptr;
ImportHook* loadW = nullptr;
ImportHook* loadExW = nullptr;

HMODULE WINAPI recordLoadLibraryA(LPCSTR name) {
  libraryRequests.push_back({"LoadLibraryA", std::wstring(name, name + strlen(name)), 0});
  return loadA->original<decltype(&LoadLibraryA)>()(name);
}
HMODULE WINAPI recordLoadLibraryW(LPCWSTR name) {
  libraryRequests.push_back({"LoadLibraryW", name, 0});
  return loadW->original<decltype(&LoadLibraryW)>()(name);
}
HMODULE WINAPI recordLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
  libraryRequests.push_back({"LoadLibraryExW", name, flags});
  return loadExW->original<decltype(&LoadLibraryExW)>()(name, file, flags);
}

TEST_F(SystemOperations, EveryRunTimeLibraryComesFromTheSystemDirectory) {
  TempFile existing(L"velonar_move_library");
  ASSERT_TRUE(existing.ok());
  libraryRequests.clear();
  size_t beforeMove = 0;
  {
    ImportHook a(library().module(), "kernel32.dll", "LoadLibraryA",
                 reinterpret_cast<void*>(recordLoadLibraryA));
    ImportHook w(library().module(), "kernel32.dll", "LoadLibraryW",
                 reinterpret_cast<void*>(recordLoadLibraryW));
    ImportHook exW(library().module(), "kernel32.dll", "LoadLibraryExW",
                   reinterpret_cast<void*>(recordLoadLibraryExW));
    ASSERT_TRUE(w.installed() && exW.installed());
    // The 32-bit runtime's start-up imports LoadLibraryA; the 64-bit library has no import of
    // it, so nothing of it can ask for a library by an 8-bit name.
    ASSERT_EQ(a.installed(), sizeof(void*) == 4);
    loadA = &a;
    loadW = &w;
    loadExW = &exW;
    EXPECT_FALSE(vm.isNull(vm.call(getRunningModules, misc, JNI_FALSE)));
    EXPECT_GT(vm.call(getPhysicalMemory, misc), 0);
    beforeMove = libraryRequests.size();
    // Looked up once per process: when an earlier test of this process made the lookup, this
    // call asks for nothing.
    EXPECT_TRUE(vm.call(moveWithDelayUntilReboot, misc, vm.newString(existing.path()),
                        static_cast<jstring>(nullptr)));
  }
  bool psapi = false, kernel32 = false;
  for (size_t i = 0; i < libraryRequests.size(); ++i) {
    const LibraryRequest& r = libraryRequests[i];
    SCOPED_TRACE(std::string(r.name.begin(), r.name.end()));
    EXPECT_EQ(r.function, "LoadLibraryExW") << "a search by name reaches the program's directory";
    EXPECT_EQ(r.flags, static_cast<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32));
    psapi = psapi || samePath(r.name, L"psapi.dll");
    kernel32 = kernel32 || (i < beforeMove && samePath(r.name, L"kernel32.dll"));
  }
  EXPECT_TRUE(psapi) << "getRunningModules0 asked for no psapi.dll";
  // kernel32 is in every process: its functions come from it as loaded, never from a load
  // and a free per call.
  EXPECT_FALSE(kernel32) << "getRunningModules0 or getPhysicalMemory0 loaded kernel32.dll";
}

TEST_F(SystemOperations, SettingChangeReachesOtherProcessesWindows) {
  NamedEvent received;
  auto child = Child::start(L"window=visible:Listener setting=" + received.name());
  ASSERT_TRUE(child);
  ASSERT_FALSE(received.wait(0));
  vm.call(broadcastSettingChange, misc);
  // SendMessageTimeout returns once every window has handled the message.
  EXPECT_TRUE(received.wait(0));
}

}  // namespace
}  // namespace velonar::testing
