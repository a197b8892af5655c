// The libraries the accounts natives load at run time, netapi32.dll and userenv.dll, come from
// the system directory only. This program lives beside planted copies of both, its current
// directory holds more, and Wine prefers a native copy wherever its search finds one
// (WINEDLLOVERRIDES=netapi32,userenv=n,b): a load by bare name would run a planted one.
#include "accounts_testing.h"
#include "asked.h"

namespace {

using namespace velonar::testing;

// A planted copy says by a named event that it was loaded into this process.
bool plantedCopyLoaded(const wchar_t* file) {
  const std::wstring name =
      L"velonar-planted-" + std::wstring(file) + L"-" + std::to_wstring(GetCurrentProcessId());
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  if (!event) return false;
  CloseHandle(event);
  return true;
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class AccountsPlanted : public NativeTest {};

TEST_F(AccountsPlanted, RunTimeLibrariesComeFromTheSystemDirectory) {
  wchar_t current[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, current), 0u);
  for (const wchar_t* file : {L"netapi32.dll", L"userenv.dll"}) {
    ASSERT_TRUE(exists(programDirectory() + L"\\" + file)) << "no planted copy beside the program";
    ASSERT_TRUE(exists(std::wstring(current) + L"\\" + file))
        << "no planted copy in the current directory";
  }
  ASSERT_EQ(GetModuleHandleW(L"netapi32.dll"), nullptr) << "netapi32.dll is loaded already";
  const bool userenvLoaded = GetModuleHandleW(L"userenv.dll") != nullptr;

  Asking asking;
  ASSERT_TRUE(asking.installed());
  auto deleteUser = ACCOUNTS_NATIVE(Win32UserInfo, deleteUser0);
  auto deleteGroup = ACCOUNTS_NATIVE(Win32UserInfo, deleteLocalGroup0);
  auto addUser = ACCOUNTS_NATIVE(Win32UserInfo, addUser0);
  auto getProfile = ACCOUNTS_NATIVE(Win32UserInfo, getUserProfileDirectory0);
  jclass c = cls("Win32UserInfo");
  const std::wstring nobody = uniqueName(L"vn").substr(0, 20);
  vm.call(deleteUser, c, nullptr, vm.newString(nobody));
  vm.call(deleteGroup, c, nullptr, vm.newString(nobody));
  // The group must exist and does not: no user is made.
  vm.call(addUser, c, vm.newString(nobody), vm.newString(std::wstring(L"pw")), nullptr,
          vm.newString(uniqueName(L"vg")), nullptr, false, false);
  // No account has this SID: no logon is tried.
  vm.call(getProfile, c, vm.newString(std::wstring(L"S-1-5-21-1-2-3-4")),
          vm.newString(std::wstring(L"pw")));

  EXPECT_FALSE(plantedCopyLoaded(L"netapi32.dll"));
  EXPECT_FALSE(plantedCopyLoaded(L"userenv.dll"));
  wchar_t system[MAX_PATH];
  ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
  for (const char* function :
       {"NetUserDel", "NetLocalGroupDel", "NetLocalGroupGetInfo", "GetUserProfileDirectoryW"}) {
    bool found = false;
    for (const auto& [name, file] : RunTimeLookups::seen()) {
      if (name != function) continue;
      found |= !file.empty();
      const std::wstring directory = file.substr(0, file.find_last_of(L"\\/"));
      EXPECT_EQ(_wcsicmp(directory.c_str(), system), 0) << function << " from " << file;
    }
    EXPECT_TRUE(found) << function << " was not found";
  }
  // Userenv is the call's own: freed again before it returns.
  if (!userenvLoaded) {
    EXPECT_EQ(GetModuleHandleW(L"userenv.dll"), nullptr);
  }
}

}  // namespace
