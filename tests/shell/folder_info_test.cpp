// FolderInfo natives against the platform's own answers.
#include <shlobj.h>

#include <climits>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "common/owners.h"
#include "shell/shell_testing.h"

namespace {

using velonar::testing::isWine;

class FolderInfoTest : public velonar::testing::NativeTest {
 protected:
  jnihost::Library& lib() { return velonar::testing::library(); }
  jstring special(jint code, bool allUsers) {
    return vm.call(JNIHOST_NATIVE(lib(), FolderInfo, getSpecialFolder0), cls("FolderInfo"), code,
                   static_cast<jboolean>(allUsers));
  }
  jstring fromRegistry(jstring name) {
    return vm.call(JNIHOST_NATIVE(lib(), FolderInfo, getPathFromRegistry0), cls("FolderInfo"),
                   name);
  }
  jstring shortPath(jstring path) {
    return vm.call(JNIHOST_NATIVE(lib(), FolderInfo, getShortPathName0), cls("FolderInfo"), path);
  }
  jint driveType(jstring root) {
    return vm.call(JNIHOST_NATIVE(lib(), FolderInfo, getDriveType0), cls("FolderInfo"), root);
  }
  std::wstring text(jstring s) { return s ? vm.wstringValue(s) : L"<null>"; }
};

// The platform's answer for a CSIDL, asked the same way (created if missing).
std::wstring platformFolder(int csidl) {
  wchar_t path[MAX_PATH] = L"";
  if (SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path) !=
      S_OK)
    return L"<failed>";
  return path;
}

// The platform's answer without creating anything.
std::wstring platformFolderNoCreate(int csidl) {
  wchar_t path[MAX_PATH] = L"";
  const HRESULT hr = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return SUCCEEDED(hr) ? path : L"<failed>";
}

struct FolderCase {
  jint code;
  int currentUser;
  int allUsers;
};
const FolderCase kFolders[] = {
    {1, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY},
    {2, CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU},
    {3, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS},
    {4, CSIDL_STARTUP, CSIDL_COMMON_STARTUP},
    {5, CSIDL_SENDTO, CSIDL_SENDTO},
    {6, CSIDL_FONTS, CSIDL_FONTS},
    {7, CSIDL_APPDATA, CSIDL_COMMON_APPDATA},
    {8, CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS},
    {9, CSIDL_TEMPLATES, CSIDL_COMMON_TEMPLATES},
    {10, CSIDL_FAVORITES, CSIDL_COMMON_FAVORITES},
    {11, CSIDL_LOCAL_APPDATA, CSIDL_LOCAL_APPDATA},
};

TEST_F(FolderInfoTest, EachFolderCodeInBothModesIsThePlatformsFolder) {
  for (const auto& c : kFolders) {
    EXPECT_EQ(text(special(c.code, false)), platformFolder(c.currentUser)) << "code " << c.code;
    EXPECT_EQ(text(special(c.code, true)), platformFolder(c.allUsers))
        << "code " << c.code << " all users";
  }
  // Where the table has two folders, the two answers differ.
  EXPECT_NE(text(special(1, false)), text(special(1, true)));
  EXPECT_NE(text(special(7, false)), text(special(7, true)));
}

TEST_F(FolderInfoTest, SendToFontsAndLocalAppDataIgnoreTheBoolean) {
  for (jint code : {5, 6, 11}) {
    jstring current = special(code, false);
    ASSERT_NE(current, nullptr) << code;
    EXPECT_EQ(text(current), text(special(code, true))) << code;
  }
}

TEST_F(FolderInfoTest, CodesOutsideTheTableGiveTheDesktop) {
  const std::wstring desktop = platformFolder(CSIDL_DESKTOP);
  ASSERT_NE(desktop, L"<failed>");
  for (jint code : {0, 12, -1, 100, INT_MIN, INT_MAX}) {
    EXPECT_EQ(text(special(code, false)), desktop) << code;
    EXPECT_EQ(text(special(code, true)), desktop) << code;
  }
}

// The current user's templates folder pointed, for the test's length, at a path of the test;
// the user's own values are put back afterwards.
class RedirectedTemplates {
 public:
  explicit RedirectedTemplates(const std::wstring& path) {
    for (auto& v : values_) {
      RegOpenKeyExW(HKEY_CURRENT_USER, v.key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &v.handle);
      DWORD size = sizeof(v.data);
      const LSTATUS read =
          v.handle ? RegQueryValueExW(v.handle, L"Templates", nullptr, &v.type, v.data, &size)
                   : ERROR_FILE_NOT_FOUND;
      v.existed = read == ERROR_SUCCESS;
      v.size = size;
      // A value that cannot be saved whole is not touched at all.
      if (read != ERROR_SUCCESS && read != ERROR_FILE_NOT_FOUND && v.handle) {
        RegCloseKey(v.handle);
        v.handle = nullptr;
      }
    }
    HKEY user = values_[0].handle;
    ok_ = user && values_[1].handle &&
          RegSetValueExW(user, L"Templates", 0, REG_EXPAND_SZ,
                         reinterpret_cast<const BYTE*>(path.c_str()),
                         static_cast<DWORD>((path.size() + 1) * 2)) == ERROR_SUCCESS;
  }
  ~RedirectedTemplates() {
    for (auto& v : values_) {
      if (!v.handle) continue;
      if (v.existed)
        RegSetValueExW(v.handle, L"Templates", 0, v.type, v.data, v.size);
      else
        RegDeleteValueW(v.handle, L"Templates");
      RegCloseKey(v.handle);
    }
  }
  bool ok() const { return ok_; }

 private:
  struct Saved {
    const wchar_t* key;
    HKEY handle = nullptr;
    bool existed = false;
    DWORD type = 0, size = 0;
    BYTE data[2048] = {};
  };
  Saved values_[2] = {
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"},
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"}};
  bool ok_ = false;
};

TEST_F(FolderInfoTest, AFolderThatDoesNotExistYetIsCreated) {
  shelltest::TempDir dir;
  ASSERT_TRUE(dir.created());
  const std::wstring missing = dir / L"templates not made yet";
  RedirectedTemplates redirect(missing);
  ASSERT_TRUE(redirect.ok());
  const std::wstring before = platformFolderNoCreate(CSIDL_TEMPLATES);
  if (before != missing && before != L"<failed>")
    GTEST_SKIP() << "this system does not take the templates folder from User Shell Folders: "
                 << shelltest::narrow(before);
  ASSERT_FALSE(shelltest::exists(missing));
  EXPECT_EQ(text(special(9, false)), missing);
  EXPECT_TRUE(shelltest::exists(missing)) << "the shell did not create the folder";
}

TEST_F(FolderInfoTest, AStringTheVmRefusesGivesNullWithItsException) {
  vm.failNext(jnihost::Fault::NewString);
  EXPECT_EQ(special(1, false), nullptr);
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/OutOfMemoryError");
  vm.clearException();
}

// A value of the CurrentVersion key made by the test, under a name of its own.
class CurrentVersionValue {
 public:
  CurrentVersionValue() : name_(velonar::testing::uniqueName(L"velonar_shell")) {
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", 0,
                  KEY_SET_VALUE, &key_);
  }
  ~CurrentVersionValue() {
    if (key_) {
      RegDeleteValueW(key_, name_.c_str());
      RegCloseKey(key_);
    }
  }
  bool set(DWORD type, const void* data, DWORD size) {
    return key_ && RegSetValueExW(key_, name_.c_str(), 0, type, static_cast<const BYTE*>(data),
                                  size) == ERROR_SUCCESS;
  }
  const std::wstring& name() const { return name_; }

 private:
  std::wstring name_;
  HKEY key_ = nullptr;
};

TEST_F(FolderInfoTest, PathFromRegistryReadsTheCurrentVersionKey) {
  wchar_t expected[MAX_PATH];
  DWORD size = sizeof(expected);
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion",
                         L"ProgramFilesDir", RRF_RT_REG_SZ, nullptr, expected, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(text(fromRegistry(vm.newString(u"ProgramFilesDir"))), expected);
  EXPECT_EQ(fromRegistry(vm.newString(velonar::testing::uniqueName(L"velonar_missing"))), nullptr);
}

TEST_F(FolderInfoTest, PathFromRegistryTakesAnyDataAsTextUpToItsLimit) {
  CurrentVersionValue value;
  const DWORD number = 0x00420041;  // the bytes 41 00 42 00: "AB" without a terminator
  if (!value.set(REG_DWORD, &number, sizeof(number)))
    GTEST_SKIP() << "this account may not write values under HKLM's CurrentVersion key";
  jstring name = vm.newString(value.name());
  EXPECT_EQ(text(fromRegistry(name)), L"AB");

  const wchar_t embedded[] = L"ab\0cd";
  ASSERT_TRUE(value.set(REG_BINARY, embedded, sizeof(embedded)));
  EXPECT_EQ(text(fromRegistry(name)), L"ab");

  const std::wstring plain = L"C:\\Some Folder";
  ASSERT_TRUE(value.set(REG_SZ, plain.c_str(), static_cast<DWORD>((plain.size() + 1) * 2)));
  EXPECT_EQ(text(fromRegistry(name)), plain);

  // 32767 bytes fit the announced size: 16383 whole units of 'A' 'A'.
  const std::string fits(32767, 'A');
  ASSERT_TRUE(value.set(REG_BINARY, fits.data(), static_cast<DWORD>(fits.size())));
  EXPECT_EQ(text(fromRegistry(name)), std::wstring(16383, L'\x4141'));
  // One byte more does not.
  const std::string tooLong(32768, 'A');
  ASSERT_TRUE(value.set(REG_BINARY, tooLong.data(), static_cast<DWORD>(tooLong.size())));
  EXPECT_EQ(fromRegistry(name), nullptr);
}

TEST_F(FolderInfoTest, WindowsAndSystemDirectoriesAreThePlatforms) {
  wchar_t windows[MAX_PATH], system[MAX_PATH];
  ASSERT_NE(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
  ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
  EXPECT_EQ(
      text(vm.call(JNIHOST_NATIVE(lib(), FolderInfo, getWindowsDirectory0), cls("FolderInfo"))),
      windows);
  EXPECT_EQ(
      text(vm.call(JNIHOST_NATIVE(lib(), FolderInfo, getSystemDirectory0), cls("FolderInfo"))),
      system);
}

TEST_F(FolderInfoTest, DownloadsDirectoryIsTheKnownFolder) {
  // Freed whether the call succeeds or not, as the call asks.
  velonar::CoTaskMemory<PWSTR> expected;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, expected.put()), S_OK);
  const std::wstring downloads = expected.get();
  expected.reset();
  auto fn = JNIHOST_NATIVE(lib(), FolderInfo, getDownloadsDirectory0);
  EXPECT_EQ(text(vm.call(fn, cls("FolderInfo"))), downloads);
  EXPECT_EQ(text(vm.call(fn, cls("FolderInfo"))), downloads);  // the stored address
}

TEST_F(FolderInfoTest, DriveTypes) {
  EXPECT_EQ(driveType(vm.newString(u"C:\\")), DRIVE_FIXED);
  const DWORD drives = GetLogicalDrives();
  wchar_t unmapped = 0;
  for (wchar_t letter = L'Z'; letter >= L'D' && !unmapped; --letter)
    if (!(drives & (1u << (letter - L'A')))) unmapped = letter;
  ASSERT_NE(unmapped, 0) << "every drive letter is mapped";
  const std::wstring root = std::wstring(1, unmapped) + L":\\";
  EXPECT_EQ(driveType(vm.newString(root)), DRIVE_NO_ROOT_DIR) << shelltest::narrow(root);
  // Null: the root of the current directory.
  EXPECT_EQ(driveType(nullptr), static_cast<jint>(GetDriveTypeW(nullptr)));
}

TEST_F(FolderInfoTest, NamesHoldingUPlus0000AreRefused) {
  const std::wstring nul(L"\0tail", 5);
  // Each name, cut at its U+0000, names something that exists.
  ASSERT_NE(fromRegistry(vm.newString(u"ProgramFilesDir")), nullptr);
  for (const std::wstring& name :
       {L"ProgramFilesDir" + nul, L"ProgramFilesDir" + std::wstring(1, L'\0')})
    EXPECT_EQ(fromRegistry(vm.newString(name)), nullptr) << shelltest::narrow(name);

  // A text that names no root is what Windows calls an invalid root.
  struct DriveCase {
    int line;
    std::wstring root;
  };
  const DriveCase drives[] = {
      {__LINE__, L"C:\\" + nul},
      {__LINE__, std::wstring(1, L'\0')},  // cut: the root of the current directory
      {__LINE__, std::wstring(L"\0C:\\", 4)},
  };
  ASSERT_EQ(driveType(vm.newString(u"C:\\")), DRIVE_FIXED);
  for (const auto& c : drives)
    EXPECT_EQ(driveType(vm.newString(c.root)), DRIVE_NO_ROOT_DIR) << "case at line " << c.line;

  // No short form is made for a name that cannot be passed whole: the caller's own string.
  shelltest::TempDir dir;
  ASSERT_TRUE(dir.created());
  const std::wstring longPath = dir / L"some rather long file name.data";
  ASSERT_TRUE(shelltest::writeFile(longPath, "x"));
  for (const std::wstring& path : {longPath + nul, longPath + std::wstring(1, L'\0')}) {
    jstring argument = vm.newString(path);
    EXPECT_TRUE(vm.env()->IsSameObject(shortPath(argument), argument)) << shelltest::narrow(path);
  }
}

TEST_F(FolderInfoTest, ARootWhoseCopyFailedIsOfUnknownType) {
  // Memory short for the copy, with no exception: not the current directory's drive either.
  // Refused through the host by its text, then by its size.
  const std::wstring steps = velonar::testing::copiedOnTheHeap(L"C:\\", 301, L'\\');
  ASSERT_EQ(driveType(vm.newString(steps)), DRIVE_FIXED) << "the root, whatever its backslashes";
  vm.failNext(jnihost::Fault::StringCopy, 1, velonar::testing::utf8(steps));
  EXPECT_EQ(driveType(vm.newString(steps)), DRIVE_UNKNOWN);
  EXPECT_EQ(vm.refusedCopies(), 1);
  EXPECT_FALSE(vm.exceptionPending());
  const std::wstring root = L"C:\\" + std::wstring(4996, L'x');
  velonar::testing::ShortMemory failing(
      velonar::testing::ShortMemory::OfSize{velonar::testing::ShortMemory::copyOf(root.size())});
  ASSERT_TRUE(failing.installed());
  EXPECT_EQ(driveType(vm.newString(root)), DRIVE_UNKNOWN);
  EXPECT_EQ(failing.refused(), 1);
  EXPECT_FALSE(vm.exceptionPending());
}

TEST_F(FolderInfoTest, ShortPathOfAMissingPathIsTheSameString) {
  shelltest::TempDir dir;
  ASSERT_TRUE(dir.created());
  jstring missing = vm.newString(dir / L"no such file with a long name.txt");
  jstring result = shortPath(missing);
  EXPECT_TRUE(vm.env()->IsSameObject(result, missing));
  EXPECT_EQ(shortPath(nullptr), nullptr);
}

TEST_F(FolderInfoTest, ShortPathOpensTheSameFile) {
  shelltest::TempDir dir;
  ASSERT_TRUE(dir.created());
  const std::wstring longPath = dir / L"some rather long file name.data";
  const std::string content = shelltest::narrow(velonar::testing::uniqueName(L"content"));
  ASSERT_TRUE(shelltest::writeFile(longPath, content));
  jstring argument = vm.newString(longPath);
  jstring result = shortPath(argument);
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(vm.env()->IsSameObject(result, argument));
  wchar_t expected[MAX_PATH];
  ASSERT_NE(GetShortPathNameW(longPath.c_str(), expected, MAX_PATH), 0u);
  const std::wstring shortForm = vm.wstringValue(result);
  EXPECT_EQ(shortForm, expected);
  // Short names are generated by the file system (hashed under Wine), so the form is not
  // predicted: it differs from the long name and opens the same file.
  EXPECT_NE(shortForm, longPath);
  EXPECT_EQ(shortForm.find(L' '), std::wstring::npos) << shelltest::narrow(shortForm);
  EXPECT_EQ(shelltest::readFile(shortForm), content);
}

// A short form longer than MAX_PATH is written into room for the longest path, whole.
TEST_F(FolderInfoTest, AShortPathLongerThanMaxPathIsWholeToo) {
  shelltest::TempDir dir;
  ASSERT_TRUE(dir.created());
  std::vector<std::wstring> folders;
  std::wstring path = L"\\\\?\\" + (dir / L"");
  if (path.back() == L'\\') path.pop_back();
  for (int i = 0; i < 40; ++i) {
    path += L"\\a rather long folder name " + std::to_wstring(i);
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << GetLastError();
    folders.push_back(path);
  }
  std::vector<wchar_t> expected(32768);
  const DWORD n = GetShortPathNameW(path.c_str(), expected.data(), 32768);
  ASSERT_GT(n, static_cast<DWORD>(MAX_PATH));
  ASSERT_LT(n, 32768u);
  jstring argument = vm.newString(path);
  jstring result = shortPath(argument);
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(vm.env()->IsSameObject(result, argument));
  EXPECT_EQ(vm.wstringValue(result), std::wstring(expected.data(), n));
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) RemoveDirectoryW(it->c_str());
}

TEST_F(FolderInfoTest, LibrariesComeFromTheSystemDirectoryOnly) {
  // A fresh process, so that each native makes its first load; the child records every load
  // request of velonar.dll. A bare name must carry the system-directory-only search flag; a
  // full name must lie in the system directory.
  const auto result =
      shelltest::runChild(L"loads \"" + shelltest::fixture(L"ver_1_2_3_4.dll") + L"\"");
  ASSERT_EQ(result.exitCode, 0u) << result.output;
  EXPECT_NE(result.output.find("compare 0"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("downloads found"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("windows found"), std::string::npos) << result.output;
  wchar_t system[MAX_PATH];
  ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::string systemPrefix = shelltest::narrow(std::wstring(system) + L"\\");
  std::set<std::string> bareNames;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("load ", 0) != 0) continue;
    std::istringstream fields(line.substr(5));
    std::string function, name, flags;
    fields >> function >> name >> flags;
    if (name.rfind(systemPrefix, 0) == 0) continue;  // a full name in the system directory
    EXPECT_EQ(function, "LoadLibraryExW") << line;
    EXPECT_EQ(flags, "800") << line;  // LOAD_LIBRARY_SEARCH_SYSTEM32
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    bareNames.insert(name);
  }
  // kernel32, in every process, is used as it is loaded: never loaded and freed for a call.
  EXPECT_THAT(bareNames, ::testing::UnorderedElementsAre("shell32.dll", "version.dll"))
      << result.output;
}

// ---- the choice of the folder library, in fresh processes ----------------------------------

// Output of shell_child's "folders" mode: "code allUsers" -> text.
std::map<std::string, std::string> folderLines(const std::string& output) {
  std::map<std::string, std::string> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string code, allUsers, rest;
    fields >> code >> allUsers;
    std::getline(fields, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    lines[code + " " + allUsers] = rest;
  }
  return lines;
}

std::string fakeAnswer(int csidl) {
  char buffer[64];
  snprintf(buffer, sizeof(buffer), "C:\\fixture-shfoldr\\%04x", csidl | CSIDL_FLAG_CREATE);
  return buffer;
}

// Puts a fixture module as _shfoldr.dll into the system directory for one child run.
class FolderLibraryChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!isWine())
      GTEST_SKIP() << "puts a module into the system directory, which only the run's own Wine "
                      "prefix allows";
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    installed_ = std::wstring(system) + L"\\_shfoldr.dll";
    if (shelltest::exists(installed_))
      GTEST_SKIP() << "a _shfoldr.dll is already installed in this prefix";
  }
  void TearDown() override {
    if (placed_) {
      EXPECT_TRUE(DeleteFileW(installed_.c_str()));
    }
  }
  void install(const wchar_t* fixtureName) {
    ASSERT_TRUE(CopyFileW(shelltest::fixture(fixtureName).c_str(), installed_.c_str(), TRUE))
        << GetLastError();
    placed_ = true;
  }
  std::map<std::string, std::string> runFolders(const std::wstring& directory = L"") {
    auto result = shelltest::runChild(L"folders", directory);
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    return folderLines(result.output);
  }

  std::wstring installed_;
  bool placed_ = false;
};

TEST_F(FolderLibraryChoice, ANewerRedistributableProvidesTheFolders) {
  install(L"shfoldr_newer.dll");
  auto lines = runFolders();
  // The fake answers with the CSIDL it was asked for, so the whole table shows, with the
  // flag that creates a missing folder.
  for (const auto& c : kFolders) {
    EXPECT_EQ(lines[std::to_string(c.code) + " 0"], fakeAnswer(c.currentUser)) << c.code;
    EXPECT_EQ(lines[std::to_string(c.code) + " 1"], fakeAnswer(c.allUsers)) << c.code;
  }
  for (const char* code : {"0", "12", "-1"}) {
    EXPECT_EQ(lines[std::string(code) + " 0"], fakeAnswer(CSIDL_DESKTOP)) << code;
    EXPECT_EQ(lines[std::string(code) + " 1"], fakeAnswer(CSIDL_DESKTOP)) << code;
  }
}

TEST_F(FolderLibraryChoice, AnUnversionedRedistributableIsTriedFirst) {
  install(L"shfoldr_unversioned.dll");
  auto lines = runFolders();
  EXPECT_EQ(lines["1 0"], fakeAnswer(CSIDL_DESKTOPDIRECTORY));
}

TEST_F(FolderLibraryChoice, AnOlderRedistributableLeavesTheSystemLibrary) {
  install(L"shfoldr_older.dll");
  auto lines = runFolders();
  EXPECT_EQ(lines["1 0"], shelltest::narrow(platformFolder(CSIDL_DESKTOPDIRECTORY)));
  EXPECT_EQ(lines["8 1"], shelltest::narrow(platformFolder(CSIDL_COMMON_DOCUMENTS)));
}

TEST_F(FolderLibraryChoice, ALibraryWithoutTheFunctionMeansNullForTheWholeProcess) {
  // Newer, so it is chosen, but it lacks SHGetFolderPathW: the resolution ends there.
  install(L"shfoldr_no_function.dll");
  auto lines = runFolders();
  ASSERT_FALSE(lines.empty());
  for (const auto& [key, value] : lines) EXPECT_EQ(value, "null") << key;
}

TEST_F(FolderLibraryChoice, ACopyInTheCurrentDirectoryIsNotLoaded) {
  // Only the system directory counts: a _shfoldr.dll planted where the program runs is
  // neither compared nor loaded.
  shelltest::TempDir dir;
  ASSERT_TRUE(dir.created());
  ASSERT_TRUE(CopyFileW(shelltest::fixture(L"shfoldr_newer.dll").c_str(),
                        (dir / L"_shfoldr.dll").c_str(), TRUE));
  auto lines = runFolders(dir.path());
  EXPECT_EQ(lines["1 0"], shelltest::narrow(platformFolder(CSIDL_DESKTOPDIRECTORY)));
}

// The system directory of each library is that of its own bitness: the 64-bit one's files lie
// in System32 itself, the 32-bit one's in SysWOW64, which a 32-bit process sees under the name
// of System32 (getSystemDirectory0 gives that same name to both). A redistributable of the
// library's own bitness placed in the other bitness's system directory is therefore never
// compared or loaded.
TEST_F(FolderLibraryChoice, ARedistributableInTheOtherBitnessSystemDirectoryIsNotSeen) {
  wchar_t windows[MAX_PATH], wow64[MAX_PATH];
  ASSERT_NE(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
  if (GetSystemWow64DirectoryW(wow64, MAX_PATH) == 0)
    GTEST_SKIP() << "this system has a single system directory";
#ifdef _WIN64
  const std::wstring other = std::wstring(wow64) + L"\\_shfoldr.dll";
#else
  // System32 as it is, past the redirection of this 32-bit process.
  const std::wstring other = std::wstring(windows) + L"\\Sysnative\\_shfoldr.dll";
#endif
  if (shelltest::exists(other)) GTEST_SKIP() << "a _shfoldr.dll is already installed there";
  ASSERT_TRUE(CopyFileW(shelltest::fixture(L"shfoldr_newer.dll").c_str(), other.c_str(), TRUE))
      << GetLastError();
  auto lines = runFolders();
  EXPECT_TRUE(DeleteFileW(other.c_str()));
  EXPECT_EQ(lines["1 0"], shelltest::narrow(platformFolder(CSIDL_DESKTOPDIRECTORY)));
  EXPECT_EQ(lines["8 1"], shelltest::narrow(platformFolder(CSIDL_COMMON_DOCUMENTS)));

  // The name both libraries give the system directory.
  wchar_t system[MAX_PATH];
  ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
  EXPECT_TRUE(CompareStringOrdinal(system, -1, (std::wstring(windows) + L"\\system32").c_str(), -1,
                                   TRUE) == CSTR_EQUAL)
      << shelltest::narrow(system);
}

TEST_F(FolderLibraryChoice, WithoutARedistributableTheSystemLibraryAnswers) {
  auto lines = runFolders();
  for (const auto& c : kFolders)
    EXPECT_EQ(lines[std::to_string(c.code) + " 0"],
              shelltest::narrow(platformFolder(c.currentUser)))
        << c.code;
}

}  // namespace
