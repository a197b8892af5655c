// ShellLink natives: links written through the shell, then read back two ways: through the
// shell's link object, and from the file itself (its header, and lnkinfo on the Linux side).
#include <shlobj.h>
#include <shobjidl.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/links.h"
#include "common/path_spellings.h"
#include "common/reparse_tags.h"
#include "shell/fake_shell_link.h"
#include "shell/recording_shell_link.h"
#include "shell/shell_testing.h"

namespace {

// The same bits are tested in two places: in the flags stored in the file's header and in those
// the link object reports.
constexpr DWORD kHasName = 0x4, kHasWorkingDir = 0x10, kHasArguments = 0x20,
                kHasIconLocation = 0x40, kRunAsUser = 0x2000;

// What the shell's link object reads back from a file.
struct LinkRead {
  // Starts as a failure, so a link object that could not be created looks like a file that could
  // not be loaded.
  HRESULT loaded = E_FAIL;
  std::wstring path, workingDirectory, arguments, iconFile, description;
  // Starts at -1 so that a 0 seen by a test must have come from the link object.
  int iconIndex = -1;
  DWORD flags = 0;
};

// The calling thread needs an open COM apartment; in the tests the fixture's SetUp has opened it.
// On a failure the fields keep their defaults, so callers check loaded before they trust an empty
// text.
LinkRead readThroughShell(const std::wstring& file) {
  LinkRead r;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return r;
  IPersistFile* persist = nullptr;
  link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
  r.loaded = persist ? persist->Load(file.c_str(), STGM_READ) : E_NOINTERFACE;
  if (SUCCEEDED(r.loaded)) {
    wchar_t buffer[4096];
    // The buffer is emptied before each getter. A getter that fails or writes nothing then gives
    // an empty text, not the text of the property read before it.
    buffer[0] = 0;
    // SLGP_RAWPATH asks for the path as the link stores it, with any environment variables left
    // unexpanded.
    link->GetPath(buffer, 4096, nullptr, SLGP_RAWPATH);
    r.path = buffer;
    buffer[0] = 0;
    link->GetWorkingDirectory(buffer, 4096);
    r.workingDirectory = buffer;
    buffer[0] = 0;
    link->GetArguments(buffer, 4096);
    r.arguments = buffer;
    buffer[0] = 0;
    link->GetIconLocation(buffer, 4096, &r.iconIndex);
    r.iconFile = buffer;
    buffer[0] = 0;
    link->GetDescription(buffer, 4096);
    r.description = buffer;
    IShellLinkDataList* data = nullptr;
    // flags stays 0 if the object does not offer this interface, which looks the same as a link
    // with no flags.
    if (SUCCEEDED(link->QueryInterface(IID_IShellLinkDataList, reinterpret_cast<void**>(&data)))) {
      data->GetFlags(&r.flags);
      data->Release();
    }
  }
  if (persist) persist->Release();
  link->Release();
  return r;
}

// The header fields of the file: link flags at 0x14, show command at 0x3C.
struct LinkHeader {
  bool valid = false;
  DWORD flags = 0;
  DWORD showCommand = 0;
};

// A link file starts with its header's size, 0x4C (76 bytes), whose low byte comes first. A file
// shorter than that or with another first byte is reported as not valid. The last byte read here
// is at 0x3F, so the length check covers both copies.
LinkHeader readHeader(const std::wstring& file) {
  LinkHeader h;
  const std::string bytes = shelltest::readFile(file);
  if (bytes.size() < 0x4C || bytes[0] != 0x4C) return h;
  memcpy(&h.flags, bytes.data() + 0x14, 4);
  memcpy(&h.showCommand, bytes.data() + 0x3C, 4);
  h.valid = true;
  return h;
}

using WineUnixFileName = char*(CDECL*)(LPCWSTR);

// lnkinfo's fields ("Local path", "Working directory", ...) for a link file, run on the
// Linux side through Wine. Empty when that is not possible, with the reason in `why`.
std::map<std::string, std::string> lnkinfo(const shelltest::TempDir& dir, const std::wstring& file,
                                           std::string& why) {
  // Each early return leaves this map empty and sets why, which the tests print as their reason
  // for skipping.
  std::map<std::string, std::string> fields;
  auto unixName = reinterpret_cast<WineUnixFileName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  // Only Wine's kernel32 exports this function, so looking it up also tells whether the process
  // runs under Wine.
  if (!unixName) {
    why = "lnkinfo runs on the Linux side, which only Wine reaches";
    return fields;
  }
  if (!shelltest::exists(L"Z:\\usr\\bin\\lnkinfo")) {
    why = "/usr/bin/lnkinfo is not installed (Debian's liblnk-utils)";
    return fields;
  }
  auto toUnix = [&](const std::wstring& path) {
    // The name comes back in memory from the process heap, so it is copied into a string and then
    // freed to that heap.
    char* name = unixName(path.c_str());
    std::string s = name ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return s;
  };
  const std::wstring outName = velonar::testing::uniqueName(L"lnkinfo") + L".txt";
  const std::string out = toUnix(dir / outName);
  // The output appears under its final name only when complete; the directory's change
  // notification says when to look.
  HANDLE change =
      FindFirstChangeNotificationW(dir.path().c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  // The output is written under a ".part" name and renamed when complete. The semicolon before mv,
  // in place of &&, lets the rename happen even if lnkinfo fails; its error text is in the file
  // too, so the wait below ends early and not at the deadline.
  std::string command = "/usr/bin/lnkinfo '" + toUnix(file) + "' > '" + out + ".part' 2>&1; mv '" +
                        out + ".part' '" + out + "'";
  std::wstring line = L"Z:\\bin\\sh -c \"";
  // The cast through unsigned char keeps a byte such as 0xC3 at 0x00C3; a signed char would widen
  // to 0xFFC3.
  for (char c : command) line += static_cast<wchar_t>(static_cast<unsigned char>(c));
  line += L"\"";
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};
  // The change watch is already open here, so a rename that happens before the loop starts waiting
  // still signals it.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    why = "could not start /bin/sh through Wine";
    FindCloseChangeNotification(change);
    return fields;
  }
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);  // Wine gives no handle for a Unix process
  // The time left is taken as a difference, which survives the tick counter's wrap. Started at
  // 0xFFFFFFF0, the deadline wraps to 59984; at tick 0xFFFFFFFA the difference is still 59990, and
  // it turns negative as an int once the deadline has passed.
  const DWORD deadline = GetTickCount() + 60000;
  // The name is tested before each wait, so output that is already there costs no wait.
  while (!shelltest::exists(dir / outName)) {
    const DWORD now = GetTickCount();
    if (static_cast<int>(deadline - now) <= 0 ||
        WaitForSingleObject(change, deadline - now) != WAIT_OBJECT_0)
      break;
    // The ".part" file's creation signals the watch too, so a wake-up does not prove that the
    // output is ready. The watch is armed again before the loop looks for the final name once
    // more.
    FindNextChangeNotification(change);
  }
  FindCloseChangeNotification(change);
  const std::string text = shelltest::readFile(dir / outName);
  if (text.empty()) why = "lnkinfo wrote nothing within a minute";
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    // The split is at the first colon, so later ones stay in the value: "Local path : C:\windows"
    // gives the key "Local path" and the value "C:\windows".
    const size_t colon = l.find(':');
    if (colon == std::string::npos) continue;
    std::string key = l.substr(0, colon), value = l.substr(colon + 1);
    key.erase(0, key.find_first_not_of(" \t"));
    // For a key of nothing but blanks, the search finds nothing and npos + 1 wraps to 0, so the
    // erase runs from the start and the key is empty.
    key.erase(key.find_last_not_of(" \t") + 1);
    // One space after the colon is taken as the separator; further ones stay part of the value.
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    // The first line with a given key wins, so a later section that repeats a name does not
    // replace it.
    if (!fields.count(key)) fields[key] = value;
  }
  return fields;
}

// Gives each test its own directory and an open COM apartment on the test's thread. The apartment
// is opened and closed through the natives under test, so initialize0 and uninitialize run around
// every test here, and the link readers above rely on it as well.
class ShellLinkTest : public velonar::testing::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    ASSERT_TRUE(dir_.created());
    EXPECT_TRUE(vm.call(JNIHOST_NATIVE(lib(), ShellLink, initialize0), cls("ShellLink")));
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the apartment is closed while the base fixture is
    // still set up.
    EXPECT_TRUE(vm.call(JNIHOST_NATIVE(lib(), ShellLink, uninitialize), cls("ShellLink")));
    NativeTest::TearDown();
  }
  jnihost::Library& lib() { return velonar::testing::library(); }
  jstring str(const std::wstring& s) { return vm.newString(s); }
  // Keeps two cases apart: a null pointer becomes a Java null, while L"" becomes an empty Java
  // string.
  jstring strOrNull(const wchar_t* s) { return s ? vm.newString(std::wstring_view(s)) : nullptr; }
  // Passes exactly the string's bytes, with zeros inside it kept and no terminator added; ansi()
  // below is the variant with one.
  jbyteArray bytes(const std::string& s) { return vm.newByteArray(std::string_view(s)); }
  jbyteArray ansi(const char* s) {  // with its terminator
    return s ? vm.newByteArray(std::string_view(s, strlen(s) + 1)) : nullptr;
  }
  jbyteArray wide(const std::wstring& s) {  // UTF-16LE with its terminator
    // The length is in bytes, two per UTF-16 unit: "ab" gives (2 + 1) * 2 = 6.
    return vm.newByteArray(
        std::string_view(reinterpret_cast<const char*>(s.c_str()), (s.size() + 1) * 2));
  }

  // The file name is a reference and so cannot be null here; a test that needs a null one calls
  // the native directly.
  jboolean createWide(const std::wstring& file, const wchar_t* target, const wchar_t* directory,
                      const wchar_t* icon, const wchar_t* arguments, bool runAs,
                      const wchar_t* description, jint show) {
    return vm.call(JNIHOST_NATIVE(lib(), ShellLink, createWide0), cls("ShellLink"), str(file),
                   strOrNull(target), strOrNull(directory), strOrNull(icon), strOrNull(arguments),
                   static_cast<jboolean>(runAs), strOrNull(description), show);
  }
  // Takes JNI objects and not C strings, so that a test can choose arrays with a terminator,
  // without one, or null. This native has no parameter for the show command.
  jboolean create(jstring file, jbyteArray target, jbyteArray directory, jbyteArray icon,
                  jbyteArray arguments, bool runAs, jbyteArray description) {
    return vm.call(JNIHOST_NATIVE(lib(), ShellLink, create0), cls("ShellLink"), file, target,
                   directory, icon, arguments, static_cast<jboolean>(runAs), description);
  }

  shelltest::TempDir dir_;
};

TEST_F(ShellLinkTest, WideLinkWithEveryPropertyReadsBackBothWays) {
  const std::wstring file = dir_ / L"every property.lnk";
  const std::wstring target = L"C:\\windows\\notepad.exe";
  const std::wstring directory = L"C:\\windows\\temp";
  const std::wstring icon = L"C:\\windows\\system32\\shell32.dll";
  // Quotes, spaces and two characters outside ASCII show that the arguments are stored unchanged,
  // without requoting or a trip through an ANSI code page.
  const std::wstring arguments = L"--open \"a file.txt\" \x00e9\x4e2d";
  const std::wstring description = L"A link made by the shell suite";
  // SW_SHOWMINNOACTIVE differs from the default SW_SHOWNORMAL, so a show command that was dropped
  // on the way would be noticed.
  ASSERT_TRUE(createWide(file, target.c_str(), directory.c_str(), icon.c_str(), arguments.c_str(),
                         false, description.c_str(), SW_SHOWMINNOACTIVE));

  const LinkRead r = readThroughShell(file);
  ASSERT_EQ(r.loaded, S_OK);
  EXPECT_EQ(r.path, target);
  EXPECT_EQ(r.workingDirectory, directory);
  EXPECT_EQ(r.arguments, arguments);
  EXPECT_EQ(r.iconFile, icon);
  EXPECT_EQ(r.iconIndex, 0);
  EXPECT_EQ(r.description, description);

  const LinkHeader h = readHeader(file);
  ASSERT_TRUE(h.valid);
  // The shell object reads the show command back as 1 under Wine; the file holds it.
  EXPECT_EQ(h.showCommand, static_cast<DWORD>(SW_SHOWMINNOACTIVE));
  // The four bits are tested together. Other flags may be set too, since the shell adds some of
  // its own.
  const DWORD present = kHasName | kHasWorkingDir | kHasArguments | kHasIconLocation;
  EXPECT_EQ(h.flags & present, present);
  EXPECT_EQ(h.flags & kRunAsUser, 0u);

  std::string why;
  auto info = lnkinfo(dir_, file, why);
  // The skip comes after the checks that need no tool, so those have run and can still fail the
  // test where lnkinfo is not available.
  if (info.empty()) GTEST_SKIP() << why;
  // Indexing the map adds an empty value for a field that lnkinfo did not print, so a missing
  // field fails the comparison.
  EXPECT_EQ(info["Local path"], shelltest::narrow(target));
  EXPECT_EQ(info["Working directory"], shelltest::narrow(directory));
  EXPECT_EQ(info["Command line arguments"], shelltest::narrow(arguments));
  EXPECT_EQ(info["Icon location"], shelltest::narrow(icon));
  EXPECT_EQ(info["Icon index"], "0");
  EXPECT_EQ(info["Description"], shelltest::narrow(description));
}

TEST_F(ShellLinkTest, WideLinkWithoutOptionalPropertiesHoldsTargetDirectoryAndShowCommand) {
  const std::wstring file = dir_ / L"bare.lnk";
  ASSERT_TRUE(createWide(file, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr, nullptr, false,
                         nullptr, SW_SHOWMAXIMIZED));
  const LinkRead r = readThroughShell(file);
  ASSERT_EQ(r.loaded, S_OK);
  EXPECT_EQ(r.path, L"C:\\windows\\notepad.exe");
  EXPECT_EQ(r.workingDirectory, L"C:\\windows");
  EXPECT_EQ(r.arguments, L"");
  EXPECT_EQ(r.description, L"");
  EXPECT_EQ(r.iconFile, L"");
  const LinkHeader h = readHeader(file);
  ASSERT_TRUE(h.valid);
  EXPECT_EQ(h.showCommand, static_cast<DWORD>(SW_SHOWMAXIMIZED));
  // The empty texts read above could also come from properties stored as empty; clear bits show
  // that they are not in the file at all.
  EXPECT_EQ(h.flags & (kHasName | kHasArguments | kHasIconLocation), 0u);
  EXPECT_EQ(h.flags & kHasWorkingDir, kHasWorkingDir);

  std::string why;
  auto info = lnkinfo(dir_, file, why);
  if (info.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(info["Local path"], "C:\\windows\\notepad.exe");
  EXPECT_EQ(info["Working directory"], "C:\\windows");
  // count tells an absent line from an empty one, which indexing the map could not.
  EXPECT_EQ(info.count("Command line arguments"), 0u);
  EXPECT_EQ(info.count("Icon location"), 0u);
  EXPECT_EQ(info.count("Description"), 0u);
}

TEST_F(ShellLinkTest, AnsiLinkWithEveryPropertyAndTheDefaultShowCommand) {
  const std::wstring file = dir_ / L"ansi.lnk";
  // This native takes its texts as byte arrays; only the file name is a Java string.
  ASSERT_TRUE(create(str(file), ansi("C:\\windows\\notepad.exe"), ansi("C:\\windows\\temp"),
                     ansi("C:\\windows\\system32\\shell32.dll"), ansi("/x /y"), false,
                     ansi("ANSI description")));
  const LinkRead r = readThroughShell(file);
  ASSERT_EQ(r.loaded, S_OK);
  EXPECT_EQ(r.path, L"C:\\windows\\notepad.exe");
  EXPECT_EQ(r.workingDirectory, L"C:\\windows\\temp");
  EXPECT_EQ(r.arguments, L"/x /y");
  EXPECT_EQ(r.iconFile, L"C:\\windows\\system32\\shell32.dll");
  EXPECT_EQ(r.description, L"ANSI description");
  const LinkHeader h = readHeader(file);
  ASSERT_TRUE(h.valid);
  // SW_SHOWNORMAL is 1, the show command a new link object starts with.
  EXPECT_EQ(h.showCommand, static_cast<DWORD>(SW_SHOWNORMAL));  // never set
  EXPECT_EQ(h.flags & kRunAsUser, 0u);

  std::string why;
  auto info = lnkinfo(dir_, file, why);
  if (info.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(info["Local path"], "C:\\windows\\notepad.exe");
  EXPECT_EQ(info["Working directory"], "C:\\windows\\temp");
  EXPECT_EQ(info["Command line arguments"], "/x /y");
  EXPECT_EQ(info["Icon location"], "C:\\windows\\system32\\shell32.dll");
  EXPECT_EQ(info["Description"], "ANSI description");
}

TEST_F(ShellLinkTest, AnsiArraysNeedNoTerminatorAndEndAtTheirFirstZero) {
  const std::wstring file = dir_ / L"unterminated.lnk";
  // No zero byte anywhere: the text is the whole array and nothing after it.
  ASSERT_TRUE(create(str(file), bytes("C:\\windows\\notepad.exe"), bytes("C:\\windows"), nullptr,
                     bytes(std::string("/a\0/b", 5)), false, bytes("described")));
  const LinkRead r = readThroughShell(file);
  ASSERT_EQ(r.loaded, S_OK);
  EXPECT_EQ(r.path, L"C:\\windows\\notepad.exe");
  EXPECT_EQ(r.workingDirectory, L"C:\\windows");
  // The array holds five bytes, given with an explicit length because a plain literal would stop
  // at its zero. The text ends after the first two.
  EXPECT_EQ(r.arguments, L"/a");
  EXPECT_EQ(r.description, L"described");
  // An empty array is an empty text.
  const std::wstring second = dir_ / L"empty description.lnk";
  ASSERT_TRUE(create(str(second), bytes("C:\\windows\\notepad.exe"), bytes("C:\\windows"), nullptr,
                     nullptr, false, bytes("")));
  // Compared by text alone: the check does not say whether an empty description is stored or left
  // out.
  EXPECT_EQ(readThroughShell(second).description, L"");
}

TEST_F(ShellLinkTest, AnsiLinkWithoutOptionalProperties) {
  const std::wstring file = dir_ / L"ansi bare.lnk";
  ASSERT_TRUE(create(str(file), ansi("C:\\windows\\notepad.exe"), ansi("C:\\windows"), nullptr,
                     nullptr, false, nullptr));
  const LinkHeader h = readHeader(file);
  ASSERT_TRUE(h.valid);
  EXPECT_EQ(h.flags & (kHasName | kHasArguments | kHasIconLocation), 0u);
  EXPECT_EQ(readThroughShell(file).path, L"C:\\windows\\notepad.exe");
}

// Each call leaves out one argument and keeps the others valid, so a refusal can only be due to
// the missing one. The ANSI native requires the file, the target and the directory.
TEST_F(ShellLinkTest, MissingRequiredArgumentsGiveFalseAndNoFile) {
  const std::wstring file = dir_ / L"refused.lnk";
  jbyteArray target = ansi("C:\\windows\\notepad.exe");
  jbyteArray directory = ansi("C:\\windows");
  EXPECT_FALSE(create(nullptr, target, directory, nullptr, nullptr, false, nullptr));
  EXPECT_FALSE(create(str(file), nullptr, directory, nullptr, nullptr, false, nullptr));
  EXPECT_FALSE(create(str(file), target, nullptr, nullptr, nullptr, false, nullptr));
  // Called without the createWide helper, which cannot pass a null file name. The casts give each
  // null its JNI type.
  EXPECT_FALSE(vm.call(JNIHOST_NATIVE(lib(), ShellLink, createWide0), cls("ShellLink"),
                       static_cast<jstring>(nullptr), str(L"C:\\windows\\notepad.exe"),
                       str(L"C:\\windows"), static_cast<jstring>(nullptr),
                       static_cast<jstring>(nullptr), JNI_FALSE, static_cast<jstring>(nullptr), 1));
  // One look at the end covers the two calls above that name this file; the other two had no name
  // to write to.
  EXPECT_FALSE(shelltest::exists(file));
}

// The two natives differ here: a null directory is refused by create0, as tested above, but
// accepted by createWide0.
TEST_F(ShellLinkTest, WideLinkWithNullDirectoryLeavesItUnset) {
  // The shell's setters refuse or fault on a null pointer; the property simply stays unset.
  const std::wstring noDirectory = dir_ / L"no directory.lnk";
  ASSERT_TRUE(createWide(noDirectory, L"C:\\windows\\notepad.exe", nullptr, nullptr, nullptr, false,
                         nullptr, SW_SHOWNORMAL));
  const LinkRead r = readThroughShell(noDirectory);
  ASSERT_EQ(r.loaded, S_OK);
  EXPECT_EQ(r.path, L"C:\\windows\\notepad.exe");
  EXPECT_EQ(r.workingDirectory, L"");
  const LinkHeader h = readHeader(noDirectory);
  ASSERT_TRUE(h.valid);
  // The clear bit shows that the directory was left out of the file, not stored as an empty text.
  EXPECT_EQ(h.flags & kHasWorkingDir, 0u);
}

TEST_F(ShellLinkTest, ALinkWithoutItsTargetIsNotWritten) {
  const std::wstring file = dir_ / L"no target.lnk";
  EXPECT_FALSE(
      createWide(file, nullptr, L"C:\\windows", nullptr, nullptr, false, nullptr, SW_SHOWNORMAL));
  EXPECT_FALSE(shelltest::exists(file));

  // The shell itself refuses only a null target; here a stand-in link object refuses any.
  shelltest::FakeShellLink fake(E_INVALIDARG);
  ASSERT_TRUE(fake.registered()) << std::hex << fake.registrationResult();
  // Everything apart from the target is acceptable here, so false can only come from the result of
  // setting the target.
  EXPECT_FALSE(createWide(file, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr, L"/a", false,
                          L"described", SW_SHOWNORMAL));
  EXPECT_FALSE(create(str(file), ansi("C:\\windows\\notepad.exe"), ansi("C:\\windows"), nullptr,
                      ansi("/a"), false, nullptr));
  // One call from each native: both got as far as setting the target, and with no saves counted
  // below, both stopped there.
  EXPECT_EQ(fake.setPathCalls(), 2);
  EXPECT_EQ(fake.saves(), 0);
  EXPECT_FALSE(shelltest::exists(file));
  // S_FALSE (a target that does not exist yet) is no refusal: the stand-in saves.
  fake.setPathResult(S_FALSE);
  // S_FALSE passes SUCCEEDED but is not equal to S_OK, so this fails if a native compares the
  // result with S_OK.
  EXPECT_TRUE(createWide(file, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr, nullptr, false,
                         nullptr, SW_SHOWNORMAL));
  EXPECT_EQ(fake.saves(), 1);
  EXPECT_TRUE(shelltest::exists(file));
  EXPECT_EQ(fake.liveObjects(), 0) << "the natives released every link object";
}

TEST_F(ShellLinkTest, AMissingTargetIsStillSaved) {
  const std::wstring file = dir_ / L"dangling.lnk";
  // The unique name makes sure that the directory, and so the target in it, does not exist.
  const std::wstring target = L"C:\\" + velonar::testing::uniqueName(L"no_such_dir") + L"\\x.exe";
  ASSERT_TRUE(createWide(file, target.c_str(), L"C:\\windows", nullptr, nullptr, false, nullptr,
                         SW_SHOWNORMAL));
  const LinkRead r = readThroughShell(file);
  ASSERT_EQ(r.loaded, S_OK);
  EXPECT_EQ(r.path, target);
}

// The natives do not create the folder; a failed save must reach the caller as false even though
// every property was set.
TEST_F(ShellLinkTest, SavingIntoAMissingFolderGivesFalse) {
  const std::wstring file = dir_ / L"missing folder\\link.lnk";
  EXPECT_FALSE(createWide(file, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr, nullptr,
                          false, nullptr, SW_SHOWNORMAL));
  EXPECT_FALSE(create(str(file), ansi("C:\\windows\\notepad.exe"), ansi("C:\\windows"), nullptr,
                      nullptr, false, nullptr));
  EXPECT_FALSE(shelltest::exists(file));
}

TEST_F(ShellLinkTest, SavingOverAnExistingFileReplacesIt) {
  const std::wstring file = dir_ / L"replaced.lnk";
  ASSERT_TRUE(shelltest::writeFile(file, std::string(5000, 'x')));
  ASSERT_TRUE(createWide(file, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr, L"/first",
                         false, L"first", SW_SHOWNORMAL));
  ASSERT_TRUE(readHeader(file).valid);
  EXPECT_EQ(shelltest::readFile(file).find("xxxx"), std::string::npos)
      << "the file's old bytes were left after the link";
  ASSERT_TRUE(createWide(file, L"C:\\windows\\regedit.exe", L"C:\\windows\\temp", nullptr, nullptr,
                         false, nullptr, SW_SHOWMINIMIZED));
  const LinkRead r = readThroughShell(file);
  ASSERT_EQ(r.loaded, S_OK);
  EXPECT_EQ(r.path, L"C:\\windows\\regedit.exe");
  EXPECT_EQ(r.workingDirectory, L"C:\\windows\\temp");
  EXPECT_EQ(r.arguments, L"");
  EXPECT_EQ(r.description, L"");
  EXPECT_EQ(readHeader(file).showCommand, static_cast<DWORD>(SW_SHOWMINIMIZED));
}

// The link object saves by name: a link planted at the link's path, or on the way to its
// folder, would have the file written over another (the planted link's target). Such a path
// is not written; a plain one still is.
TEST_F(ShellLinkTest, ALinkPathThatLeadsElsewhereIsNotWritten) {
  velonar::testing::PlantedLinks planted;
  ASSERT_TRUE(planted.made()) << "the fixture planted_links made no links";
  const std::wstring fresh = velonar::testing::uniqueName(L"new") + L".lnk";
  const std::wstring plain = velonar::testing::uniqueName(L"plain") + L".lnk";
  const struct {
    int line;
    std::wstring file;
    bool written;
  } cases[] = {
      {__LINE__, planted / L"vendor\\file", false},             // a file link: its target would go
      {__LINE__, planted / (L"mid\\" + fresh).c_str(), false},  // a new file through a folder link
      {__LINE__, planted / (L"real\\" + plain).c_str(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(createWide(c.file, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr, nullptr,
                         false, nullptr, SW_SHOWNORMAL),
              c.written ? JNI_TRUE : JNI_FALSE);
    EXPECT_EQ(create(str(c.file), ansi("C:\\windows\\notepad.exe"), ansi("C:\\windows"), nullptr,
                     nullptr, false, nullptr),
              c.written ? JNI_TRUE : JNI_FALSE);
  }
  EXPECT_EQ(shelltest::readFile(planted / L"target\\file.txt"),
            velonar::testing::PlantedLinks::kTargetText);
  EXPECT_FALSE(shelltest::exists(planted / (L"real\\" + fresh).c_str()));
  EXPECT_TRUE(readHeader(planted / (L"real\\" + plain).c_str()).valid);
  DeleteFileW((planted / (L"real\\" + plain).c_str()).c_str());
}

// A folder checked and then swapped for a link before the file is written: the file must go
// into the folder that was checked, never into the link's target. Swapped from the Unix side
// hundreds of times while links are written, the folder is the link at some of the checks
// (then nothing is written) and between some checks and their writes.
TEST_F(ShellLinkTest, ALinkIsWrittenIntoTheFolderThatWasCheckedWhileItIsSwappedForALink) {
  if (!velonar::testing::isWine())
    GTEST_SKIP() << "the folder is swapped from the Unix side, which a test reaches under Wine";
  velonar::testing::SwappedFolder swapped;
  ASSERT_TRUE(swapped.running()) << "the swapper did not start";
  int written = 0;
  for (int i = 0; i < 300; ++i) {
    const std::wstring file = swapped.folder + L"\\link" + std::to_wstring(i) + L".lnk";
    written += (i % 2 ? create(str(file), ansi("C:\\windows\\notepad.exe"), ansi("C:\\windows"),
                               nullptr, nullptr, false, nullptr)
                      : createWide(file, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr,
                                   nullptr, false, nullptr, SW_SHOWNORMAL)) != JNI_FALSE;
  }
  ASSERT_TRUE(swapped.stop());
  const auto misplaced = velonar::testing::SwappedFolder::filesIn(swapped.elsewhere);
  EXPECT_THAT(misplaced, ::testing::IsEmpty()) << "links written into the link's target";
  EXPECT_EQ(velonar::testing::SwappedFolder::filesIn(swapped.folder).size(),
            static_cast<size_t>(written));
  EXPECT_GT(written, 0);
}

// A hard link is no reparse point and its final path is the name it was opened by, yet what
// is written to it lands in a file that lives under another name: such a file is not written.
TEST_F(ShellLinkTest, AFileWithAnotherNameIsNotWrittenOver) {
  const std::wstring target = dir_ / L"target.txt", hard = dir_ / L"hard.lnk";
  ASSERT_TRUE(shelltest::writeFile(target, "the target's own bytes"));
  ASSERT_TRUE(CreateHardLinkW(hard.c_str(), target.c_str(), nullptr));
  EXPECT_FALSE(createWide(hard, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr, nullptr,
                          false, nullptr, SW_SHOWNORMAL));
  EXPECT_FALSE(create(str(hard), ansi("C:\\windows\\notepad.exe"), ansi("C:\\windows"), nullptr,
                      nullptr, false, nullptr));
  EXPECT_EQ(shelltest::readFile(target), "the target's own bytes");
}

// A desktop on a mapped drive is an everyday place for a link: the drive letter stands for a
// share, and the final path names that share, which is still the link asked for.
TEST_F(ShellLinkTest, ALinkOnAMappedDriveIsWritten) {
  struct Mapped {
    velonar::testing::RunTimeLookups lookups;
    Mapped() { velonar::testing::MappedDriveC::install(); }
  } mapped;
  ASSERT_TRUE(mapped.lookups.installed());
  const std::wstring wide = dir_ / L"mapped.lnk", narrow = dir_ / L"mapped ansi.lnk";
  ASSERT_EQ(towupper(wide[0]), L'C') << "the test's folder is not on drive C:";
  EXPECT_TRUE(createWide(wide, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr, nullptr, false,
                         nullptr, SW_SHOWNORMAL));
  EXPECT_TRUE(create(str(narrow), ansi("C:\\windows\\notepad.exe"), ansi("C:\\windows"), nullptr,
                     nullptr, false, nullptr));
  EXPECT_TRUE(readHeader(wide).valid);
  EXPECT_TRUE(readHeader(narrow).valid);
}

// Windows names a file without regard to case: a link path spelled otherwise than the disk
// spells it (another case, a lower-case drive letter, a short name) is the file itself, made
// new in its folder or written over, by either writer.
TEST_F(ShellLinkTest, ALinkPathSpelledOtherwiseIsStillWritten) {
  const std::wstring file = dir_ / L"a link spelled otherwise.lnk";
  for (const velonar::testing::PathSpelling& spelling : velonar::testing::otherSpellings(file)) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(shelltest::narrow(spelling.path) + " (" + spelling.how + ")" +
                   (existing ? ", over a file" : ", a new file"));
      const auto startOver = [&] {
        DeleteFileW(file.c_str());
        return !existing || shelltest::writeFile(file, std::string(100, 'x'));
      };
      ASSERT_TRUE(startOver());
      EXPECT_TRUE(createWide(spelling.path, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr,
                             nullptr, false, nullptr, SW_SHOWNORMAL));
      EXPECT_TRUE(readHeader(file).valid);
      ASSERT_TRUE(startOver());
      EXPECT_TRUE(create(str(spelling.path), ansi("C:\\windows\\notepad.exe"), ansi("C:\\windows"),
                         nullptr, nullptr, false, nullptr));
      EXPECT_TRUE(readHeader(file).valid);
    }
  }
}

// The link file, or the folder a new one is made in, itself a link (a symbolic link or a mount
// point, both name surrogates) is not written; other reparse points keep the object where it
// is named (deduplicated and cloud files) and are written. Wine's open follows a link
// whatever it is asked, so the object reports its tag through the library's run-time lookup
// of GetFileInformationByHandleEx (reparse_tags.h).
TEST_F(ShellLinkTest, ALinkPathThatIsItselfALinkByItsReparseTagIsNotWritten) {
  const std::wstring existing = dir_ / L"tagged.lnk";
  const std::string before(100, 'x');
  const struct {
    int line;
    DWORD tag;
    bool written;
  } cases[] = {
      {__LINE__, static_cast<DWORD>(IO_REPARSE_TAG_SYMLINK), false},
      {__LINE__, static_cast<DWORD>(IO_REPARSE_TAG_MOUNT_POINT), false},
      {__LINE__, static_cast<DWORD>(IO_REPARSE_TAG_DEDUP), true},
      {__LINE__, static_cast<DWORD>(IO_REPARSE_TAG_CLOUD), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    velonar::testing::RunTimeLookups lookups;
    ASSERT_TRUE(lookups.installed());
    {
      // The file there is the link: its bytes stay as they were.
      ASSERT_TRUE(shelltest::writeFile(existing, before));
      velonar::testing::ReportedReparseTag tagged(existing, c.tag);
      EXPECT_EQ(createWide(existing, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr, nullptr,
                           false, nullptr, SW_SHOWNORMAL),
                c.written ? JNI_TRUE : JNI_FALSE);
      EXPECT_EQ(readHeader(existing).valid, c.written);
      ASSERT_TRUE(shelltest::writeFile(existing, before));
      EXPECT_EQ(create(str(existing), ansi("C:\\windows\\notepad.exe"), ansi("C:\\windows"),
                       nullptr, nullptr, false, nullptr),
                c.written ? JNI_TRUE : JNI_FALSE);
      EXPECT_EQ(readHeader(existing).valid, c.written);
      if (!c.written) {
        EXPECT_EQ(shelltest::readFile(existing), before);
      }
      EXPECT_GT(tagged.reported(), 0) << "the file's reparse tag was never asked for";
      DeleteFileW(existing.c_str());
    }
    {
      // The folder is the link: no file is made in it.
      const std::wstring fresh = dir_ / (velonar::testing::uniqueName(L"fresh") + L".lnk");
      velonar::testing::ReportedReparseTag tagged(dir_.path(), c.tag);
      EXPECT_EQ(createWide(fresh, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr, nullptr,
                           false, nullptr, SW_SHOWNORMAL),
                c.written ? JNI_TRUE : JNI_FALSE);
      EXPECT_EQ(shelltest::exists(fresh), c.written);
      DeleteFileW(fresh.c_str());
      EXPECT_EQ(create(str(fresh), ansi("C:\\windows\\notepad.exe"), ansi("C:\\windows"), nullptr,
                       nullptr, false, nullptr),
                c.written ? JNI_TRUE : JNI_FALSE);
      EXPECT_EQ(shelltest::exists(fresh), c.written);
      DeleteFileW(fresh.c_str());
      EXPECT_GT(tagged.reported(), 0) << "the folder's reparse tag was never asked for";
    }
  }
}

// Whether the platform's link object keeps the run-as flag it is given.
bool platformKeepsRunAs() {
  IShellLinkDataList* data = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IShellLinkDataList, reinterpret_cast<void**>(&data))))
    return false;
  DWORD flags = 0;
  // The flag is read back because a successful SetFlags alone proves nothing: an object may accept
  // the call and keep nothing.
  const bool kept = SUCCEEDED(data->SetFlags(kRunAsUser)) && SUCCEEDED(data->GetFlags(&flags)) &&
                    (flags & kRunAsUser) != 0;
  data->Release();
  return kept;
}

// The run-as flag is added to the flags the link has, never put in their place. What the
// natives ask of the link's flags is recorded on the way to the platform's own object
// (RecordingShellLink), whose SetFlags keeps nothing here; the file shows the flag where the
// platform keeps it.
TEST_F(ShellLinkTest, RunAsAdministratorAddsItsFlagToTheOthers) {
  const std::wstring plain = dir_ / L"plain.lnk";
  const std::wstring elevated = dir_ / L"elevated.lnk";
  const std::wstring elevatedAnsi = dir_ / L"elevated ansi.lnk";
  // Asked before the recorder is registered, so that the answer comes from the platform's own
  // object.
  const bool kept = platformKeepsRunAs();
  {
    // The recorder lives in this block alone; the files are read back after it is gone.
    shelltest::RecordingShellLink recording;
    ASSERT_TRUE(recording.registered()) << std::hex << recording.registrationResult();
    ASSERT_TRUE(createWide(plain, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr, L"/p",
                           false, nullptr, SW_SHOWNORMAL));
    // With no flag to add, SetFlags must not be called at all. This also means that the two
    // entries expected below both come from the elevated links.
    EXPECT_THAT(recording.flagsSet(), ::testing::IsEmpty()) << "a plain link's flags were set";
    ASSERT_TRUE(createWide(elevated, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr, L"/p",
                           true, nullptr, SW_SHOWNORMAL));
    ASSERT_TRUE(create(str(elevatedAnsi), ansi("C:\\windows\\notepad.exe"), ansi("C:\\windows"),
                       nullptr, ansi("/p"), true, nullptr));
    // The entries are in call order: index 0 is the wide link and index 1 the ANSI one, as the
    // trace names them.
    const std::vector<DWORD> read = recording.flagsRead(), set = recording.flagsSet();
    ASSERT_EQ(read.size(), 2u);
    ASSERT_EQ(set.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i == 0 ? "wide" : "ANSI");
      // Without another flag in what was read, adding and replacing would give the same result and
      // the next check would prove nothing.
      EXPECT_NE(read[i] & ~kRunAsUser, 0u) << "the link had no other flags to keep";
      // If 0xA0 was read, 0x20A0 must be set; a bare 0x2000 would mean that the link's own flags
      // were lost.
      EXPECT_EQ(set[i], read[i] | kRunAsUser);
    }
    EXPECT_EQ(recording.liveObjects(), 0) << "a link object was not released";
  }
  const LinkHeader p = readHeader(plain), e = readHeader(elevated), a = readHeader(elevatedAnsi);
  ASSERT_TRUE(p.valid && e.valid && a.valid);
  EXPECT_EQ(p.flags & kRunAsUser, 0u);
  EXPECT_EQ(readThroughShell(elevated).arguments, L"/p");
  if (kept) {
    // The plain and the elevated wide link share target, directory and arguments, so their headers
    // may differ in this one bit alone. The ANSI link is checked for the bit by itself.
    EXPECT_EQ(e.flags, p.flags | kRunAsUser);
    EXPECT_EQ(a.flags & kRunAsUser, kRunAsUser);
    EXPECT_EQ(readThroughShell(elevated).flags & kRunAsUser, kRunAsUser);
  }
}

TEST_F(ShellLinkTest, AThreadWithoutAnApartmentGetsFalseAndNoFile) {
  const std::wstring file = dir_ / L"no apartment.lnk";
  // Both start as true, so the false checked below must have come from the natives.
  jboolean wideResult = JNI_TRUE, ansiResult = JNI_TRUE;
  // An apartment belongs to a thread: the one SetUp opened on the test's thread does not serve
  // this new one, which opens none.
  std::thread([&] {
    wideResult = createWide(file, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr, nullptr,
                            false, nullptr, SW_SHOWNORMAL);
    ansiResult = create(str(file), ansi("C:\\windows\\notepad.exe"), ansi("C:\\windows"), nullptr,
                        nullptr, false, nullptr);
  }).join();
  EXPECT_FALSE(wideResult);
  EXPECT_FALSE(ansiResult);
  EXPECT_FALSE(shelltest::exists(file));
}

TEST_F(ShellLinkTest, InitializeNestsAndNeedsAsManyUninitializeCalls) {
  HRESULT afterOne = E_FAIL, afterTwo = E_FAIL;
  jboolean first = JNI_FALSE, second = JNI_FALSE, third = JNI_FALSE, fourth = JNI_FALSE;
  // Runs on a thread of its own because the test's thread already has an apartment open from
  // SetUp, which would shift the counts.
  std::thread([&] {
    auto init = JNIHOST_NATIVE(lib(), ShellLink, initialize0);
    auto uninit = JNIHOST_NATIVE(lib(), ShellLink, uninitialize);
    first = vm.call(init, cls("ShellLink"));
    second = vm.call(init, cls("ShellLink"));
    third = vm.call(uninit, cls("ShellLink"));
    // COM counts openings per thread. Two opens and one close leave one, so this extra open
    // reports S_FALSE.
    afterOne = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // still open: S_FALSE
    // S_FALSE is a success and counts as an opening too. Without this matching close the count
    // would stay one too high, and afterTwo would be S_FALSE as well.
    if (SUCCEEDED(afterOne)) CoUninitialize();
    fourth = vm.call(uninit, cls("ShellLink"));
    afterTwo = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // closed: S_OK
    if (SUCCEEDED(afterTwo)) CoUninitialize();
  }).join();
  EXPECT_TRUE(first && second && third && fourth);
  EXPECT_EQ(afterOne, S_FALSE);
  EXPECT_EQ(afterTwo, S_OK);
}

// A thread's apartment in steps: 'M' and 'S' enter the multithreaded or single-threaded
// apartment by the thread itself, 'X' leaves one by the thread itself, 'i' and 'u' call
// initialize0 and uninitialize. Checked: whether the thread can still make a COM object.
TEST_F(ShellLinkTest, UninitializeClosesOnlyWhatInitializeOpened) {
  // line holds the row's own source line for the failure messages, since the cases share the same
  // checks.
  struct Case {
    int line;
    const char* steps;
    bool stillOpen;
  };
  // In "SiXu" the thread opens once, initialize0 raises the count to 2, the thread's own close
  // lowers it to 1 and uninitialize to 0, so nothing is left open. In "iiu" two opens less one
  // close leave one. In "Miu" the refused open adds nothing, so the close must take nothing from
  // the thread's own opening.
  const Case cases[] = {
      {__LINE__, "Miu", true},     // initialize0 failed in the MTA: nothing of it to close
      {__LINE__, "Su", true},      // nothing opened by initialize0
      {__LINE__, "Miiuuu", true},  // two failed opens, three closes
      {__LINE__, "iuu", false},    // one open, one close; the second closes nothing
      {__LINE__, "SiXu", false},   // S_FALSE (already open) is an open that is paired
      {__LINE__, "iiu", true},
  };
  auto init = JNIHOST_NATIVE(lib(), ShellLink, initialize0);
  auto uninit = JNIHOST_NATIVE(lib(), ShellLink, uninitialize);
  for (const auto& c : cases) {
    HRESULT probe = E_FAIL;
    bool allTrue = true;
    // A new thread per case starts with no apartment, so no case inherits an opening from the one
    // before.
    std::thread([&] {
      // Counts the openings that the thread made by itself and has not closed yet, so that they
      // can be undone at the end.
      int own = 0;
      for (const char* step = c.steps; *step; ++step) {
        switch (*step) {
          case 'M':
            // SUCCEEDED gives 1 or 0, so a refused open is not counted and will not be closed
            // later.
            own += SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
            break;
          case 'S':
            own += SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
            break;
          case 'X':
            CoUninitialize();
            --own;
            break;
          case 'i':
            // The call stands before allTrue, so a false from an earlier step cannot short-circuit
            // it away. True is expected even in the "M" cases, where the thread is already in the
            // other kind of apartment.
            allTrue = vm.call(init, cls("ShellLink")) && allTrue;
            break;
          case 'u':
            allTrue = vm.call(uninit, cls("ShellLink")) && allTrue;
            break;
        }
      }
      IUnknown* object = nullptr;
      // Probed before the clean-up below. Without an apartment on the thread, COM answers
      // CO_E_NOTINITIALIZED.
      probe = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object));
      if (object) object->Release();
      // The thread ends with nothing open: what initialize0 opened, then its own.
      for (int i = 0; i < 3; ++i) vm.call(uninit, cls("ShellLink"));
      // No case has more than two 'i' steps, so the three calls above are enough to close what
      // initialize0 opened; what remains is the thread's own.
      for (; own > 0; --own) CoUninitialize();
    }).join();
    EXPECT_TRUE(allTrue) << "case at line " << c.line;
    if (c.stillOpen)
      EXPECT_EQ(probe, S_OK) << "case at line " << c.line;
    else
      EXPECT_EQ(probe, CO_E_NOTINITIALIZED) << "case at line " << c.line;
  }
}

// The files in a directory, by name.
std::vector<std::wstring> filesIn(const std::wstring& directory) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((directory + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    // Leaving out directories also drops the "." and ".." entries, so an empty folder gives an
    // empty list. So does a folder that cannot be searched.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

TEST_F(ShellLinkTest, NamesHoldingUPlus0000AreRefusedBeforeAnythingIsWritten) {
  using Text = std::optional<std::wstring>;
  // The explicit length of 5 keeps the leading zero; without it the string would end at once and
  // be empty.
  const std::wstring nul(L"\0tail", 5);
  const std::wstring file = dir_ / L"named.lnk";
  const std::wstring target = L"C:\\windows\\notepad.exe";
  const std::wstring directory = L"C:\\windows";
  // An optional text without a value is passed as a Java null. The file and the target are present
  // in every case, so they are plain strings.
  struct Case {
    int line;
    std::wstring file, target;
    Text directory, icon, arguments, description;
    bool saved;
  };
  const Case cases[] = {
      {__LINE__, file + nul, target, directory, {}, {}, {}, false},
      {__LINE__, file, target + nul, directory, {}, {}, {}, false},
      {__LINE__, file, target, directory + nul, {}, {}, {}, false},
      {__LINE__,
       file,
       target,
       directory,
       L"C:\\windows\\system32\\shell32.dll" + nul,
       {},
       {},
       false},
      {__LINE__, file, target, directory, {}, L"/safe" + nul + L" /harmful", {}, false},
      // A description is data, not a name: cut at its U+0000 as before.
      {__LINE__, file, target, directory, {}, {}, L"shown" + nul, true},
  };
  auto js = [&](const Text& t) { return t ? vm.newString(*t) : nullptr; };
  // Each case has a U+0000 in exactly one text, so the outcome can be put down to that one.
  for (const auto& c : cases) {
    const jboolean saved = vm.call(JNIHOST_NATIVE(lib(), ShellLink, createWide0), cls("ShellLink"),
                                   str(c.file), str(c.target), js(c.directory), js(c.icon),
                                   js(c.arguments), JNI_FALSE, js(c.description), SW_SHOWNORMAL);
    EXPECT_EQ(saved != JNI_FALSE, c.saved) << "case at line " << c.line;
    if (c.saved) {
      EXPECT_EQ(readThroughShell(file).description, L"shown") << "case at line " << c.line;
      // Removed so that the check of the empty directory holds for this case as well.
      DeleteFileW(file.c_str());
    }
    // Lists the whole directory instead of looking for one name: a name cut at its zero would give
    // "named.lnk", and a file under another name would be found too.
    EXPECT_THAT(filesIn(dir_.path()), ::testing::IsEmpty()) << "case at line " << c.line;
  }
  // In the ANSI native the file name is the one text passed as a Java string. Its byte arrays are
  // cut at their first zero, as an earlier test shows.
  EXPECT_FALSE(create(str(file + nul), ansi("C:\\windows\\notepad.exe"), ansi("C:\\windows"),
                      nullptr, nullptr, false, nullptr));
  EXPECT_THAT(filesIn(dir_.path()), ::testing::IsEmpty());
}

TEST_F(ShellLinkTest, StringsWithoutMemoryAndArraysTheVmRefusesGiveFalse) {
  const std::wstring file = dir_ / L"refused by the vm.lnk";
  // A file named through ".\\" steps, long enough that its copy is made on the heap, where
  // memory runs short with nothing pending.
  const std::wstring longer = velonar::testing::throughSteps(file);
  vm.failNext(jnihost::Fault::StringCopy, 1, velonar::testing::utf8(longer));
  EXPECT_FALSE(createWide(longer, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr, nullptr,
                          false, nullptr, SW_SHOWNORMAL));
  EXPECT_EQ(vm.refusedCopies(), 1);
  EXPECT_FALSE(vm.exceptionPending());
  EXPECT_FALSE(shelltest::exists(file));
  jstring path = str(file);
  jbyteArray target = ansi("C:\\windows\\notepad.exe");
  jbyteArray directory = ansi("C:\\windows");
  vm.failNext(jnihost::Fault::GetArrayElements);
  EXPECT_FALSE(create(path, target, directory, nullptr, nullptr, false, nullptr));
  EXPECT_TRUE(vm.exceptionPending());
  vm.clearException();
  EXPECT_FALSE(shelltest::exists(file));
}

TEST_F(ShellLinkTest, ChangeNotifyIsAlwaysTrue) {
  const std::wstring file = dir_ / L"noticed.lnk";
  ASSERT_TRUE(createWide(file, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr, nullptr, false,
                         nullptr, SW_SHOWNORMAL));
  auto notify = JNIHOST_NATIVE(lib(), ShellLink, changeNotify0);
  EXPECT_TRUE(vm.call(notify, cls("ShellLink"), wide(file), wide(dir_.path())));
  // Arrays without their terminator, of odd length, empty or missing are not read past.
  EXPECT_TRUE(vm.call(notify, cls("ShellLink"), bytes(std::string("C\0:\0\\\0", 6)),
                      bytes(std::string("C\0:", 3))));
  EXPECT_TRUE(vm.call(notify, cls("ShellLink"), bytes(""), bytes("")));
  EXPECT_TRUE(vm.call(notify, cls("ShellLink"), static_cast<jbyteArray>(nullptr),
                      static_cast<jbyteArray>(nullptr)));
}

// A hidden window registered for the shell's change notices under one folder.
class NoticeWatcher {
 public:
  // WM_APP starts the range of messages left to applications, so this number does not collide with
  // the system's own.
  static constexpr UINT kMessage = WM_APP + 17;
  // The order matters: registration needs the window and the folder's item list, and the window
  // must know its object before the first notice arrives.
  explicit NoticeWatcher(const std::wstring& folder) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"velonar_shell_notices";
    RegisterClassW(&wc);
    // HWND_MESSAGE makes a message-only window, which is not shown on screen but can still receive
    // the notices.
    window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
    // Until this is set, proc finds no object and leaves the message to the default handler.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    folderPidl_ = ILCreateFromPathW(folder.c_str());
    // TRUE asks for notices about what lies below the folder too, not just the folder itself.
    SHChangeNotifyEntry entry{folderPidl_, TRUE};
    // With SHCNRF_NewDelivery a notice comes as a handle to shared memory, which proc has to lock
    // before it can read the event. The result is 0 on failure, and registered() reports that.
    id_ = SHChangeNotifyRegister(window_,
                                 SHCNRF_ShellLevel | SHCNRF_InterruptLevel | SHCNRF_NewDelivery,
                                 SHCNE_CREATE | SHCNE_UPDATEDIR, kMessage, 1, &entry);
  }
  ~NoticeWatcher() {
    // The registration ends first, so that the shell stops sending before the window is destroyed.
    if (id_) SHChangeNotifyDeregister(id_);
    if (folderPidl_) ILFree(folderPidl_);
    if (window_) DestroyWindow(window_);
  }
  bool registered() const { return id_ != 0; }
  // Handles what is queued; notices sent to the window arrive during the sending call.
  void pump() {
    // Must run on the thread that created the window, because PeekMessage sees no other thread's
    // messages.
    MSG msg;
    while (PeekMessageW(&msg, window_, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  std::vector<std::pair<LONG, std::wstring>> notices;

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<NoticeWatcher*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == kMessage && self) {
      PIDLIST_ABSOLUTE* pidls = nullptr;
      LONG event = 0;
      // wParam carries the shared memory's handle and lParam the id of the process that sent the
      // notice; the lock needs both.
      HANDLE lock = SHChangeNotification_Lock(reinterpret_cast<HANDLE>(wParam),
                                              static_cast<DWORD>(lParam), &pidls, &event);
      if (lock) {
        // Starts empty, so a notice without an item, or with one that has no file system path, is
        // recorded with an empty path.
        wchar_t path[MAX_PATH] = L"";
        if (pidls && pidls[0]) SHGetPathFromIDListW(pidls[0], path);
        // The item lists live in the locked memory, so the path is copied out before the unlock.
        self->notices.emplace_back(event, path);
        SHChangeNotification_Unlock(lock);
      }
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  HWND window_ = nullptr;
  PIDLIST_ABSOLUTE folderPidl_ = nullptr;
  ULONG id_ = 0;
};

TEST_F(ShellLinkTest, ChangeNotifyTellsTheShellOfTheItemAndItsFolder) {
  const std::wstring file = dir_ / L"announced.lnk";
  // The link is written before the watcher exists, so that notices about writing it are not mixed
  // with those from changeNotify0.
  ASSERT_TRUE(createWide(file, L"C:\\windows\\notepad.exe", L"C:\\windows", nullptr, nullptr, false,
                         nullptr, SW_SHOWNORMAL));
  NoticeWatcher watcher(dir_.path());
  ASSERT_TRUE(watcher.registered());
  EXPECT_TRUE(vm.call(JNIHOST_NATIVE(lib(), ShellLink, changeNotify0), cls("ShellLink"), wide(file),
                      wide(dir_.path())));
  // Collects the notices that were queued; those sent directly have already been handled during
  // the native's call.
  watcher.pump();
  const std::vector<std::pair<LONG, std::wstring>> expected = {{SHCNE_CREATE, file},
                                                               {SHCNE_UPDATEDIR, dir_.path()}};
  // The order is left open, but the match is otherwise exact: a missing, repeated or additional
  // notice fails it.
  EXPECT_THAT(watcher.notices, ::testing::UnorderedElementsAreArray(expected));
}

}  // namespace
