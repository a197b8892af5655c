// Local users and groups through our own netapi32.dll (tests/fixtures/netapi32), which this
// program, run from the fixture's directory, loads in place of the system's: every step and
// result text of addUser0, and the delete natives, against a database the test controls.
#include <windows.h>
#include <lm.h>

#include "accounts_testing.h"

namespace {

using namespace velonar::testing;

struct Fixture {
  void(WINAPI* reset)();
  void(WINAPI* inject)(const char*, DWORD, DWORD);
  BOOL(WINAPI* user)(const wchar_t*, wchar_t*, wchar_t*, DWORD*, DWORD*, DWORD*, BOOL*);
  BOOL(WINAPI* group)(const wchar_t*, wchar_t*);
  BOOL(WINAPI* isMember)(const wchar_t*, const wchar_t*);
  LONG(WINAPI* outstanding)();
  BOOL(WINAPI* lastServer)(wchar_t*);
  NET_API_STATUS(WINAPI* groupAdd)(LPCWSTR, DWORD, LPBYTE, LPDWORD);
  NET_API_STATUS(WINAPI* userAdd)(LPCWSTR, DWORD, LPBYTE, LPDWORD);
};

template <class F>
void find(HMODULE m, const char* name, F& f) {
  f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

struct UserRecord {
  std::wstring password, comment;
  DWORD priv = 0, flags = 0, rid = 0;
  BOOL homeOrScript = FALSE;
};

class AccountsNetFixture : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    HMODULE m = LoadLibraryW(L"netapi32.dll");
    ASSERT_NE(m, nullptr);
    find(m, "FixtureReset", f.reset);
    ASSERT_NE(f.reset, nullptr) << "the system's netapi32.dll was loaded, not the fixture: run "
                                   "from the fixture's directory with WINEDLLOVERRIDES=netapi32=n";
    find(m, "FixtureInject", f.inject);
    find(m, "FixtureUser", f.user);
    find(m, "FixtureGroup", f.group);
    find(m, "FixtureIsMember", f.isMember);
    find(m, "FixtureOutstandingBuffers", f.outstanding);
    find(m, "FixtureLastServer", f.lastServer);
    find(m, "NetLocalGroupAdd", f.groupAdd);
    find(m, "NetUserAdd", f.userAdd);
    f.reset();
    usersName = [] {
      wchar_t name[256], domain[256];
      DWORD n = 256, d = 256;
      SID_NAME_USE use;
      auto sid = sidFromText(L"S-1-5-32-545");
      return LookupAccountSidW(nullptr, sid.data(), name, &n, domain, &d, &use) ? std::wstring(name)
                                                                                : std::wstring();
    }();
    ASSERT_FALSE(usersName.empty());
  }
  void TearDown() override {
    if (f.outstanding) {
      EXPECT_EQ(f.outstanding(), 0) << "buffers left unfreed";
    }
    NativeTest::TearDown();
  }

  // addUser0's text, or "<null>".
  std::wstring addUser(const wchar_t* name, const wchar_t* password, const wchar_t* comment,
                       const wchar_t* group, const wchar_t* groupComment, bool create,
                       bool failIfExists) {
    auto addUser0 = ACCOUNTS_NATIVE(Win32UserInfo, addUser0);
    auto str = [&](const wchar_t* s) { return s ? vm.newString(std::wstring(s)) : nullptr; };
    jstring r = vm.call(addUser0, cls("Win32UserInfo"), str(name), str(password), str(comment),
                        str(group), str(groupComment), create, failIfExists);
    return r ? text(vm, r) : L"<null>";
  }
  bool record(const wchar_t* name, UserRecord* r = nullptr) {
    wchar_t password[256], comment[256];
    UserRecord local;
    UserRecord& out = r ? *r : local;
    if (!f.user(name, password, comment, &out.priv, &out.flags, &out.rid, &out.homeOrScript))
      return false;
    out.password = password;
    out.comment = comment;
    return true;
  }
  bool groupExists(const wchar_t* name, std::wstring* comment = nullptr) {
    wchar_t c[256];
    if (!f.group(name, c)) return false;
    if (comment) *comment = c;
    return true;
  }
  void makeGroup(const wchar_t* name) {
    LOCALGROUP_INFO_1 g{const_cast<wchar_t*>(name), nullptr};
    ASSERT_EQ(f.groupAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&g), nullptr), 0u);
  }
  void makeUser(const wchar_t* name) {
    USER_INFO_1 u{};
    u.usri1_name = const_cast<wchar_t*>(name);
    u.usri1_priv = USER_PRIV_USER;
    ASSERT_EQ(f.userAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&u), nullptr), 0u);
  }
  static std::wstring sidOfRid(DWORD rid) {
    return L"S-1-5-21-1000-2000-3000-" + std::to_wstring(rid);
  }

  Fixture f{};
  std::wstring usersName;
};

TEST_F(AccountsNetFixture, UserWithoutAGroupAnswersItsSid) {
  const std::wstring result =
      addUser(L"alice", L"P\u00e4ss w0rd!", L"first user", nullptr, L"ignored", true, true);
  UserRecord r;
  ASSERT_TRUE(record(L"alice", &r));
  EXPECT_EQ(result, sidOfRid(r.rid));
  // The record as handed to NetUserAdd: the password unchanged, a plain user, a logon script
  // flag and nothing else.
  EXPECT_EQ(r.password, L"P\u00e4ss w0rd!");
  EXPECT_EQ(r.comment, L"first user");
  EXPECT_EQ(r.priv, static_cast<DWORD>(USER_PRIV_USER));
  EXPECT_EQ(r.flags, static_cast<DWORD>(UF_SCRIPT));
  EXPECT_FALSE(r.homeOrScript);
}

TEST_F(AccountsNetFixture, CreatedGroupAnswersBothSidsAndTrue) {
  const std::wstring result =
      addUser(L"bob", L"pw", nullptr, usersName.c_str(), L"made here", true, true);
  UserRecord r;
  ASSERT_TRUE(record(L"bob", &r));
  std::wstring comment;
  ASSERT_TRUE(groupExists(usersName.c_str(), &comment));
  EXPECT_EQ(comment, L"made here");
  EXPECT_TRUE(f.isMember(usersName.c_str(), L"bob"));
  // The group's SID is the platform's, found by name.
  EXPECT_EQ(result, sidOfRid(r.rid) + L" " + sidOfName(usersName.c_str()) + L" true");
  EXPECT_EQ(sidOfName(usersName.c_str()), L"S-1-5-32-545");
}

TEST_F(AccountsNetFixture, ExistingGroupIsUsedOrRefused) {
  makeGroup(usersName.c_str());
  // Argument 7 false: the existing group is used, and the text ends with false.
  const std::wstring used = addUser(L"carol", L"pw", nullptr, usersName.c_str(), L"", true, false);
  UserRecord r;
  ASSERT_TRUE(record(L"carol", &r));
  EXPECT_EQ(used, sidOfRid(r.rid) + L" S-1-5-32-545 false");
  EXPECT_TRUE(f.isMember(usersName.c_str(), L"carol"));
  // Argument 7 true: step 1 with the status, and no user.
  EXPECT_EQ(addUser(L"dave", L"pw", nullptr, usersName.c_str(), L"", true, true), L"1 1379");
  EXPECT_FALSE(record(L"dave"));
  // The other status that means the group exists.
  f.inject("NetLocalGroupAdd", NERR_GroupExists, 0);
  EXPECT_EQ(addUser(L"dave", L"pw", nullptr, L"g2", L"", true, true), L"1 2223");
  EXPECT_FALSE(record(L"dave"));
  f.inject("NetLocalGroupAdd", NERR_GroupExists, 0);
  ASSERT_THAT(addUser(L"dave", L"pw", nullptr, usersName.c_str(), L"", true, false),
              ::testing::EndsWith(L" S-1-5-32-545 false"));
  // Any other status of the group step is an error whatever argument 7 says.
  f.inject("NetLocalGroupAdd", ERROR_ACCESS_DENIED, 0);
  EXPECT_EQ(addUser(L"erin", L"pw", nullptr, L"g3", L"", true, false), L"1 5");
  EXPECT_FALSE(record(L"erin"));
}

TEST_F(AccountsNetFixture, RequiredGroupMustExist) {
  EXPECT_EQ(addUser(L"frank", L"pw", nullptr, L"nogroup", L"", false, false), L"6 2220");
  EXPECT_FALSE(record(L"frank"));
  EXPECT_FALSE(groupExists(L"nogroup"));
  makeGroup(usersName.c_str());
  const std::wstring result =
      addUser(L"frank", L"pw", nullptr, usersName.c_str(), L"", false, true);
  UserRecord r;
  ASSERT_TRUE(record(L"frank", &r));
  EXPECT_EQ(result, sidOfRid(r.rid) + L" S-1-5-32-545 false");
  EXPECT_TRUE(f.isMember(usersName.c_str(), L"frank"));
}

TEST_F(AccountsNetFixture, AGroupWithoutAPlatformSidAnswersTheUserSidAlone) {
  const std::wstring group = uniqueName(L"vg");
  const std::wstring result = addUser(L"gina", L"pw", nullptr, group.c_str(), L"", true, true);
  UserRecord r;
  ASSERT_TRUE(record(L"gina", &r));
  ASSERT_EQ(sidOfName(group.c_str()), L"") << "the platform knows the fixture's group";
  EXPECT_EQ(result, sidOfRid(r.rid));
  EXPECT_TRUE(f.isMember(group.c_str(), L"gina"));
}

TEST_F(AccountsNetFixture, ExistingUserIsStepTwoAndTheNewGroupStays) {
  makeUser(L"hank");
  EXPECT_EQ(addUser(L"hank", L"pw", nullptr, L"newgroup", L"", true, true), L"2 2224 0");
  EXPECT_TRUE(groupExists(L"newgroup"));  // nothing is undone
  EXPECT_FALSE(f.isMember(L"newgroup", L"hank"));
  // A rejected parameter comes with its index.
  f.inject("NetUserAdd", ERROR_INVALID_PARAMETER, USER_PASSWORD_PARMNUM);
  EXPECT_EQ(addUser(L"ivan", L"", nullptr, nullptr, nullptr, true, true), L"2 87 3");
}

TEST_F(AccountsNetFixture, LaterStepsReportTheirStatusAndKeepTheUser) {
  f.inject("NetUserGetInfo", NERR_UserNotFound, 0);
  EXPECT_EQ(addUser(L"judy", L"pw", nullptr, nullptr, nullptr, true, true), L"3 2221");
  EXPECT_TRUE(record(L"judy"));

  makeGroup(L"team");
  f.inject("NetLocalGroupAddMembers", ERROR_NO_SUCH_MEMBER, 0);
  EXPECT_EQ(addUser(L"kate", L"pw", nullptr, L"team", L"", false, true), L"4 1387");
  EXPECT_TRUE(record(L"kate"));

  // Already a member counts as success.
  f.inject("NetLocalGroupAddMembers", ERROR_MEMBER_IN_ALIAS, 0);
  UserRecord r;
  const std::wstring member = addUser(L"liam", L"pw", nullptr, L"team", L"", false, true);
  ASSERT_TRUE(record(L"liam", &r));
  EXPECT_EQ(member, sidOfRid(r.rid));

  f.inject("NetUserGetInfo.badSid", 0, 0);
  EXPECT_EQ(addUser(L"mona", L"pw", nullptr, nullptr, nullptr, true, true), L"5");
  EXPECT_TRUE(record(L"mona"));
}

TEST_F(AccountsNetFixture, NullArgumentsArePassedOnAsNone) {
  // No user name: the fixture rejects parameter 1 as NetUserAdd does.
  EXPECT_EQ(addUser(nullptr, nullptr, nullptr, nullptr, nullptr, false, false), L"2 87 1");
}

TEST_F(AccountsNetFixture, DeletesReturnTheStatusUnchanged) {
  auto deleteUser = ACCOUNTS_NATIVE(Win32UserInfo, deleteUser0);
  auto deleteGroup = ACCOUNTS_NATIVE(Win32UserInfo, deleteLocalGroup0);
  jclass c = cls("Win32UserInfo");
  wchar_t server[256];
  EXPECT_EQ(vm.call(deleteUser, c, nullptr, vm.newString(std::wstring(L"nobody"))), 2221);
  EXPECT_FALSE(f.lastServer(server));
  makeUser(L"nick");
  EXPECT_EQ(vm.call(deleteUser, c, vm.newString(std::wstring(L"\\\\srv")),
                    vm.newString(std::wstring(L"nick"))),
            0);
  EXPECT_FALSE(record(L"nick"));
  ASSERT_TRUE(f.lastServer(server));
  EXPECT_STREQ(server, L"\\\\srv");

  EXPECT_EQ(vm.call(deleteGroup, c, nullptr, vm.newString(std::wstring(L"nogroup"))), 2220);
  makeGroup(L"crew");
  EXPECT_EQ(vm.call(deleteGroup, c, nullptr, vm.newString(std::wstring(L"crew"))), 0);
  EXPECT_FALSE(groupExists(L"crew"));
  f.inject("NetLocalGroupDel", ERROR_ACCESS_DENIED, 0);
  EXPECT_EQ(vm.call(deleteGroup, c, nullptr, nullptr), 5);
}

// A string whose chars the virtual machine refuses stops the native at once, with its
// exception pending: a lost copy taken for null would make the user without its password or
// group, or delete on the local machine instead of the named server.
TEST_F(AccountsNetFixture, RefusedStringsCreateAndDeleteNothing) {
  auto deleteUser = ACCOUNTS_NATIVE(Win32UserInfo, deleteUser0);
  auto deleteGroup = ACCOUNTS_NATIVE(Win32UserInfo, deleteLocalGroup0);
  jclass c = cls("Win32UserInfo");
  auto refused = [&](const char* text) {
    EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/OutOfMemoryError") << text;
    vm.clearException();
    vm.clearFaults();
  };
  for (const char* text : {"oscar", "secret", "a comment", "team", "the team"}) {
    vm.failNext(jnihost::Fault::GetStringChars, 1, text);
    EXPECT_EQ(addUser(L"oscar", L"secret", L"a comment", L"team", L"the team", true, false),
              L"<null>");
    refused(text);
    EXPECT_FALSE(record(L"oscar")) << text;
    EXPECT_FALSE(groupExists(L"team")) << text;
  }

  makeUser(L"nick");
  makeGroup(L"crew");
  for (const char* text : {"\\\\srv", "nick", "crew"}) {
    vm.failNext(jnihost::Fault::GetStringChars, 1, text);
    const jstring server = vm.newString(std::wstring(L"\\\\srv"));
    const jint status = std::string(text) == "crew"
                            ? vm.call(deleteGroup, c, server, vm.newString(std::wstring(L"crew")))
                            : vm.call(deleteUser, c, server, vm.newString(std::wstring(L"nick")));
    EXPECT_EQ(status, ERROR_NOT_ENOUGH_MEMORY) << text;
    refused(text);
  }
  vm.failNext(jnihost::Fault::GetStringChars, 1, "\\\\srv");
  EXPECT_EQ(vm.call(deleteGroup, c, vm.newString(std::wstring(L"\\\\srv")),
                    vm.newString(std::wstring(L"crew"))),
            ERROR_NOT_ENOUGH_MEMORY);
  refused("server of the group");
  EXPECT_TRUE(record(L"nick"));
  EXPECT_TRUE(groupExists(L"crew"));
}

}  // namespace
