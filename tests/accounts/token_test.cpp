// The caller's SID, group membership, elevation and elevated starts, and the account
// resolution the other accounts natives share.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <optional>

#include "accounts/accounts.h"
#include "accounts_testing.h"
#include "asked.h"
#include "common/import_hook.h"
#include "common/owners.h"
#include "common/planted_programs.h"

namespace {

using namespace velonar::testing;
using velonar::Handle;
using velonar::OutParam;

class AccountsToken : public NativeTest {
 protected:
  jclass userInfo() { return cls("Win32UserInfo"); }
};

// Attributes of a built-in alias S-1-5-32-rid in a token, or -1 when it is absent.
long long aliasAttributes(HANDLE token, DWORD rid) {
  // Two calls: the first has no buffer and fails, but leaves the needed byte count in size; the
  // second fills a buffer of that size. A size still 0 means that even the first query went wrong,
  // and it gives -2, so that a failed query is not mistaken for an absent alias (-1).
  DWORD size = 0;
  GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (!size || !GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) return -2;
  const std::wstring wanted = L"S-1-5-32-" + std::to_wstring(rid);
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i)
    if (sidToText(groups->Groups[i].Sid) == wanted) return groups->Groups[i].Attributes;
  return -1;
}

// True when the group counts for granting access: enabled, and not marked for deny only. Both bits
// are masked and compared with the enabled bit (0x4) alone, so 0x7 gives 0x4 and passes, 0x10
// (deny only) fails, and 0x14 (both) fails too. Attributes are a DWORD widened to long long, so a
// group with its top bit set stays positive and cannot be confused with -1 or -2.
bool usable(long long attributes) {
  return attributes >= 0 &&
         (attributes & (SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY)) == SE_GROUP_ENABLED;
}

TEST_F(AccountsToken, UserSidIsTheProcessTokensUser) {
  auto getUserSid = ACCOUNTS_NATIVE(Win32UserInfo, getUserSid0);
  const std::wstring expected = processUserSid();
  ASSERT_FALSE(expected.empty());
  jstring sid = vm.call(getUserSid, userInfo());
  ASSERT_NE(sid, nullptr);
  EXPECT_EQ(text(vm, sid), expected);
}

TEST_F(AccountsToken, MembershipAgreesWithTheTokenForEveryBuiltinAlias) {
  auto isMember = ACCOUNTS_NATIVE(Win32UserInfo, isMemberOfGroup0);
  Handle token;
  OutParam opened(token);
  ASSERT_TRUE(opened.adoptIf(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, opened)));
  bool sawAbsent = false;
  // Administrators, Users, Guests, Power Users, Remote Desktop Users, and two RIDs no
  // alias has.
  for (DWORD rid : {544u, 545u, 546u, 547u, 555u, 999u, 0x7fffffffu}) {
    const long long attributes = aliasAttributes(token.get(), rid);
    ASSERT_NE(attributes, -2);
    sawAbsent |= attributes == -1;
    EXPECT_EQ(vm.call(isMember, userInfo(), static_cast<jint>(rid)) != JNI_FALSE,
              usable(attributes))
        << "S-1-5-32-" << rid;
  }
  EXPECT_TRUE(sawAbsent);
}

TEST_F(AccountsToken, ImpersonatedTokenWithAdministratorsForDenyOnlyIsNotAMember) {
  auto isMember = ACCOUNTS_NATIVE(Win32UserInfo, isMemberOfGroup0);
  auto getUserSid = ACCOUNTS_NATIVE(Win32UserInfo, getUserSid0);
  Handle process;
  OutParam opened(process);
  ASSERT_TRUE(
      opened.adoptIf(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, opened)));
  if (!usable(aliasAttributes(process.get(), 544))) {
    GTEST_SKIP() << "the process does not hold Administrators enabled, so filtering it out "
                    "would show nothing";
  }
  auto admins = sidFromText(L"S-1-5-32-544");
  SID_AND_ATTRIBUTES disable{admins.data(), 0};
  Handle restricted;
  OutParam restrictedOut(restricted);
  const bool made = restrictedOut.adoptIf(
      CreateRestrictedToken(process.get(), 0, 1, &disable, 0, nullptr, 0, nullptr, restrictedOut));
  process.reset();
  if (!made) GTEST_SKIP() << "CreateRestrictedToken fails here (" << GetLastError() << ")";
  Handle impersonation;
  OutParam duplicated(impersonation);
  ASSERT_TRUE(duplicated.adoptIf(DuplicateTokenEx(restricted.get(), TOKEN_QUERY | TOKEN_IMPERSONATE,
                                                  nullptr, SecurityImpersonation,
                                                  TokenImpersonation, duplicated)));
  restricted.reset();
  const long long filtered = aliasAttributes(impersonation.get(), 544);
  if (usable(filtered)) {
    GTEST_SKIP() << "the platform's restricted token keeps Administrators enabled";
  }
  ASSERT_TRUE(SetThreadToken(nullptr, impersonation.get()));
  // The thread token answers: the alias is there only for deny.
  const bool member = vm.call(isMember, userInfo(), 544) != JNI_FALSE;
  jstring sid = vm.call(getUserSid, userInfo());
  ASSERT_TRUE(RevertToSelf());
  impersonation.reset();
  EXPECT_FALSE(member);
  EXPECT_EQ(text(vm, sid), processUserSid());
  // And the process token again, once the thread stops impersonating.
  EXPECT_TRUE(vm.call(isMember, userInfo(), 544));
}

// A limited token, as an administrator's installer runs without elevation: Administrators
// and Power Users there only for deny, no elevation. No process here can hold such a token,
// so the natives query one the test describes (asked.h), through the token functions they
// find at run time.
TEST_F(AccountsToken, ALimitedTokenWithDenyOnlyGroupsIsNoMemberAndNotElevated) {
  auto isMember = ACCOUNTS_NATIVE(Win32UserInfo, isMemberOfGroup0);
  auto getElevationType = ACCOUNTS_NATIVE(Win32UserInfo, getElevationType0);
  Asking asking;
  ASSERT_TRUE(asking.installed());
  constexpr DWORD kUsable = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
  TokenScript limited;
  limited.elevationType = TokenElevationTypeLimited;
  // One group for each way to be held: enabled (545), for deny only (544), for deny only though
  // also enabled (547), and held without being enabled (551). Of the RIDs asked below, only 545
  // may count as membership.
  limited.groups = {
      {L"S-1-1-0", kUsable},
      {L"S-1-5-32-544", SE_GROUP_USE_FOR_DENY_ONLY},
      {L"S-1-5-32-545", kUsable},
      {L"S-1-5-32-547", SE_GROUP_USE_FOR_DENY_ONLY | SE_GROUP_ENABLED},  // for deny, whatever else
      {L"S-1-5-32-551", SE_GROUP_MANDATORY},                             // held, not enabled
  };
  for (bool impersonating : {false, true}) {
    SCOPED_TRACE(impersonating ? "the thread's token" : "the process's token");
    limited.impersonating = impersonating;
    // Set again in each round, after impersonating has changed in the description.
    asking.scriptToken(limited);
    const struct {
      int line;
      jint rid;
      bool member;
    } cases[] = {
        {__LINE__, 544, false}, {__LINE__, 545, true},  {__LINE__, 547, false},
        {__LINE__, 551, false}, {__LINE__, 546, false},  // absent
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.line);
      // Cleared before each call, so that the count below belongs to that call alone: one open
      // when the thread has a token, two when the thread's attempt finds none and the process's
      // token follows.
      asked.tokenOpens.clear();
      EXPECT_EQ(vm.call(isMember, userInfo(), c.rid) != JNI_FALSE, c.member);
      // The thread's token first; the process's only when the thread has none.
      ASSERT_FALSE(asked.tokenOpens.empty());
      EXPECT_TRUE(asked.tokenOpens[0].thread);
      EXPECT_EQ(asked.tokenOpens.size(), impersonating ? 1u : 2u);
    }
    // The elevation is the process's, never the thread's.
    asked.tokenOpens.clear();
    EXPECT_EQ(vm.call(getElevationType, userInfo()), static_cast<jint>(TokenElevationTypeLimited));
    ASSERT_EQ(asked.tokenOpens.size(), 1u);
    EXPECT_FALSE(asked.tokenOpens[0].thread);
  }
  EXPECT_THAT(asked.tokenQueries, ::testing::Contains(TokenGroups));
  EXPECT_THAT(asked.tokenQueries, ::testing::Contains(TokenElevationType));
  for (const TokenOpen& open : asked.tokenOpens)
    EXPECT_EQ(open.access, static_cast<DWORD>(TOKEN_QUERY));
  // GetHandleInformation fails on a closed handle, so failure here shows that the native closed
  // the token it was given.
  for (HANDLE token : asked.tokensGiven) {
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(token, &flags)) << "a token was left open";
  }
}

// Compares the native with a direct query of the process token. The three values Windows defines
// are 1 (default), 2 (full) and 3 (limited).
TEST_F(AccountsToken, ElevationTypeIsTheProcessTokens) {
  auto getElevationType = ACCOUNTS_NATIVE(Win32UserInfo, getElevationType0);
  auto info = processTokenInformation(TokenElevationType);
  if (info.size() != sizeof(DWORD))
    GTEST_SKIP() << "the platform has no elevation type; the native answers 0";
  const jint expected = static_cast<jint>(*reinterpret_cast<DWORD*>(info.data()));
  EXPECT_THAT(expected, ::testing::AnyOf(1, 2, 3));
  EXPECT_EQ(vm.call(getElevationType, userInfo()), expected);
}

// Two failures that must come back as false: a file that does not exist, under a unique name, and
// no file at all.
TEST_F(AccountsToken, ElevatedStartOfAMissingProgramFails) {
  auto executeElevated = ACCOUNTS_NATIVE(Win32UserInfo, executeElevated0);
  const std::wstring missing = L"C:\\" + uniqueName(L"velonar_missing") + L".exe";
  EXPECT_FALSE(vm.call(executeElevated, userInfo(), vm.newString(missing), nullptr, nullptr, 1));
  EXPECT_FALSE(vm.call(executeElevated, userInfo(), nullptr, nullptr, nullptr, 1));
}

// ShellExecuteW answers with an INT_PTR in the shape of a module handle, above 32 on success:
// on 64-bit Windows all 64 bits of it, so a success whose low half is small is a success.
INT_PTR shellExecuteAnswer = 0;
// Stands in for ShellExecuteW: it ignores its arguments, starts nothing and returns whatever the
// running case has stored.
HINSTANCE WINAPI answerShellExecute(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
  return reinterpret_cast<HINSTANCE>(shellExecuteAnswer);
}

TEST_F(AccountsToken, ElevatedStartReadsTheWholeAnswerOfTheShell) {
  auto executeElevated = ACCOUNTS_NATIVE(Win32UserInfo, executeElevated0);
  ImportHook hook(library().module(), "shell32.dll", "ShellExecuteW",
                  reinterpret_cast<void*>(&answerShellExecute));
  ASSERT_TRUE(hook.installed());
  struct Case {
    int line;
    INT_PTR answer;
    bool started;
  };
  // The limit lies between 32 (failure) and 33 (success). The -1 case requires a signed
  // comparison: read as unsigned it would be a huge value and pass for a success.
  std::vector<Case> cases = {
      {__LINE__, SE_ERR_FNF, false}, {__LINE__, 32, false}, {__LINE__, 33, true},
      {__LINE__, 42, true},          {__LINE__, -1, false},
  };
#ifdef _WIN64
  // The low halves are 0, 2 and 33. Cut to 32 bits, the first two would look like failures, 2
  // being SE_ERR_FNF, although the whole values are far above 32.
  cases.push_back({__LINE__, static_cast<INT_PTR>(0x100000000LL), true});
  cases.push_back({__LINE__, static_cast<INT_PTR>(0x100000002LL), true});
  cases.push_back({__LINE__, static_cast<INT_PTR>(0x7fffffff00000021LL), true});
#endif
  for (const Case& c : cases) {
    shellExecuteAnswer = c.answer;
    EXPECT_EQ(vm.call(executeElevated, userInfo(), vm.newString(std::wstring(L"cmd.exe")), nullptr,
                      nullptr, SW_HIDE) != JNI_FALSE,
              c.started)
        << "case at line " << c.line;
  }
}

// What executeElevated0 asked the shell to start, answered as a start.
struct ShellStart {
  std::wstring file, parameters, directory;
};
std::vector<ShellStart> shellStarts;
HINSTANCE WINAPI recordShellExecute(HWND, LPCWSTR, LPCWSTR file, LPCWSTR parameters,
                                    LPCWSTR directory, INT) {
  auto text = [](LPCWSTR s) { return std::wstring(s ? s : L"<null>"); };
  shellStarts.push_back({text(file), text(parameters), text(directory)});
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
}

// The shell looks for a program named without a folder in the current folder first (where an
// installer started from Downloads finds whatever was planted there), then in the Windows
// folder, the system folder, PATH and the App Paths registrations. executeElevated0 finds it
// in all of those but the current folder, the folder it names for the program first, and
// hands the shell its full path, quoted when it holds blanks; one found nowhere else is not
// started, and neither is a relative name with a folder. An elevated caller searches only the
// machine's PATH and App Paths: the user's own are the user's to change, and would have the
// caller's elevation start the user's program.
TEST_F(AccountsToken, ElevatedStartNeverTakesAProgramNamedWithoutAFolderFromTheCurrentFolder) {
  auto executeElevated = ACCOUNTS_NATIVE(Win32UserInfo, executeElevated0);
  const std::wstring planted = uniqueName(L"planted") + L".exe";
  const std::wstring onPath = uniqueName(L"onpath") + L".exe";
  PlantedPrograms programs({L"cmd.exe", L"notepad.exe", planted}, onPath);
  ASSERT_TRUE(programs.ready());
  // Registrations of the user's and of the machine's, naming the PATH folder's program.
  const std::wstring registered = uniqueName(L"registered"), machine = uniqueName(L"machine");
  const std::wstring appPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
  const std::wstring registeredPath = L"\"" + programs.pathFolder + L"\\" + onPath + L"\"";
  const auto registration = static_cast<DWORD>((registeredPath.size() + 1) * sizeof(wchar_t));
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (appPaths + registered + L".exe").c_str(), nullptr,
                            REG_SZ, registeredPath.c_str(), registration),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, (appPaths + machine + L".exe").c_str(), nullptr,
                            REG_SZ, registeredPath.c_str(), registration),
            ERROR_SUCCESS);
  ImportHook hook(library().module(), "shell32.dll", "ShellExecuteW",
                  reinterpret_cast<void*>(&recordShellExecute));
  ASSERT_TRUE(hook.installed());
  const std::wstring system = systemFolder(), windows = windowsFolder();
  const std::wstring onPathFile = programs.pathFolder + L"\\" + onPath;
  const std::wstring spaced = programs.current + L" and more\\setup.exe";
  const struct {
    int line;
    bool elevated;
    std::wstring file;
    const wchar_t* directory;
    std::optional<std::wstring> started;  // none: the shell is not asked
  } cases[] = {
      {__LINE__, false, L"cmd.exe", nullptr, system + L"\\cmd.exe"},
      {__LINE__, false, L"cmd", nullptr, system + L"\\cmd.exe"},
      // The Windows folder before the system folder.
      {__LINE__, false, L"notepad.exe", nullptr, windows + L"\\notepad.exe"},
      {__LINE__, false, onPath, nullptr, onPathFile},
      {__LINE__, false, registered + L".exe", nullptr, onPathFile},
      {__LINE__, false, registered, nullptr, onPathFile},
      {__LINE__, false, machine, nullptr, onPathFile},
      {__LINE__, false, planted, nullptr, std::nullopt},
      // The folder the caller names is searched first, in the current folder's place.
      {__LINE__, false, planted, programs.current.c_str(), programs.current + L"\\" + planted},
      {__LINE__, false, L"cmd.exe", programs.pathFolder.c_str(), system + L"\\cmd.exe"},
      {__LINE__, false, L".\\" + planted, nullptr, std::nullopt},
      {__LINE__, false, L"sub\\" + planted, programs.current.c_str(), std::nullopt},
      {__LINE__, false, programs.current + L"\\" + planted, nullptr,
       programs.current + L"\\" + planted},
      {__LINE__, false, spaced, nullptr, L"\"" + spaced + L"\""},
      {__LINE__, false, L"\"" + spaced + L"\"", nullptr, L"\"" + spaced + L"\""},
      {__LINE__, true, L"cmd.exe", nullptr, system + L"\\cmd.exe"},
      {__LINE__, true, onPath, nullptr, std::nullopt},
      {__LINE__, true, registered, nullptr, std::nullopt},
      {__LINE__, true, machine, nullptr, onPathFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ElevationAnswered elevation(c.elevated);
    ASSERT_TRUE(elevation.installed());
    shellStarts.clear();
    const jboolean started = vm.call(
        executeElevated, userInfo(), vm.newString(c.file), vm.newString(std::wstring(L"/p")),
        c.directory ? vm.newString(std::wstring(c.directory)) : nullptr, SW_HIDE);
    EXPECT_EQ(started, c.started ? JNI_TRUE : JNI_FALSE);
    if (!c.started) {
      EXPECT_THAT(shellStarts, ::testing::IsEmpty());
      continue;
    }
    ASSERT_EQ(shellStarts.size(), 1u);
    EXPECT_EQ(shellStarts[0].file, *c.started);
    EXPECT_EQ(shellStarts[0].parameters, L"/p");
    EXPECT_EQ(shellStarts[0].directory, c.directory ? c.directory : L"<null>");
  }
  RegDeleteKeyW(HKEY_CURRENT_USER, (appPaths + registered + L".exe").c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, (appPaths + machine + L".exe").c_str());
}

TEST_F(AccountsToken, ElevatedStartRunsTheProgramWithItsParametersAndDirectory) {
  auto getElevationType = ACCOUNTS_NATIVE(Win32UserInfo, getElevationType0);
  auto executeElevated = ACCOUNTS_NATIVE(Win32UserInfo, executeElevated0);
  // Type 2 is a full token, already elevated, so the start brings up no prompt that would leave
  // the test waiting for a user.
  if (vm.call(getElevationType, userInfo()) != 2 && !isWine())
    GTEST_SKIP() << "a process that is not elevated would ask the user for consent";
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + uniqueName(L"velonar_runas");
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  // Opened before the program starts, so that a marker written at once still signals the handle.
  HANDLE change = FindFirstChangeNotificationW(
      dir.c_str(), FALSE,
      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  // A relative file name: it lands in the directory only if the directory is passed on.
  EXPECT_TRUE(vm.call(executeElevated, userInfo(), vm.newString(std::wstring(L"cmd.exe")),
                      vm.newString(std::wstring(L"/c echo started> marker.txt")), vm.newString(dir),
                      SW_HIDE));
  const std::wstring marker = dir + L"\\marker.txt";
  bool appeared = false;
  // A signal says only that something in the directory changed, so the marker is looked for after
  // each one and the handle is armed again for the next. The 60 seconds limit each wait, not the
  // whole loop.
  while (!appeared && WaitForSingleObject(change, 60000) == WAIT_OBJECT_0) {
    appeared = GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
    FindNextChangeNotification(change);
  }
  EXPECT_TRUE(appeared);
  // cmd may still be writing the file: each change it makes signals the handle again.
  while (appeared && !DeleteFileW(marker.c_str()) && GetLastError() == ERROR_SHARING_VIOLATION &&
         WaitForSingleObject(change, 10000) == WAIT_OBJECT_0)
    FindNextChangeNotification(change);
  FindCloseChangeNotification(change);
  // Succeeds only on an empty directory, so the marker has to be deleted first.
  RemoveDirectoryW(dir.c_str());
}

TEST(AccountsResolve, SidTextsNamesAndUnknownNames) {
  using velonar::resolveAccountSid;
  const velonar::TokenFunctions functions = velonar::loadTokenFunctions();
  ASSERT_TRUE(functions);
  EXPECT_TRUE(velonar::openCallerToken(functions));

  auto system = resolveAccountSid(L"S-1-5-18");
  ASSERT_TRUE(system);
  EXPECT_EQ(sidToText(system.get()), L"S-1-5-18");

  const std::wstring adminsName = [] {
    wchar_t name[256], domain[256];
    DWORD n = 256, d = 256;
    SID_NAME_USE use;
    auto sid = sidFromText(L"S-1-5-32-544");
    return LookupAccountSidW(nullptr, sid.data(), name, &n, domain, &d, &use) ? std::wstring(name)
                                                                              : std::wstring();
  }();
  ASSERT_FALSE(adminsName.empty());
  auto admins = resolveAccountSid(adminsName.c_str());
  ASSERT_TRUE(admins);
  EXPECT_EQ(sidToText(admins.get()), L"S-1-5-32-544");

  SetLastError(0xdeadbeef);
  EXPECT_FALSE(resolveAccountSid(uniqueName(L"velonar_nobody").c_str()));
  EXPECT_FALSE(resolveAccountSid(nullptr));
}

}  // namespace
