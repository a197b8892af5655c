// Local users and groups through our own netapi32.dll (tests/fixtures/netapi32), which this
// program lives beside: every step and result text of addUser0, and the delete natives,
// against a database the test controls. The library asks for netapi32.dll from the system
// directory only; its request is handed the fixture instead, through its import of
// LoadLibraryExW, and recorded.
#include <windows.h>
#include <lm.h>

#include <functional>
#include <memory>

#include "accounts_testing.h"
#include "asked.h"
#include "common/freed_memory.h"
#include "common/import_hook.h"

namespace {

using namespace velonar::testing;

std::wstring fixturePath() {
  return programDirectory() + L"\\netapi32.dll";
}

// Every request for netapi32.dll the library made in this process, with its flags: the
// library keeps the module once loaded, so only its first call asks.
struct Request {
  std::wstring name;
  DWORD flags;
};
std::vector<Request> netapiRequests;
decltype(&::LoadLibraryExW) realLoadLibraryEx;

HMODULE WINAPI loadLibraryEx(LPCWSTR name, HANDLE file, DWORD flags) {
  const std::wstring n = name ? name : L"";
  const size_t slash = n.find_last_of(L"\\/");
  if (_wcsicmp(n.substr(slash == std::wstring::npos ? 0 : slash + 1).c_str(), L"netapi32.dll"))
    return realLoadLibraryEx(name, file, flags);
  netapiRequests.push_back({n, flags});
  return realLoadLibraryEx(fixturePath().c_str(), nullptr, 0);
}

struct Fixture {
  void(WINAPI* reset)();
  void(WINAPI* inject)(const char*, DWORD, DWORD);
  BOOL(WINAPI* user)(const wchar_t*, wchar_t*, wchar_t*, DWORD*, DWORD*, DWORD*, BOOL*);
  BOOL(WINAPI* group)(const wchar_t*, wchar_t*);
  BOOL(WINAPI* isMember)(const wchar_t*, const wchar_t*);
  LONG(WINAPI* outstanding)();
  LONG(WINAPI* calls)();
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
    load = std::make_unique<ImportHook>(library().module(), "kernel32.dll", "LoadLibraryExW",
                                        reinterpret_cast<void*>(&loadLibraryEx));
    ASSERT_TRUE(load->installed()) << "velonar.dll no longer imports LoadLibraryExW";
    realLoadLibraryEx = load->original<decltype(&::LoadLibraryExW)>();
    HMODULE m = LoadLibraryW(fixturePath().c_str());
    ASSERT_NE(m, nullptr);
    find(m, "FixtureReset", f.reset);
    ASSERT_NE(f.reset, nullptr) << "the system's netapi32.dll was loaded, not the fixture: run "
                                   "with WINEDLLOVERRIDES=netapi32=n";
    find(m, "FixtureInject", f.inject);
    find(m, "FixtureUser", f.user);
    find(m, "FixtureGroup", f.group);
    find(m, "FixtureIsMember", f.isMember);
    find(m, "FixtureOutstandingBuffers", f.outstanding);
    find(m, "FixtureCalls", f.calls);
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
    load.reset();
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
  std::unique_ptr<ImportHook> load;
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

// A string whose copy finds no memory stops the native at once, with nothing pending: a lost
// copy taken for null would make the user without its password or group, or delete on the
// local machine instead of the named server. Each refused text is long enough to be copied to
// the heap.
TEST_F(AccountsNetFixture, RefusedStringsCreateAndDeleteNothing) {
  auto deleteUser = ACCOUNTS_NATIVE(Win32UserInfo, deleteUser0);
  auto deleteGroup = ACCOUNTS_NATIVE(Win32UserInfo, deleteLocalGroup0);
  jclass c = cls("Win32UserInfo");
  auto refused = [&](const std::wstring& text, int before) {
    EXPECT_EQ(vm.refusedCopies(), before + 1) << utf8(text);
    EXPECT_FALSE(vm.exceptionPending()) << utf8(text);
    vm.clearFaults();
  };
  const std::wstring user = copiedOnTheHeap(L"oscar"), comment = copiedOnTheHeap(L"a comment"),
                     group = copiedOnTheHeap(L"team"), groupComment = copiedOnTheHeap(L"the team");
  for (const std::wstring& text : {user, std::wstring(L"secret"), comment, group, groupComment}) {
    const int before = vm.refusedCopies();
    vm.failNext(jnihost::Fault::StringCopy, 1, utf8(text));
    EXPECT_EQ(addUser(user.c_str(), L"secret", comment.c_str(), group.c_str(), groupComment.c_str(),
                      true, false),
              L"<null>");
    refused(text, before);
    EXPECT_FALSE(record(user.c_str())) << utf8(text);
    EXPECT_FALSE(groupExists(group.c_str())) << utf8(text);
  }

  makeUser(L"nick");
  makeGroup(L"crew");
  const std::wstring server = copiedOnTheHeap(L"\\\\srv"), nick = copiedOnTheHeap(L"nick"),
                     crew = copiedOnTheHeap(L"crew");
  const struct {
    std::wstring refused;
    decltype(deleteUser) del;
    const wchar_t* name;
  } deletions[] = {{server, deleteUser, L"nick"},
                   {nick, deleteUser, nick.c_str()},
                   {server, deleteGroup, L"crew"},
                   {crew, deleteGroup, crew.c_str()}};
  for (const auto& d : deletions) {
    const int before = vm.refusedCopies();
    vm.failNext(jnihost::Fault::StringCopy, 1, utf8(d.refused));
    EXPECT_EQ(vm.call(d.del, c, vm.newString(server), vm.newString(std::wstring(d.name))),
              ERROR_NOT_ENOUGH_MEMORY)
        << utf8(d.refused);
    refused(d.refused, before);
  }
  EXPECT_TRUE(record(L"nick"));
  EXPECT_TRUE(groupExists(L"crew"));
}

// A password is taken whole: one holding U+0000 is refused, and its copy, already made, is
// wiped before its memory goes back to the heap.
TEST_F(AccountsNetFixture, APasswordRefusedForItsNulLeavesNoCopyBehind) {
  auto addUser0 = ACCOUNTS_NATIVE(Win32UserInfo, addUser0);
  const std::wstring password(L"secret\0-77", 10);
  FreedMemory freed;
  ASSERT_TRUE(freed.installed());
  FreedMemory::watchSize((password.size() + 1) * sizeof(wchar_t));
  EXPECT_TRUE(vm.isNull(vm.call(addUser0, cls("Win32UserInfo"), vm.newString(L"oscar"),
                                vm.newString(password), nullptr, nullptr, nullptr, true, false)));
  EXPECT_TRUE(FreedMemory::freed()) << "the password's copy was not freed";
  EXPECT_TRUE(FreedMemory::freedWiped()) << "the password's copy was freed unwiped";
  EXPECT_FALSE(record(L"oscar"));
}

// The library names netapi32.dll alone and asks the loader to look in the system directory
// only: a copy beside the installer or in its current directory is never reached.
TEST_F(AccountsNetFixture, NetapiIsAskedForFromTheSystemDirectoryOnly) {
  auto deleteUser = ACCOUNTS_NATIVE(Win32UserInfo, deleteUser0);
  EXPECT_EQ(vm.call(deleteUser, cls("Win32UserInfo"), nullptr, vm.newString(std::wstring(L"x"))),
            2221);  // the fixture's answer
  ASSERT_FALSE(netapiRequests.empty()) << "netapi32.dll was not asked for through LoadLibraryExW";
  for (const Request& r : netapiRequests) {
    EXPECT_EQ(r.name, L"netapi32.dll");
    EXPECT_EQ(r.flags, static_cast<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32)) << std::hex << r.flags;
  }
}

// A name that holds U+0000, or whose copy cannot be made for want of memory, is refused before
// any management function is called: cut, "team\u0000x" would put the user into "team", and a
// password would be set shorter than the caller holds it.
TEST_F(AccountsNetFixture, NamesAreTakenWholeOrNothingIsCalled) {
  auto deleteUser = ACCOUNTS_NATIVE(Win32UserInfo, deleteUser0);
  auto deleteGroup = ACCOUNTS_NATIVE(Win32UserInfo, deleteLocalGroup0);
  jclass c = cls("Win32UserInfo");
  const std::wstring nul(L"team\0x", 6);
  // Long enough to be copied to the heap (the password's copy always is), and of different
  // lengths, so that each copy is the only allocation of its size.
  const std::wstring user = copiedOnTheHeap(L"oscar"),
                     group = copiedOnTheHeap(L"team", kHeapCopyUnits + 1), password = L"secret-77",
                     server = copiedOnTheHeap(L"\\\\srv01", kHeapCopyUnits + 2);
  auto del = [&](decltype(deleteUser) method, const std::wstring& a, const std::wstring& b) {
    return std::to_wstring(vm.call(method, c, vm.newString(a), vm.newString(b)));
  };
  auto add = [&](const std::wstring& u, const std::wstring& p, const std::wstring& g) {
    auto addUser0 = ACCOUNTS_NATIVE(Win32UserInfo, addUser0);
    jstring r = vm.call(addUser0, c, vm.newString(u), vm.newString(p), nullptr, vm.newString(g),
                        nullptr, true, false);
    return r ? text(vm, r) : L"<null>";
  };
  Asking asking;
  ASSERT_TRUE(asking.installed());
  struct Case {
    int line;
    size_t failingBytes;  // 0: the text holds U+0000
    std::function<std::wstring()> call;
    const wchar_t* result;
  };
  auto bytes = [](const std::wstring& s) { return 2 * s.size() + 2; };
  const Case cases[] = {
      {__LINE__, 0, [&] { return add(std::wstring(L"oscar\0x", 7), password, group); }, L"<null>"},
      {__LINE__, 0, [&] { return add(user, password, nul); }, L"<null>"},
      {__LINE__, 0, [&] { return add(user, std::wstring(L"secret\0-77", 10), group); }, L"<null>"},
      {__LINE__, bytes(user), [&] { return add(user, password, group); }, L"<null>"},
      {__LINE__, bytes(password), [&] { return add(user, password, group); }, L"<null>"},
      {__LINE__, bytes(group), [&] { return add(user, password, group); }, L"<null>"},
      {__LINE__, 0, [&] { return del(deleteUser, std::wstring(L"\\\\srv01\0x", 9), user); },
       L"123"},
      {__LINE__, 0, [&] { return del(deleteUser, server, std::wstring(L"oscar\0x", 7)); }, L"123"},
      {__LINE__, 0, [&] { return del(deleteGroup, std::wstring(L"\\\\srv01\0x", 9), group); },
       L"123"},
      {__LINE__, 0, [&] { return del(deleteGroup, server, nul); }, L"123"},
      {__LINE__, bytes(server), [&] { return del(deleteUser, server, user); }, L"8"},
      {__LINE__, bytes(user), [&] { return del(deleteUser, server, user); }, L"8"},
      {__LINE__, bytes(server), [&] { return del(deleteGroup, server, group); }, L"8"},
      {__LINE__, bytes(group), [&] { return del(deleteGroup, server, group); }, L"8"},
  };
  makeUser(L"oscar");
  makeGroup(L"team");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    const LONG before = f.calls();
    asked.mallocsFailed = 0;
    asked.failingMallocBytes = k.failingBytes;
    const std::wstring result = k.call();
    asked.failingMallocBytes = 0;
    EXPECT_EQ(result, k.result);
    EXPECT_EQ(f.calls(), before) << "a management function was called";
    EXPECT_EQ(asked.mallocsFailed, k.failingBytes ? 1 : 0);
    EXPECT_FALSE(vm.exceptionPending());
  }
  EXPECT_TRUE(record(L"oscar"));
  EXPECT_TRUE(groupExists(L"team"));
  EXPECT_FALSE(f.isMember(L"team", L"oscar"));
}

}  // namespace
