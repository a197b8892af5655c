// The texts that name accounts, SIDs, objects, rights and programs: read as SIDs only in
// the SID string form, never empty for an account, and taken whole or not at all. What the
// natives ask of Windows is recorded (asked.h), so that nothing here grants, writes, logs on
// or starts anything.
#include <functional>
#include <set>

#include "accounts/accounts.h"
#include "accounts_testing.h"
#include "asked.h"
#include "common/owners.h"

namespace {

using namespace velonar::testing;

class AccountsTexts : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    keyPath = L"Software\\" + uniqueName(L"velonar_texts");
    ASSERT_EQ(createOwnedKey(HKEY_CURRENT_USER, keyPath, key), ERROR_SUCCESS);
    objectName = L"CURRENT_USER\\" + keyPath;
    asking = std::make_unique<Asking>();
    ASSERT_TRUE(asking->installed()) << "velonar.dll no longer imports what is recorded";
  }
  void TearDown() override {
    asking.reset();
    key.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, keyPath.c_str());
    NativeTest::TearDown();
  }

  jstring str(const std::wstring& s) { return vm.newString(s); }
  jclass userInfo() { return cls("Win32UserInfo"); }
  // addACE on a registry key: GENERIC_READ for trustee kind 3 and the account.
  bool grant(const std::wstring& object, const std::wstring& account, jint kind = 3) {
    auto addACE = ACCOUNTS_NATIVE(ACLHandling, addACE);
    jnihost::StdoutCapture capture;
    const bool granted = vm.call(addACE, cls("ACLHandling"), str(object), true, true, false, false,
                                 false, kind, str(account)) != JNI_FALSE;
    capture.finish();
    return granted;
  }
  bool setRight(const std::wstring& account, const std::wstring& right) {
    auto set = ACCOUNTS_NATIVE(Win32UserInfo, setLsaAccountRight0);
    return vm.call(set, userInfo(), str(account), str(right), true) != JNI_FALSE;
  }
  std::wstring accountName(const std::wstring& sid) {
    auto getAccountName = ACCOUNTS_NATIVE(Win32UserInfo, getAccountName0);
    jstring r = vm.call(getAccountName, userInfo(), str(sid), false);
    return r ? text(vm, r) : L"<null>";
  }
  std::wstring profile(const std::wstring& sid, const std::wstring& password) {
    auto getProfile = ACCOUNTS_NATIVE(Win32UserInfo, getUserProfileDirectory0);
    jstring r = vm.call(getProfile, userInfo(), str(sid), str(password));
    return r ? text(vm, r) : L"<null>";
  }
  bool executeElevated(const std::wstring& file, const std::wstring& parameters,
                       const std::wstring& directory) {
    auto execute = ACCOUNTS_NATIVE(Win32UserInfo, executeElevated0);
    return vm.call(execute, userInfo(), str(file), str(parameters), str(directory), 1) != JNI_FALSE;
  }

  std::wstring keyPath, objectName;
  velonar::RegKey key;
  std::unique_ptr<Asking> asking;
};

// ConvertStringSidToSidW reads two-letter aliases too ("BA" Administrators, "WD" Everyone,
// "AN" anonymous): given to it, an account name would become a group. Only "S-" texts are
// read as SIDs; anything else is an account name, which these are not.
TEST_F(AccountsTexts, OnlySidTextsAreReadAsSids) {
  const struct {
    int line;
    const wchar_t* account;
    const wchar_t* alias;  // what the conversion would make of it
    bool sidText;
  } cases[] = {
      {__LINE__, L"ba", L"S-1-5-32-544", false},
      {__LINE__, L"BA", L"S-1-5-32-544", false},
      {__LINE__, L"WD", L"S-1-1-0", false},
      {__LINE__, L"AN", L"S-1-5-7", false},
      {__LINE__, L" S-1-5-18", L"S-1-5-18", false},
      {__LINE__, L"S-1-5-32-544", L"S-1-5-32-544", true},
      {__LINE__, L"s-1-5-32-544", L"S-1-5-32-544", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // An account of that very name, on a machine that has one, is what the text names.
    const std::wstring expected = c.sidText ? c.alias : sidOfName(c.account);
    if (!c.sidText) {
      ASSERT_NE(expected, c.alias) << "an account of this name has that very SID";
    }
    const std::vector<std::wstring> trustee =
        expected.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{expected};

    asked = AskedLog{};
    EXPECT_EQ(grant(objectName, c.account), !expected.empty());
    EXPECT_EQ(asked.trustees, trustee);
    if (!c.sidText) {
      EXPECT_THAT(asked.sidsConverted, ::testing::IsEmpty());
      EXPECT_THAT(asked.namesLookedUp, ::testing::ElementsAre(c.account));
    }

    asked = AskedLog{};
    EXPECT_EQ(setRight(c.account, L"SeServiceLogonRight"), !expected.empty());
    EXPECT_EQ(asked.rightSids, trustee);
    EXPECT_EQ(asked.policyOpens, expected.empty() ? 0 : 1);

    auto resolved = velonar::resolveAccountSid(c.account);
    EXPECT_EQ(resolved ? sidToText(resolved.get()) : L"", expected);
  }
}

// The SID natives take no alias either: such a text is a malformed SID, with the error the
// conversion gives one, and nothing is converted or looked up.
TEST_F(AccountsTexts, SidAliasesAreMalformedSids) {
  const std::wstring malformed = std::to_wstring(ERROR_INVALID_SID);
  for (const wchar_t* alias : {L"ba", L"BA", L"WD", L"AN", L"sy"}) {
    SCOPED_TRACE(::testing::Message() << std::string(alias, alias + wcslen(alias)));
    asked = AskedLog{};
    EXPECT_EQ(accountName(alias), L" " + malformed);
    EXPECT_EQ(profile(alias, L"pw"), L" could not convert sid " + malformed);
    EXPECT_TRUE(asked.nothing());
  }
  // The SID form in either case is still read.
  wchar_t name[256], domain[256];
  DWORD n = 256, d = 256;
  SID_NAME_USE use;
  auto admins = sidFromText(L"S-1-5-32-544");
  ASSERT_TRUE(LookupAccountSidW(nullptr, admins.data(), name, &n, domain, &d, &use));
  EXPECT_EQ(accountName(L"S-1-5-32-544"), L".\\" + std::wstring(name));
  EXPECT_THAT(accountName(L"s-1-5-32-544"), ::testing::EndsWith(L"\\" + std::wstring(name)));
}

// An empty account is no account: LookupAccountNameW would answer it with the BUILTIN domain,
// and the grant or right would go to that.
TEST_F(AccountsTexts, AnEmptyAccountIsRefusedWithoutAsking) {
  EXPECT_FALSE(grant(objectName, L""));
  EXPECT_FALSE(setRight(L"", L"SeServiceLogonRight"));
  EXPECT_TRUE(asked.nothing());
  EXPECT_FALSE(velonar::resolveAccountSid(L""));
}

// A text that names or runs something and holds U+0000 is refused whole, before anything is
// asked: cut at the U+0000, "...\\programs\u0000\\data" would grant on the parent folder,
// "S-1-5-18\u0000..." would read as LocalSystem. A copy that memory could not be had for is
// a failure too, never a shorter or missing text.
TEST_F(AccountsTexts, TextsAreTakenWholeOrRefusedBeforeAnythingIsAsked) {
  auto nul = [](const std::wstring& s) { return s + std::wstring(L"\0x", 2); };
  // Each copy that memory is short for is made on the heap (a shorter one is held on the
  // stack), and of a length of its own, so that it is the only allocation of its size. The
  // leading zeros of a SID keep its number, and ".\\" steps keep a path's place.
  auto zeros = [](size_t n) { return std::wstring(kHeapCopyUnits + n, L'0'); };
  const std::wstring sid = L"S-1-5-32-" + zeros(1) + L"544",
                     account = L"S-1-5-32-" + zeros(2) + L"545",
                     right = copiedOnTheHeap(L"SeBatchLogonRight", kHeapCopyUnits + 3),
                     password = L"pw-for-the-logon",
                     file = throughSteps(L"C:\\velonar-missing.exe", 4),
                     parameters = copiedOnTheHeap(L"--quiet", kHeapCopyUnits + 5, L' '),
                     directory = throughSteps(L"C:\\", 6);
  auto bytes = [](const std::wstring& s) { return 2 * s.size() + 2; };
  const std::wstring invalidName = std::to_wstring(ERROR_INVALID_NAME);
  const std::wstring noMemory = std::to_wstring(ERROR_NOT_ENOUGH_MEMORY);
  auto yes = [](bool b) { return std::wstring(b ? L"true" : L"false"); };
  struct Case {
    int line;
    size_t failingBytes;  // 0: a text holds U+0000
    std::function<std::wstring()> call;
    std::wstring result;
  };
  const std::wstring object = objectName + L"\\" + std::wstring(kHeapCopyUnits, L'k');
  ASSERT_EQ((std::set<size_t>{bytes(sid), bytes(account), bytes(right), bytes(file),
                              bytes(parameters), bytes(directory), bytes(object)}
                 .size()),
            7u);
  const Case cases[] = {
      {__LINE__, 0, [&] { return yes(grant(nul(object) + L"\\sub", account)); }, L"false"},
      {__LINE__, 0, [&] { return yes(grant(nul(object), account, 1)); }, L"false"},
      {__LINE__, 0, [&] { return yes(grant(object, nul(account))); }, L"false"},
      {__LINE__, bytes(object), [&] { return yes(grant(object, account)); }, L"false"},
      {__LINE__, bytes(account), [&] { return yes(grant(object, account)); }, L"false"},
      {__LINE__, 0, [&] { return yes(setRight(nul(account), right)); }, L"false"},
      {__LINE__, 0, [&] { return yes(setRight(account, nul(right))); }, L"false"},
      {__LINE__, bytes(account), [&] { return yes(setRight(account, right)); }, L"false"},
      {__LINE__, bytes(right), [&] { return yes(setRight(account, right)); }, L"false"},
      {__LINE__, 0, [&] { return accountName(nul(L"S-1-5-18")); }, L" " + invalidName},
      {__LINE__, 0, [&] { return accountName(nul(sid)); }, L" " + invalidName},
      {__LINE__, bytes(sid), [&] { return accountName(sid); }, L" " + noMemory},
      {__LINE__, 0, [&] { return profile(nul(sid), password); },
       L" could not convert sid " + invalidName},
      {__LINE__, 0, [&] { return profile(nul(L"S-1-5-18"), password); },
       L" could not convert sid " + invalidName},
      {__LINE__, bytes(sid), [&] { return profile(sid, password); },
       L" could not convert sid " + noMemory},
      {__LINE__, 0, [&] { return yes(executeElevated(nul(file), parameters, directory)); },
       L"false"},
      {__LINE__, 0, [&] { return yes(executeElevated(file, nul(parameters), directory)); },
       L"false"},
      {__LINE__, 0, [&] { return yes(executeElevated(file, parameters, nul(directory))); },
       L"false"},
      {__LINE__, bytes(file), [&] { return yes(executeElevated(file, parameters, directory)); },
       L"false"},
      {__LINE__, bytes(parameters),
       [&] { return yes(executeElevated(file, parameters, directory)); }, L"false"},
      {__LINE__, bytes(directory),
       [&] { return yes(executeElevated(file, parameters, directory)); }, L"false"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    asked = AskedLog{};
    asked.failingMallocBytes = k.failingBytes;
    const std::wstring result = k.call();
    asked.failingMallocBytes = 0;
    EXPECT_EQ(result, k.result);
    EXPECT_TRUE(asked.nothing());
    EXPECT_EQ(asked.mallocsFailed, k.failingBytes ? 1 : 0);
    EXPECT_FALSE(vm.exceptionPending());
  }

  // The password is data, taken as far as it can be; a copy lost for want of memory is no
  // logon with no password.
  asked = AskedLog{};
  asked.failingMallocBytes = bytes(password);
  const std::wstring lost = profile(sid, password);
  asked.failingMallocBytes = 0;
  EXPECT_EQ(lost, L" could not get token " + noMemory);
  EXPECT_EQ(asked.mallocsFailed, 1);
  EXPECT_THAT(asked.logons, ::testing::IsEmpty());
}

}  // namespace
