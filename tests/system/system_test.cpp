// Misc.broadcastSettingChange0, getPhysicalMemory0, getFreeDiskSpace0,
// moveWithDelayUntilReboot0 and getEnvVarPairs0 (reboot0 runs in a session of its own:
// reboot_session.sh).
#include <cstdio>

#include "system/misc_fixture.h"

namespace velonar::testing {
namespace {

class SystemOperations : public MiscTest {};

std::vector<std::wstring> environmentEntries() {
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
  FreeEnvironmentStringsW(block);
  return entries;
}

TEST_F(SystemOperations, EnvironmentEntriesAreTheBlockAsItStands) {
  const std::wstring name = uniqueName(L"VELONAR_ENV");
  ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), L"a=b c"));
  const std::vector<std::wstring> expected = environmentEntries();
  const std::vector<std::wstring> got = vm.stringArrayValue(vm.call(getEnvVarPairs, misc));
  SetEnvironmentVariableW(name.c_str(), nullptr);
  EXPECT_EQ(got, expected);
  EXPECT_THAT(got, ::testing::Contains(name + L"=a=b c"));
}

TEST_F(SystemOperations, EnvironmentEntriesKeepTheHiddenEqualsEntries) {
  // cmd sets the per-drive current directories ("=C:=C:\..."); a process it starts inherits
  // them. The child lists its own block through the native and compares.
  auto hasHidden = [](const std::vector<std::wstring>& entries) {
    for (const std::wstring& e : entries)
      if (!e.empty() && e[0] == L'=') return true;
    return false;
  };
  std::vector<std::wstring> own = environmentEntries();
  if (!hasHidden(own)) {
    // Set one the way cmd does, on this process.
    SetEnvironmentVariableW(L"=V:", L"V:\\velonar");
    own = environmentEntries();
  }
  if (!hasHidden(own)) GTEST_SKIP() << "this system keeps no \"=\" entry in the environment";
  const std::vector<std::wstring> got = vm.stringArrayValue(vm.call(getEnvVarPairs, misc));
  EXPECT_EQ(got, own);
  EXPECT_TRUE(hasHidden(got));
  SetEnvironmentVariableW(L"=V:", nullptr);
}

TEST_F(SystemOperations, EnvironmentStringTheVmRefusesGivesNull) {
  vm.failNext(jnihost::Fault::NewString, 1);
  EXPECT_TRUE(vm.isNull(vm.call(getEnvVarPairs, misc)));
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/OutOfMemoryError");
  vm.clearException();
  vm.failNext(jnihost::Fault::FindClass, 1, "java/lang/String");
  EXPECT_TRUE(vm.isNull(vm.call(getEnvVarPairs, misc)));
  vm.clearException();
}

TEST_F(SystemOperations, PhysicalMemoryIsTheFullFigure) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  EXPECT_EQ(static_cast<unsigned long long>(vm.call(getPhysicalMemory, misc)), status.ullTotalPhys);
}

TEST_F(SystemOperations, FreeDiskSpaceOfAMissingPathIsMinusOne) {
  const std::wstring missing = L"C:\\" + uniqueName(L"velonar_missing") + L"\\below";
  EXPECT_EQ(vm.call(getFreeDiskSpace, misc, vm.newString(missing)), -1);
  EXPECT_EQ(vm.call(getFreeDiskSpace, misc, vm.newString(L"Q:\\no\\such\\drive")), -1);
  jstring path = vm.newString(L"C:\\");
  vm.failNext(jnihost::Fault::GetStringChars);
  EXPECT_EQ(vm.call(getFreeDiskSpace, misc, path), -1) << "an unread path is not the current disk";
  vm.clearException();
}

TEST_F(SystemOperations, FreeDiskSpaceIsTheCallersShareOfTheDisk) {
  // Other tests write files meanwhile: the figures must agree, not match to the byte.
  constexpr long long kSlack = 256LL << 20;
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  for (const wchar_t* path :
       {static_cast<const wchar_t*>(current), static_cast<const wchar_t*>(nullptr)}) {
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(path, &available, &total, &free));
    const jlong got = vm.call(getFreeDiskSpace, misc, path ? vm.newString(path) : nullptr);
    EXPECT_GT(got, 0);
    EXPECT_LT(std::llabs(got - static_cast<long long>(available.QuadPart)), kSlack);
  }
}

// The multi-string of pending renames, as pairs of source and target ("" for a deletion).
std::vector<std::wstring> pendingRenames() {
  std::vector<std::wstring> items;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return items;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) ==
      ERROR_SUCCESS) {
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type,
                     reinterpret_cast<BYTE*>(data.data()), &size);
    const size_t units = size / sizeof(wchar_t);
    // Empty strings are part of the record (a deletion's target), so split on every NUL.
    size_t start = 0;
    for (size_t i = 0; i < units; ++i) {
      if (data[i] == L'\0') {
        items.emplace_back(data.data() + start, i - start);
        start = i + 1;
      }
    }
  }
  RegCloseKey(key);
  return items;
}

// Takes the pairs that name `source` out of the record again.
void forgetPendingRenames(const std::wstring& source) {
  std::vector<std::wstring> items = pendingRenames();
  std::wstring kept;
  bool any = false;
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i].size() >= source.size() &&
        samePath(items[i].substr(items[i].size() - source.size()), source))
      continue;
    kept += items[i] + L'\0' + items[i + 1] + L'\0';
    any = true;
  }
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return;
  if (any) {
    kept += L'\0';
    RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE*>(kept.data()),
                   static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
  } else {
    RegDeleteValueW(key, L"PendingFileRenameOperations");
  }
  RegCloseKey(key);
}

// Index of the pair whose source ends with `source`, or -1.
int findPending(const std::vector<std::wstring>& items, const std::wstring& source) {
  for (size_t i = 0; i + 1 < items.size(); i += 2)
    if (items[i].size() >= source.size() &&
        samePath(items[i].substr(items[i].size() - source.size()), source))
      return static_cast<int>(i);
  return -1;
}

bool endsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && samePath(text.substr(text.size() - tail.size()), tail);
}

TEST_F(SystemOperations, DelayedMovesAndDeletionsAreRecordedForTheNextStart) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring moved = std::wstring(temp) + uniqueName(L"velonar_move") + L".txt";
  const std::wstring target = std::wstring(temp) + uniqueName(L"velonar_target") + L".txt";
  const std::wstring deleted = std::wstring(temp) + uniqueName(L"velonar_delete") + L".txt";
  for (const std::wstring& f : {moved, deleted}) {
    HANDLE h = CreateFileW(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }

  const jboolean movedOk =
      vm.call(moveWithDelayUntilReboot, misc, vm.newString(moved), vm.newString(target));
  const jboolean deletedOk =
      vm.call(moveWithDelayUntilReboot, misc, vm.newString(deleted), static_cast<jstring>(nullptr));
  const std::vector<std::wstring> items = pendingRenames();
  forgetPendingRenames(moved);
  forgetPendingRenames(deleted);
  DeleteFileW(moved.c_str());
  DeleteFileW(deleted.c_str());

  EXPECT_TRUE(movedOk);
  EXPECT_TRUE(deletedOk);
  const int move = findPending(items, moved);
  ASSERT_GE(move, 0);
  EXPECT_TRUE(endsWith(items[static_cast<size_t>(move) + 1], target));
  const int deletion = findPending(items, deleted);
  ASSERT_GE(deletion, 0);
  EXPECT_EQ(items[static_cast<size_t>(deletion) + 1], L"");
  EXPECT_EQ(findPending(pendingRenames(), moved), -1) << "the test's own records are gone";
}

TEST_F(SystemOperations, SettingChangeReachesOtherProcessesWindows) {
  NamedEvent received;
  auto child = Child::start(L"window=visible:Listener setting=" + received.name());
  ASSERT_TRUE(child);
  ASSERT_FALSE(received.wait(0));
  vm.call(broadcastSettingChange, misc);
  // SendMessageTimeout returns once every window has handled the message.
  EXPECT_TRUE(received.wait(0));
}

}  // namespace
}  // namespace velonar::testing
