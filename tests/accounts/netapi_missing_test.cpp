// Local users and groups when netapi32.dll cannot be had: this program runs with
// WINEDLLOVERRIDES=netapi32=n and no such library in reach.
#include "accounts_testing.h"

namespace {

using namespace velonar::testing;

class AccountsNoNetapi : public NativeTest {};

TEST_F(AccountsNoNetapi, NativesGiveTheirUnavailableResult) {
  HMODULE netapi = LoadLibraryW(L"netapi32.dll");
  if (netapi) {
    FreeLibrary(netapi);
    GTEST_SKIP() << "netapi32.dll loads here despite the override, so it cannot be missing";
  }
  jclass c = cls("Win32UserInfo");
  auto addUser = ACCOUNTS_NATIVE(Win32UserInfo, addUser0);
  auto deleteUser = ACCOUNTS_NATIVE(Win32UserInfo, deleteUser0);
  auto deleteGroup = ACCOUNTS_NATIVE(Win32UserInfo, deleteLocalGroup0);
  jstring name = vm.newString(std::wstring(L"someone"));
  EXPECT_EQ(vm.call(addUser, c, name, name, name, name, name, true, false), nullptr);
  EXPECT_FALSE(vm.exceptionPending());
  EXPECT_EQ(vm.call(deleteUser, c, nullptr, name), -1);
  EXPECT_EQ(vm.call(deleteGroup, c, nullptr, name), -1);
}

}  // namespace
