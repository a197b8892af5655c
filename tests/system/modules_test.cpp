// Misc.getRunningModules0: the caller and its children with their image paths, more of them
// than a native may hold local references for, no list with an entry missing, the ".tmp"
// re-read through the module list and the snapshot fallback (through a stand-in psapi.dll in
// a probe process of its own), and psapi.dll only ever from the system directory.
#include <initializer_list>
#include <sstream>

#include "system/misc_fixture.h"

namespace velonar::testing {
namespace {

struct Entry {
  jint id;
  std::wstring path;
};

// Splits "<id> <path>"; false for anything else.
bool parseEntry(const std::wstring& text, Entry& entry) {
  const size_t space = text.find(L' ');
  if (space == std::wstring::npos || space == 0 || space + 1 >= text.size()) return false;
  for (size_t i = text[0] == L'-' ? 1 : 0; i < space; ++i)
    if (!iswdigit(text[i])) return false;
  entry.id = static_cast<jint>(std::stol(text.substr(0, space)));
  entry.path = text.substr(space + 1);
  return true;
}

std::wstring ownImage() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// A copy of the child program under another name, removed with its directory at the end.
class CopiedImage {
 public:
  explicit CopiedImage(const std::wstring& fileName, const std::wstring& source = childImage()) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    dir_ = std::wstring(temp) + uniqueName(L"velonar_modules");
    CreateDirectoryW(dir_.c_str(), nullptr);
    path_ = dir_ + L"\\" + fileName;
    ok_ = CopyFileW(source.c_str(), path_.c_str(), TRUE) != FALSE;
  }
  ~CopiedImage() {
    DeleteFileW(path_.c_str());
    RemoveDirectoryW(dir_.c_str());
  }
  bool ok() const { return ok_; }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring dir_, path_;
  bool ok_ = false;
};

class RunningModules : public MiscTest {
 protected:
  std::vector<Entry> list(jboolean disableDebug = JNI_FALSE) {
    std::vector<Entry> entries;
    jobjectArray result = vm.call(getRunningModules, misc, disableDebug);
    EXPECT_FALSE(vm.isNull(result));
    if (vm.isNull(result)) return entries;
    for (const std::wstring& text : vm.stringArrayValue(result)) {
      Entry entry;
      EXPECT_TRUE(parseEntry(text, entry)) << std::string(text.begin(), text.end());
      entries.push_back(entry);
    }
    return entries;
  }
  static const Entry* find(const std::vector<Entry>& entries, jint id) {
    for (const Entry& e : entries)
      if (e.id == id) return &e;
    return nullptr;
  }
};

TEST_F(RunningModules, ListsTheCallerAndAChildWithTheirImagePaths) {
  auto child = Child::start(L"linger");
  ASSERT_TRUE(child);
  const std::vector<Entry> entries = list();
  const Entry* self = find(entries, static_cast<jint>(GetCurrentProcessId()));
  ASSERT_NE(self, nullptr);
  EXPECT_TRUE(samePath(self->path, ownImage()))
      << std::string(self->path.begin(), self->path.end());
  const Entry* listed = find(entries, pid(child));
  ASSERT_NE(listed, nullptr);
  EXPECT_TRUE(samePath(listed->path, childImage()));
  EXPECT_EQ(find(entries, 0), nullptr) << "id 0 is never listed";
}

TEST_F(RunningModules, ListsAChildStartedFromATmpFile) {
  CopiedImage image(L"stage.tmp");
  ASSERT_TRUE(image.ok());
  auto child = Child::start(L"linger", image.path());
  ASSERT_TRUE(child);
  const std::vector<Entry> entries = list();
  const Entry* listed = find(entries, pid(child));
  ASSERT_NE(listed, nullptr);
  EXPECT_TRUE(samePath(listed->path, image.path()));
}

// system_child.exe of the build of the other bitness, or "" with the reason.
std::wstring otherChildImage(std::string& why) {
  const std::wstring dir = otherBuildDirectory(&why);
  if (dir.empty()) return L"";
  const std::wstring image = dir + L"\\system_child.exe";
  if (GetFileAttributesW(image.c_str()) == INVALID_FILE_ATTRIBUTES) {
    why = "the other build holds no system_child.exe: " + std::string(image.begin(), image.end());
    return L"";
  }
  return image;
}

// Whether a child runs with the other bitness: a 32-bit child of the 64-bit suite runs under
// WoW64, a 64-bit child of the 32-bit suite does not.
bool ofTheOtherBitness(const Child& child) {
  BOOL wow64 = FALSE;
  return IsWow64Process(child.handle(), &wow64) && (wow64 != FALSE) == (sizeof(void*) == 8);
}

// Each library names a process of the other bitness by its image, and the image query answers
// across the bitness both ways; so does a ".tmp" image (see ATmpImageOfTheOtherBitness).
TEST_F(RunningModules, ListsProcessesOfTheOtherBitnessWithTheirImagePaths) {
  std::string why;
  const std::wstring image = otherChildImage(why);
  if (image.empty()) GTEST_SKIP() << why;
  CopiedImage stage(L"stage.tmp", image);
  ASSERT_TRUE(stage.ok());
  auto plain = Child::start(L"linger", image);
  auto staged = Child::start(L"linger", stage.path());
  ASSERT_TRUE(plain && staged);
  ASSERT_TRUE(ofTheOtherBitness(*plain) && ofTheOtherBitness(*staged));
  const std::vector<Entry> entries = list();
  const Entry* a = find(entries, pid(plain));
  const Entry* b = find(entries, pid(staged));
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(samePath(a->path, image)) << std::string(a->path.begin(), a->path.end());
  EXPECT_TRUE(samePath(b->path, stage.path())) << std::string(b->path.begin(), b->path.end());
}

bool debugPrivilegeEnabled(bool& held) {
  HANDLE token = nullptr;
  held = false;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  LUID luid{};
  LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &luid);
  DWORD size = 0;
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  bool enabled = false;
  if (GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) {
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES& p = privileges->Privileges[i];
      if (p.Luid.LowPart == luid.LowPart && p.Luid.HighPart == luid.HighPart) {
        held = true;
        enabled = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
      }
    }
  }
  CloseHandle(token);
  return enabled;
}

TEST_F(RunningModules, TheArgumentEnablesOrDisablesTheDebugPrivilege) {
  bool held = false;
  debugPrivilegeEnabled(held);
  if (!held) GTEST_SKIP() << "this process's token does not hold SeDebugPrivilege";
  list(JNI_FALSE);
  EXPECT_TRUE(debugPrivilegeEnabled(held));
  list(JNI_TRUE);
  EXPECT_FALSE(debugPrivilegeEnabled(held));
}

TEST_F(RunningModules, AStringTheVmRefusesEndsTheListingWithItsExceptionPending) {
  vm.failNext(jnihost::Fault::NewString);
  EXPECT_TRUE(vm.isNull(vm.call(getRunningModules, misc, JNI_FALSE)));
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/OutOfMemoryError");
  vm.clearException();
  vm.failNext(jnihost::Fault::NewObjectArray);
  EXPECT_TRUE(vm.isNull(vm.call(getRunningModules, misc, JNI_FALSE)));
  vm.clearException();
}

TEST_F(RunningModules, ListsMoreProcessesThanSixteenLocalReferencesWouldHold) {
  // A virtual machine promises a native room for 16 local references, and the host holds the
  // library to that; this prefix runs fewer processes than that of its own.
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < 17; ++i) {
    children.push_back(Child::start(L"linger"));
    ASSERT_TRUE(children.back());
  }
  const std::vector<Entry> entries = list();
  EXPECT_GT(entries.size(), 17u);
  for (const auto& child : children) {
    const Entry* listed = find(entries, pid(child));
    ASSERT_NE(listed, nullptr) << child->id();
    EXPECT_TRUE(samePath(listed->path, childImage()));
  }
}

TEST_F(RunningModules, AnEntryThatCannotBeKeptGivesNull) {
  auto child = Child::start(L"linger");  // two entries at least: the caller and the child
  ASSERT_TRUE(child);
  // The first growth of the list succeeds, so an entry is kept before one is not.
  ShortMemory shortage(ShortMemory::Function::Realloc, 2);
  ASSERT_TRUE(shortage.installed());
  EXPECT_TRUE(vm.isNull(vm.call(getRunningModules, misc, JNI_FALSE)))
      << "a list with processes missing would pass for the whole list";
  EXPECT_GT(shortage.refused(), 0);
  EXPECT_FALSE(vm.exceptionPending());
}

// ---- through the stand-in psapi.dll ----

// One library the probe saw velonar.dll load.
struct Load {
  std::string function;  // LoadLibraryExW, LoadLibraryW or LoadLibraryA
  std::wstring name;     // as asked for
  DWORD flags = 0;
  std::wstring module;  // path of the module returned
  bool standIn = false;
};

struct ProbeRun {
  std::vector<Load> loads;
  std::wstring psapi;
  long standInEnumCalls = -1;  // -1: no stand-in was served
  bool null = false;
  std::wstring standInLoaded;  // any stand-in loaded into the probe, by its path
  std::vector<Entry> entries;
  std::string output;
};

std::wstring widen(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Wine takes DLL overrides of a process it starts from the registry, not from a
// WINEDLLOVERRIDES set in the Windows environment; without one it loads its builtin psapi.dll
// even from beside the probe, and reports it under the stand-in's path. With "native,builtin"
// a psapi.dll file is loaded wherever a search finds one, and the system directory (which
// holds only Wine's placeholder) gives the builtin, as on Windows.
class ProbeOverride {
 public:
  ProbeOverride() {
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key_, nullptr);
    if (key_)
      RegSetValueExW(key_, L"psapi", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"native,builtin"),
                     sizeof(L"native,builtin"));
  }
  ~ProbeOverride() {
    if (key_) RegCloseKey(key_);
    RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
  }

 private:
  static constexpr const wchar_t* kKey =
      L"Software\\Wine\\AppDefaults\\modules_probe.exe\\DllOverrides";
  HKEY key_ = nullptr;
};

std::wstring probeDirectory() {
  return programDirectory() + L"\\fixtures\\psapi";
}

// Runs the probe with the stand-in psapi.dll in the given mode; `serve` hands it to the
// library's request for psapi.dll, otherwise the request goes to Windows as it was made.
ProbeRun runProbe(const char* mode, bool serve = true,
                  const std::wstring& probe = probeDirectory() + L"\\modules_probe.exe",
                  const std::wstring& currentDirectory = L"") {
  ProbeRun run;
  ProbeOverride override;
  SetEnvironmentVariableA("VELONAR_PSAPI_MODE", mode);
  ProcessResult result = runProcess(L"\"" + probe + L"\" \"" + programDirectory() +
                                        L"\\velonar.dll\" " + (serve ? L"serve" : L"plain"),
                                    120000, currentDirectory);
  SetEnvironmentVariableA("VELONAR_PSAPI_MODE", nullptr);
  run.output = result.output;
  EXPECT_EQ(result.exitCode, 0u) << result.output;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("psapi=", 0) == 0) run.psapi = widen(line.substr(6));
    if (line.rfind("standin-enum-calls=", 0) == 0)
      run.standInEnumCalls = std::stol(line.substr(19));
    if (line == "null") run.null = true;
    if (line.rfind("standin-loaded=", 0) == 0) run.standInLoaded = widen(line.substr(15));
    if (line.rfind("load=", 0) == 0) {
      // function|name|0xflags|module|standin or system
      std::vector<std::string> fields;
      std::istringstream parts(line.substr(5));
      for (std::string field; std::getline(parts, field, '|');) fields.push_back(field);
      if (fields.size() == 5)
        run.loads.push_back({fields[0], widen(fields[1]),
                             static_cast<DWORD>(std::stoul(fields[2], nullptr, 16)),
                             widen(fields[3]), fields[4] == "standin"});
    }
    Entry entry;
    if (line.rfind("entry=", 0) == 0 && parseEntry(widen(line.substr(6)), entry))
      run.entries.push_back(entry);
  }
  return run;
}

bool sameName(const std::wstring& a, const wchar_t* b) {
  return CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

// The library asked for psapi.dll from the system directory only, the stand-in answered that
// request, and its EnumProcesses was called.
bool servedByStandIn(const ProbeRun& run) {
  bool asked = false;
  for (const Load& load : run.loads) {
    if (!sameName(load.name, L"psapi.dll")) continue;
    if (load.function != "LoadLibraryExW" || load.flags != LOAD_LIBRARY_SEARCH_SYSTEM32 ||
        !load.standIn)
      return false;
    asked = true;
  }
  return asked && samePath(run.psapi, probeDirectory() + L"\\psapi.dll") &&
         run.standInEnumCalls > 0;
}

TEST_F(RunningModules, FallsBackToSnapshotsWhenTheProcessListFails) {
  if (!isWine()) GTEST_SKIP() << "the stand-in psapi.dll is loaded through a Wine DLL override";
  auto child = Child::start(L"linger");
  ASSERT_TRUE(child);
  const ProbeRun run = runProbe("fail-enum");
  ASSERT_TRUE(servedByStandIn(run)) << run.output;
  ASSERT_FALSE(run.null) << run.output;
  const Entry* listed = RunningModules::find(run.entries, pid(child));
  ASSERT_NE(listed, nullptr) << run.output;
  EXPECT_TRUE(samePath(listed->path, childImage()));
  EXPECT_EQ(RunningModules::find(run.entries, 0), nullptr);
  EXPECT_EQ(run.output.find("could not load functions"), std::string::npos);
}

TEST_F(RunningModules, ATmpImageIsNamedThroughTheModuleList) {
  if (!isWine()) GTEST_SKIP() << "the stand-in psapi.dll is loaded through a Wine DLL override";
  // The stand-in upper-cases the names it reports, so a path read through the module list
  // shows in the entry.
  CopiedImage lower(L"stage.tmp");
  CopiedImage upper(L"STAGE2.TMP");
  ASSERT_TRUE(lower.ok() && upper.ok());
  auto lowerChild = Child::start(L"linger", lower.path());
  auto upperChild = Child::start(L"linger", upper.path());
  auto plainChild = Child::start(L"linger");
  ASSERT_TRUE(lowerChild && upperChild && plainChild);
  const ProbeRun run = runProbe("upper-module-names");
  ASSERT_TRUE(servedByStandIn(run)) << run.output;
  auto upperCased = [](std::wstring s) {
    CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
  };
  const Entry* a = RunningModules::find(run.entries, pid(lowerChild));
  const Entry* b = RunningModules::find(run.entries, pid(upperChild));
  const Entry* c = RunningModules::find(run.entries, pid(plainChild));
  ASSERT_TRUE(a && b && c) << run.output;
  EXPECT_TRUE(samePath(a->path, lower.path()));
  EXPECT_EQ(a->path, upperCased(a->path)) << "a \".tmp\" image is re-read through the module list";
  // ".TMP" is not ".tmp", and other images keep the name of the image query.
  EXPECT_TRUE(samePath(b->path, upper.path()));
  EXPECT_NE(b->path, upperCased(b->path));
  EXPECT_TRUE(samePath(c->path, childImage()));
  EXPECT_NE(c->path, upperCased(c->path));
}

// The ".tmp" re-read goes through the process's module list. The 64-bit library reads a
// 32-bit process's list (its main module is the image); the 32-bit library cannot read a
// 64-bit process's at all, so the entry keeps the path of the image query, which names the
// same file.
TEST_F(RunningModules, ATmpImageOfTheOtherBitness) {
  if (!isWine()) GTEST_SKIP() << "the stand-in psapi.dll is loaded through a Wine DLL override";
  std::string why;
  const std::wstring image = otherChildImage(why);
  if (image.empty()) GTEST_SKIP() << why;
  CopiedImage stage(L"stage.tmp", image);
  ASSERT_TRUE(stage.ok());
  auto child = Child::start(L"linger", stage.path());
  ASSERT_TRUE(child && ofTheOtherBitness(*child));
  const ProbeRun run = runProbe("upper-module-names");
  ASSERT_TRUE(servedByStandIn(run)) << run.output;
  const Entry* listed = RunningModules::find(run.entries, pid(child));
  ASSERT_NE(listed, nullptr) << run.output;
  EXPECT_TRUE(samePath(listed->path, stage.path()));
  std::wstring upper = listed->path;
  CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  EXPECT_EQ(listed->path == upper, sizeof(void*) == 8)
      << "re-read through the module list: " << std::string(upper.begin(), upper.end());
}

// The snapshot strategy names a process by the first module of its module snapshot. The
// 32-bit library is refused a snapshot of a 64-bit process, which it therefore leaves out.
TEST_F(RunningModules, SnapshotsOfTheOtherBitness) {
  if (!isWine()) GTEST_SKIP() << "the stand-in psapi.dll is loaded through a Wine DLL override";
  std::string why;
  const std::wstring image = otherChildImage(why);
  if (image.empty()) GTEST_SKIP() << why;
  auto child = Child::start(L"linger", image);
  ASSERT_TRUE(child && ofTheOtherBitness(*child));
  const ProbeRun run = runProbe("fail-enum");
  ASSERT_TRUE(servedByStandIn(run)) << run.output;
  const Entry* listed = RunningModules::find(run.entries, pid(child));
  if (sizeof(void*) == 4) {
    EXPECT_EQ(listed, nullptr) << run.output;
    return;
  }
  if (!listed)
    GTEST_SKIP() << "this platform takes no module snapshot of a 32-bit process for a 64-bit one";
  EXPECT_TRUE(samePath(listed->path, image));
}

// A temporary directory holding copies of the given files, removed with them at the end.
class FilledDirectory {
 public:
  explicit FilledDirectory(std::initializer_list<std::wstring> files) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + uniqueName(L"velonar_planted");
    ok_ = CreateDirectoryW(path_.c_str(), nullptr) != FALSE;
    for (const std::wstring& file : files) {
      const std::wstring copy = path_ + file.substr(file.find_last_of(L'\\'));
      ok_ = ok_ && CopyFileW(file.c_str(), copy.c_str(), TRUE);
      copies_.push_back(copy);
    }
  }
  ~FilledDirectory() {
    for (const std::wstring& copy : copies_) DeleteFileW(copy.c_str());
    RemoveDirectoryW(path_.c_str());
  }
  bool ok() const { return ok_; }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
  std::vector<std::wstring> copies_;
  bool ok_ = false;
};

bool inSystemDirectory(const std::wstring& module) {
  const std::wstring dir = module.substr(0, module.find_last_of(L'\\'));
  wchar_t system[MAX_PATH] = L"", wow64[MAX_PATH] = L"";
  GetSystemDirectoryW(system, MAX_PATH);
  GetSystemWow64DirectoryW(wow64, MAX_PATH);  // where a 32-bit process's system files are
  return samePath(dir, system) || (wow64[0] && samePath(dir, wow64));
}

TEST_F(RunningModules, APsapiPlantedBesideTheProgramOrInTheCurrentDirectoryIsNeverLoaded) {
  // Under Wine the probe's override lets a psapi.dll file load wherever a search finds one, as
  // on Windows: a search that reached the program's or the current directory would load the
  // plant (the stand-in, which names itself once loaded).
  const std::wstring standIn = probeDirectory() + L"\\psapi.dll";
  FilledDirectory program({probeDirectory() + L"\\modules_probe.exe", standIn});
  FilledDirectory current({standIn});
  ASSERT_TRUE(program.ok() && current.ok());
  const ProbeRun run = runProbe("upper-module-names", false,
                                program.path() + L"\\modules_probe.exe", current.path());
  EXPECT_EQ(run.standInLoaded, L"") << run.output;
  bool asked = false;
  for (const Load& load : run.loads) {
    if (!sameName(load.name, L"psapi.dll")) continue;
    asked = true;
    EXPECT_FALSE(load.standIn) << run.output;
    EXPECT_TRUE(inSystemDirectory(load.module)) << run.output;
  }
  EXPECT_TRUE(asked) << run.output;
  EXPECT_FALSE(run.null) << run.output;
}

}  // namespace
}  // namespace velonar::testing
