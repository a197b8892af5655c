// Account names from SIDs, profile directories and LSA account rights.
#include <windows.h>
#include <lm.h>
#include <ntsecapi.h>

#include <functional>
#include <iterator>
#include <set>

#include "accounts_testing.h"
#include "asked.h"
#include "common/owners.h"

namespace {

using namespace velonar::testing;

class AccountsNames : public NativeTest {
 protected:
  std::wstring accountName(const wchar_t* sid, bool nameOnly) {
    auto getAccountName = ACCOUNTS_NATIVE(Win32UserInfo, getAccountName0);
    jstring s = sid ? vm.newString(std::wstring(sid)) : nullptr;
    jstring result = vm.call(getAccountName, cls("Win32UserInfo"), s, nameOnly);
    EXPECT_NE(result, nullptr) << "the native never answers null";
    return result ? text(vm, result) : L"<null>";
  }
  std::wstring profileDirectory(const wchar_t* sid, const wchar_t* password) {
    auto getProfile = ACCOUNTS_NATIVE(Win32UserInfo, getUserProfileDirectory0);
    jstring s = sid ? vm.newString(std::wstring(sid)) : nullptr;
    jstring p = password ? vm.newString(std::wstring(password)) : nullptr;
    jstring result = vm.call(getProfile, cls("Win32UserInfo"), s, p);
    EXPECT_NE(result, nullptr) << "the native never answers null";
    return result ? text(vm, result) : L"<null>";
  }
};

struct LookedUp {
  std::wstring name, domain;
  bool ok = false;
};
LookedUp lookUp(const wchar_t* sidText) {
  LookedUp r;
  auto sid = sidFromText(sidText);
  wchar_t name[512], domain[512];
  DWORD n = 512, d = 512;
  SID_NAME_USE use;
  if (!sid.empty() && LookupAccountSidW(nullptr, sid.data(), name, &n, domain, &d, &use)) {
    r.name = name;
    r.domain = domain;
    r.ok = true;
  }
  return r;
}

TEST_F(AccountsNames, ServiceSidsHaveFixedNamesWhateverTheFlag) {
  const struct {
    const wchar_t* sid;
    const wchar_t* name;
  } cases[] = {{L"S-1-5-18", L"NT AUTHORITY\\System"},
               {L"S-1-5-19", L"NT AUTHORITY\\LocalService"},
               {L"S-1-5-20", L"NT AUTHORITY\\NetworkService"}};
  for (const auto& c : cases) {
    EXPECT_EQ(accountName(c.sid, false), c.name) << c.sid;
    EXPECT_EQ(accountName(c.sid, true), c.name) << c.sid;
    EXPECT_EQ(profileDirectory(c.sid, L"any"), L" no user account") << c.sid;
  }
  // Compared exactly: a longer SID of the same start is an ordinary SID.
  EXPECT_NE(accountName(L"S-1-5-180", false), L"NT AUTHORITY\\System");
}

TEST_F(AccountsNames, BuiltinAliasesAreNamedOnTheLocalMachine) {
  for (const wchar_t* sid : {L"S-1-5-32-544", L"S-1-5-32-545"}) {
    LookedUp expected = lookUp(sid);
    ASSERT_TRUE(expected.ok) << sid;
    EXPECT_EQ(accountName(sid, false), L".\\" + expected.name) << sid;
    EXPECT_EQ(accountName(sid, true), expected.name) << sid;
  }
}

TEST_F(AccountsNames, OtherAccountsCarryTheirDomain) {
  // The caller's own account, and Authenticated Users (reported with a domain).
  for (const std::wstring& sid : {processUserSid(), std::wstring(L"S-1-5-11")}) {
    LookedUp expected = lookUp(sid.c_str());
    ASSERT_TRUE(expected.ok) << sid;
    const std::wstring full =
        expected.domain.empty() ? L".\\" + expected.name : expected.domain + L"\\" + expected.name;
    EXPECT_EQ(accountName(sid.c_str(), false), full) << sid;
    EXPECT_EQ(accountName(sid.c_str(), true), expected.name) << sid;
  }
}

// The error ConvertStringSidToSidW gives for a text, which must not convert. What the failed
// call left in its output is not freed: Windows promises nothing of it, and Wine's conversion
// has freed it already.
DWORD conversionError(const wchar_t* text) {
  PSID ignored;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(ConvertStringSidToSidW(text, &ignored)) << utf8(text);
  return GetLastError();
}

TEST_F(AccountsNames, FailuresAreABlankAndTheError) {
  EXPECT_EQ(accountName(L"S-1-5-21-1-2-3-4", false), L" 1332");  // ERROR_NONE_MAPPED
  EXPECT_EQ(accountName(L"S-1-5-21-1-2-3-4", true), L" 1332");
  const DWORD malformed = conversionError(L"not a sid");
  EXPECT_EQ(accountName(L"not a sid", false), L" " + std::to_wstring(malformed));
  EXPECT_EQ(accountName(L"", false), L" " + std::to_wstring(malformed));
  EXPECT_EQ(accountName(nullptr, false), L" 87");  // ERROR_INVALID_PARAMETER, no lookup
  // Texts in the SID form that the conversion refuses. For some, Wine's conversion frees the
  // SID it had stored in its output: freed again, the heap checks of these tests report it.
  for (const wchar_t* text : {L"S-", L"S-1", L"S-1-5-x"}) {
    const std::wstring error = L" " + std::to_wstring(conversionError(text));
    EXPECT_EQ(accountName(text, false), error) << utf8(text);
    EXPECT_EQ(accountName(text, true), error) << utf8(text);
  }
}

TEST_F(AccountsNames, AStringTheVmRefusesLeavesItsExceptionPending) {
  auto getAccountName = ACCOUNTS_NATIVE(Win32UserInfo, getAccountName0);
  auto getUserSid = ACCOUNTS_NATIVE(Win32UserInfo, getUserSid0);
  jstring sid = vm.newString(std::wstring(L"S-1-5-32-544"));
  vm.failNext(jnihost::Fault::NewString);
  EXPECT_EQ(vm.call(getAccountName, cls("Win32UserInfo"), sid, false), nullptr);
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/OutOfMemoryError");
  vm.clearException();
  vm.failNext(jnihost::Fault::NewString);
  EXPECT_EQ(vm.call(getUserSid, cls("Win32UserInfo")), nullptr);
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/OutOfMemoryError");
  vm.clearException();
}

// A string whose chars the virtual machine refuses stops the native there: its exception
// stays pending, no JNI call follows, and the lost copy is never taken for null (no password
// for the logon, every right for the removal, no parameters for the elevated start).
// A string whose copy finds no memory stops the native at once with its failure value, and
// nothing is pending: the virtual machine has nothing to refuse.
TEST_F(AccountsNames, RefusedStringsStopTheNative) {
  auto getAccountName = ACCOUNTS_NATIVE(Win32UserInfo, getAccountName0);
  auto getProfile = ACCOUNTS_NATIVE(Win32UserInfo, getUserProfileDirectory0);
  auto setRight = ACCOUNTS_NATIVE(Win32UserInfo, setLsaAccountRight0);
  auto executeElevated = ACCOUNTS_NATIVE(Win32UserInfo, executeElevated0);
  jclass c = cls("Win32UserInfo");
  auto str = [&](const std::wstring& s) { return vm.newString(s); };
  auto text = [&](jstring s) { return s ? vm.wstringValue(s) : L"<null>"; };
  const std::wstring missing = programDirectory() + L"\\" + uniqueName(L"missing") + L".exe";
  // Long enough to be copied to the heap; the leading zeros keep the SID S-1-5-32-544.
  const std::wstring sid = L"S-1-5-32-" + std::wstring(kHeapCopyUnits, L'0') + L"544";
  const std::wstring right = copiedOnTheHeap(L"SeServiceLogonRight");
  const std::wstring parameters = copiedOnTheHeap(L"--quiet", kHeapCopyUnits, L' ');
  struct Case {
    std::wstring refused;
    std::function<bool()> failed;  // true when the native gave its failure value
  };
  const Case cases[] = {
      {sid, [&] { return text(vm.call(getAccountName, c, str(sid), false)) == L" 8"; }},
      {sid,
       [&] {
         return text(vm.call(getProfile, c, str(sid), str(L"pw"))) == L" could not convert sid 8";
       }},
      {L"pw",
       [&] {
         return text(vm.call(getProfile, c, str(L"S-1-5-32-544"), str(L"pw"))) ==
                L" could not get token 8";
       }},
      {right, [&] { return !vm.call(setRight, c, str(L"S-1-5-32-544"), str(right), false); }},
      {parameters,
       [&] { return !vm.call(executeElevated, c, str(missing), str(parameters), nullptr, 1); }},
  };
  for (const Case& k : cases) {
    const std::string refused = utf8(k.refused);
    const int before = vm.refusedCopies();
    vm.failNext(jnihost::Fault::StringCopy, 1, refused);
    EXPECT_TRUE(k.failed()) << refused;
    EXPECT_EQ(vm.refusedCopies(), before + 1) << refused;
    EXPECT_FALSE(vm.exceptionPending()) << refused;
    vm.clearFaults();
  }
}

TEST_F(AccountsNames, ProfileDirectoryFailuresNameTheirStep) {
  for (const wchar_t* text : {L"not a sid", L"S-"}) {
    EXPECT_EQ(profileDirectory(text, L"x"),
              L" could not convert sid " + std::to_wstring(conversionError(text)))
        << utf8(text);
  }
  EXPECT_EQ(profileDirectory(nullptr, L"x"), L" could not convert sid 87");
  EXPECT_EQ(profileDirectory(L"S-1-5-21-1-2-3-4", L"x"), L" could not look up account name 1332");
}

// The logon is recorded (asked.h), so that no account is locked out by wrong passwords: it
// is asked for the SID's account with the password given, fails as the platform fails it,
// and its error is the result. The password's copy is wiped before its memory is freed.
TEST_F(AccountsNames, ProfileDirectoryWithAWrongPasswordHasNoToken) {
  Asking asking;
  ASSERT_TRUE(asking.installed());
  const std::wstring sid = processUserSid();
  const LookedUp account = lookUp(sid.c_str());
  ASSERT_TRUE(account.ok);
  for (DWORD error : {ERROR_LOGON_FAILURE, ERROR_ACCOUNT_DISABLED, ERROR_LOGON_TYPE_NOT_GRANTED}) {
    SCOPED_TRACE(::testing::Message() << "error " << error);
    asked.logons.clear();
    asked.logonError = error;
    const std::wstring password = uniqueName(L"wrong");
    EXPECT_EQ(profileDirectory(sid.c_str(), password.c_str()),
              L" could not get token " + std::to_wstring(error));
    ASSERT_EQ(asked.logons.size(), 1u);
    const LogonCall& logon = asked.logons[0];
    EXPECT_EQ(logon.user, account.name);
    EXPECT_EQ(logon.domain, account.domain.empty() ? L"." : account.domain);
    EXPECT_EQ(logon.password, password);
    EXPECT_EQ(logon.type, static_cast<DWORD>(LOGON32_LOGON_NETWORK));
    EXPECT_EQ(logon.provider, static_cast<DWORD>(LOGON32_PROVIDER_DEFAULT));
    EXPECT_TRUE(FreedMemory::freed()) << "the password's copy was not freed";
    EXPECT_TRUE(FreedMemory::freedWiped()) << "the password's copy was freed unwiped";
  }
  EXPECT_THAT(asked.profileTokens, ::testing::IsEmpty());
}

// A logon that succeeds: the profile directory is that of the token it gave, which is closed
// again, and the password's copy is wiped. The token is this process's own, so the platform's
// answer for it is known.
TEST_F(AccountsNames, ProfileDirectoryIsThatOfTheTokenTheLogonGave) {
  using ProfileDirectory = BOOL(WINAPI*)(HANDLE, LPWSTR, LPDWORD);
  const velonar::Module userenv(LoadLibraryW(L"userenv.dll"));
  auto platform = reinterpret_cast<ProfileDirectory>(
      reinterpret_cast<void*>(GetProcAddress(userenv.get(), "GetUserProfileDirectoryW")));
  ASSERT_NE(platform, nullptr);
  velonar::Handle own;
  velonar::OutParam opened(own);
  ASSERT_TRUE(opened.adoptIf(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, opened)));
  wchar_t expected[MAX_PATH] = L"";
  DWORD size = MAX_PATH;
  const BOOL known = platform(own.get(), expected, &size);
  own.reset();
  ASSERT_TRUE(known) << "no profile directory for this process's token: " << GetLastError();

  Asking asking;
  ASSERT_TRUE(asking.installed());
  ASSERT_TRUE(asking.logOnAsThisProcess());
  EXPECT_EQ(profileDirectory(processUserSid().c_str(), L"the password"), expected);
  ASSERT_EQ(asked.logons.size(), 1u);
  EXPECT_EQ(asked.logons[0].password, L"the password");
  ASSERT_EQ(asked.tokensGiven.size(), 1u);
  EXPECT_THAT(asked.profileTokens, ::testing::ElementsAre(asked.tokensGiven[0]));
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(asked.tokensGiven[0], &flags)) << "the token was left open";
  EXPECT_TRUE(FreedMemory::freedWiped()) << "the password's copy was freed unwiped";
}

TEST_F(AccountsNames, ProfileDirectoryOfAUserWithItsPassword) {
  VELONAR_SKIP_UNDER_WINE(
      "NetUserAdd creates no user here and LogonUserW's tokens have no profile; what the native "
      "asks is recorded in ProfileDirectoryIsThatOfTheTokenTheLogonGave, and only the "
      "platform's own accounts can show a new account's password logging it on");
  USER_INFO_1 user{};
  const std::wstring name = uniqueName(L"vp").substr(0, 20);
  const std::wstring password = L"Vn!" + uniqueName(L"pw");
  user.usri1_name = const_cast<wchar_t*>(name.c_str());
  user.usri1_password = const_cast<wchar_t*>(password.c_str());
  user.usri1_priv = USER_PRIV_USER;
  user.usri1_flags = UF_SCRIPT;
  using Add = NET_API_STATUS(WINAPI*)(LPCWSTR, DWORD, LPBYTE, LPDWORD);
  using Del = NET_API_STATUS(WINAPI*)(LPCWSTR, LPCWSTR);
  HMODULE netapi = LoadLibraryW(L"netapi32.dll");
  auto add = reinterpret_cast<Add>(reinterpret_cast<void*>(GetProcAddress(netapi, "NetUserAdd")));
  auto del = reinterpret_cast<Del>(reinterpret_cast<void*>(GetProcAddress(netapi, "NetUserDel")));
  ASSERT_TRUE(add && del);
  DWORD bad = 0;
  if (add(nullptr, 1, reinterpret_cast<LPBYTE>(&user), &bad) != 0)
    GTEST_SKIP() << "no local user can be created by this process";
  const std::wstring sid = sidOfName(name.c_str());
  const std::wstring result = profileDirectory(sid.c_str(), password.c_str());
  const std::wstring wrong = profileDirectory(sid.c_str(), L"not the password");
  del(nullptr, name.c_str());
  EXPECT_THAT(result, ::testing::Not(::testing::StartsWith(L" could not get token")));
  if (!result.empty() && result[0] != L' ') {
    EXPECT_NE(result.find(L'\\'), std::wstring::npos) << result;
  }
  EXPECT_THAT(wrong, ::testing::StartsWith(L" could not get token "));
}

// ---- LSA account rights ----

class AccountsRights : public NativeTest {
 protected:
  bool setRight(const std::wstring& account, const wchar_t* right, bool add) {
    auto set = ACCOUNTS_NATIVE(Win32UserInfo, setLsaAccountRight0);
    return vm.call(set, cls("Win32UserInfo"), vm.newString(account),
                   right ? vm.newString(std::wstring(right)) : nullptr, add) != JNI_FALSE;
  }
};

// A SID no account has.
std::wstring freshSid() {
  return L"S-1-5-21-3999999999-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetTickCount()) + L"-1001";
}

// A domain name ("BUILTIN", the computer's name) resolves to a SID no account carries: no
// right is granted to it, and the LSA is not asked.
TEST_F(AccountsRights, ADomainIsNoAccount) {
  Asking asking;
  ASSERT_TRUE(asking.installed());
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD units = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(computer, &units));
  for (const wchar_t* domain : {L"BUILTIN", static_cast<const wchar_t*>(computer)}) {
    EXPECT_FALSE(setRight(domain, L"SeServiceLogonRight", true));
    EXPECT_FALSE(setRight(domain, L"SeServiceLogonRight", false));
  }
  EXPECT_THAT(asked.rightSids, ::testing::IsEmpty());
}

// The platform here keeps no right it is given, so the rights go to our LSA (asked.h), which
// keeps them per SID as the platform's does: what each call asks and what the account holds
// after it.
TEST_F(AccountsRights, GrantedReadBackRemovedAndRemovedAll) {
  Asking asking;
  ASSERT_TRUE(asking.installed());
  const std::wstring sid = freshSid();
  auto held = [&] {
    auto it = asked.rightsHeld.find(sid);
    return it == asked.rightsHeld.end() ? std::set<std::wstring>{} : it->second;
  };
  ASSERT_TRUE(setRight(sid, L"SeServiceLogonRight", true));
  EXPECT_THAT(held(), ::testing::ElementsAre(L"SeServiceLogonRight"));
  ASSERT_TRUE(setRight(sid, L"SeBatchLogonRight", true));
  EXPECT_THAT(held(),
              ::testing::UnorderedElementsAre(L"SeServiceLogonRight", L"SeBatchLogonRight"));
  ASSERT_TRUE(setRight(sid, L"SeBatchLogonRight", false));
  EXPECT_THAT(held(), ::testing::ElementsAre(L"SeServiceLogonRight"));
  ASSERT_TRUE(setRight(sid, L"SeBatchLogonRight", true));
  // A null right removes every right of the account.
  EXPECT_TRUE(setRight(sid, nullptr, false));
  EXPECT_THAT(held(), ::testing::IsEmpty());

  const struct {
    int line;
    bool add, all;
    std::vector<std::wstring> rights;  // not asked when every right goes
  } expected[] = {
      {__LINE__, true, false, {L"SeServiceLogonRight"}},
      {__LINE__, true, false, {L"SeBatchLogonRight"}},
      {__LINE__, false, false, {L"SeBatchLogonRight"}},
      {__LINE__, true, false, {L"SeBatchLogonRight"}},
      {__LINE__, false, true, {}},
  };
  ASSERT_EQ(asked.rightsCalls.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].line);
    const RightsCall& call = asked.rightsCalls[i];
    EXPECT_EQ(call.add, expected[i].add);
    EXPECT_EQ(call.allRights, expected[i].all);
    EXPECT_EQ(call.sid, sid);
    if (!expected[i].all) {
      EXPECT_EQ(call.rights, expected[i].rights);
    }
  }
  EXPECT_EQ(asked.policyOpens, 5);
  EXPECT_EQ(asked.policyCloses, 5);
  EXPECT_EQ(asked.policyAccess,
            static_cast<ACCESS_MASK>(POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES));
}

// An empty right name is no right: it is asked for as it is, the LSA refuses it as the
// platform's does, and nothing is granted.
TEST_F(AccountsRights, AnEmptyRightNameIsRefused) {
  Asking asking;
  ASSERT_TRUE(asking.installed());
  EXPECT_FALSE(setRight(freshSid(), nullptr, true));
  EXPECT_FALSE(setRight(freshSid(), L"", true));
  ASSERT_EQ(asked.rightsCalls.size(), 2u);
  for (const RightsCall& call : asked.rightsCalls) {
    EXPECT_TRUE(call.add);
    EXPECT_EQ(call.rights, std::vector<std::wstring>{L""});
    EXPECT_EQ(call.answer, kNoSuchPrivilege);
  }
  EXPECT_THAT(asked.rightsHeld, ::testing::IsEmpty());
}

TEST_F(AccountsRights, AccountsThatDoNotResolveAndOverlongNamesFail) {
  auto set = ACCOUNTS_NATIVE(Win32UserInfo, setLsaAccountRight0);
  EXPECT_FALSE(setRight(uniqueName(L"velonar_nobody"), L"SeServiceLogonRight", true));
  // A SID text that does not convert, and names no account either.
  EXPECT_FALSE(setRight(L"S-", L"SeServiceLogonRight", true));
  EXPECT_FALSE(vm.call(set, cls("Win32UserInfo"), nullptr,
                       vm.newString(std::wstring(L"SeServiceLogonRight")), true));
  // 32768 units do not fit the LSA's 16-bit byte count; the name must not wrap around
  // to a shorter one.
  const std::wstring huge(32768, L'x');
  EXPECT_FALSE(setRight(freshSid(), huge.c_str(), true));
}

}  // namespace
