// Local users and groups against the platform's own account database.
#include <windows.h>
#include <lm.h>

#include "accounts_testing.h"

namespace {

using namespace velonar::testing;

class AccountsUsers : public NativeTest {};

TEST_F(AccountsUsers, MissingUserCannotBeDeleted) {
  VELONAR_SKIP_UNDER_WINE(
      "NetUserDel reports success here for any name; the calls are recorded through the "
      "stand-in netapi32 (AccountsNetFixture), and only the platform's database can show that "
      "it knows no such user");
  auto deleteUser = ACCOUNTS_NATIVE(Win32UserInfo, deleteUser0);
  EXPECT_EQ(vm.call(deleteUser, cls("Win32UserInfo"), nullptr,
                    vm.newString(uniqueName(L"vn").substr(0, 20))),
            2221);
}

TEST_F(AccountsUsers, UserCreatedInAGroupOfItsOwnAndRemoved) {
  VELONAR_SKIP_UNDER_WINE(
      "NetUserAdd and NetLocalGroupAdd report success here and create nothing; the calls are "
      "recorded through the stand-in netapi32 (AccountsNetFixture), and only the platform's "
      "database can show the user and group it holds");
  auto addUser = ACCOUNTS_NATIVE(Win32UserInfo, addUser0);
  auto deleteUser = ACCOUNTS_NATIVE(Win32UserInfo, deleteUser0);
  auto deleteGroup = ACCOUNTS_NATIVE(Win32UserInfo, deleteLocalGroup0);
  jclass c = cls("Win32UserInfo");
  const std::wstring user = uniqueName(L"vu").substr(0, 20);
  const std::wstring group = uniqueName(L"vg");
  jstring r = vm.call(addUser, c, vm.newString(user), vm.newString(L"Vn!" + uniqueName(L"p")),
                      vm.newString(std::wstring(L"velonar test")), vm.newString(group),
                      vm.newString(std::wstring(L"velonar test")), true, true);
  const std::wstring result = r ? text(vm, r) : L"<null>";
  const std::wstring userSid = sidOfName(user.c_str());
  const std::wstring groupSid = sidOfName(group.c_str());
  EXPECT_EQ(vm.call(deleteUser, c, nullptr, vm.newString(user)), 0);
  EXPECT_EQ(vm.call(deleteGroup, c, nullptr, vm.newString(group)), 0);
  ASSERT_FALSE(userSid.empty()) << result;
  EXPECT_EQ(result, userSid + L" " + groupSid + L" true");
  EXPECT_EQ(vm.call(deleteGroup, c, nullptr, vm.newString(group)), NERR_GroupNotFound);
}

}  // namespace
