// The marshalling helpers, compiled into this program from the library's own source.
#include "bridge/bridge.h"
#include "common/testing.h"

namespace {

class Helpers : public velonar::testing::NativeTest {};

TEST_F(Helpers, CopyJavaStringOfNullEmptyAndEmbeddedNul) {
  EXPECT_EQ(velonar::copyJavaString(vm.env(), nullptr), nullptr);

  auto empty = velonar::copyJavaString(vm.env(), vm.newString(u""));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], L'\0');

  // Text ends at the U+0000; every unit after it, up to and including unit n, is U+0000.
  const std::u16string text(u"ab\0cd", 5);
  auto copy = velonar::copyJavaString(vm.env(), vm.newString(text));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::wstring(copy.get()), L"ab");
  for (int i = 2; i <= 5; ++i) EXPECT_EQ(copy[i], L'\0') << i;

  // Surrogates pass through unchanged, paired or not.
  const std::u16string surrogates(u"\xD83D\xDE00x\xDC00");
  auto s = velonar::copyJavaString(vm.env(), vm.newString(surrogates));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(s.get())), surrogates);
  EXPECT_EQ(vm.heldElements(), 0u);
}

TEST_F(Helpers, CopyJavaStringReportsUnavailableCharsAsNull) {
  jstring s = vm.newString(u"abc");
  vm.failNext(jnihost::Fault::GetStringChars);
  EXPECT_EQ(velonar::copyJavaString(vm.env(), s), nullptr);
  vm.clearException();
}

TEST_F(Helpers, NewJavaStringTakesTheGivenLength) {
  EXPECT_EQ(vm.stringValue(velonar::newJavaString(vm.env(), L"ignored", 0)), u"");
  EXPECT_EQ(vm.stringValue(velonar::newJavaString(vm.env(), L"a\0b", 3)),
            std::u16string(u"a\0b", 3));
  EXPECT_EQ(vm.stringValue(velonar::newJavaString(vm.env(), L"plain")), u"plain");
}

TEST_F(Helpers, StringArraysKeepOrderAndMayBeEmpty) {
  {
    velonar::WideStringList list;
    jobjectArray a = velonar::newJavaStringArray(vm.env(), list);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(vm.arrayLength(a), 0);
    EXPECT_EQ(vm.classOf(a), "[Ljava/lang/String;");
  }
  velonar::WideStringList list;
  std::vector<std::wstring> expected;
  for (int i = 0; i < 100; ++i) {  // past the first growth
    expected.push_back(L"item" + std::to_wstring(i));
    ASSERT_TRUE(list.append(velonar::newJavaString(vm.env(), expected.back().c_str())));
  }
  ASSERT_TRUE(list.append(nullptr));  // ignored
  EXPECT_EQ(list.size(), 100);
  EXPECT_EQ(vm.stringArrayValue(velonar::newJavaStringArray(vm.env(), list)), expected);
}

TEST_F(Helpers, StringArrayFailsWhenTheVmRefuses) {
  velonar::WideStringList list;
  list.append(vm.newString(u"x"));
  vm.failNext(jnihost::Fault::FindClass, 1, "java/lang/String");
  EXPECT_EQ(velonar::newJavaStringArray(vm.env(), list), nullptr);
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/NoClassDefFoundError");
  vm.clearException();
  vm.failNext(jnihost::Fault::NewObjectArray);
  EXPECT_EQ(velonar::newJavaStringArray(vm.env(), list), nullptr);
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/OutOfMemoryError");
  vm.clearException();
}

bool tokenHas(const wchar_t* privilege, bool* enabled) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  LUID luid;
  LookupPrivilegeValueW(nullptr, privilege, &luid);
  DWORD size = 0;
  GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
  std::vector<char> buffer(size);
  bool found = false;
  if (GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) {
    auto p = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < p->PrivilegeCount; ++i) {
      if (p->Privileges[i].Luid.LowPart == luid.LowPart &&
          p->Privileges[i].Luid.HighPart == luid.HighPart) {
        found = true;
        *enabled = (p->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
      }
    }
  }
  CloseHandle(token);
  return found;
}

TEST_F(Helpers, EnablePrivilegeFollowsTheToken) {
  bool enabled = false;
  ASSERT_TRUE(tokenHas(L"SeBackupPrivilege", &enabled)) << "the test token lacks SeBackupPrivilege";
  EXPECT_TRUE(velonar::enablePrivilege(L"SeBackupPrivilege", false));
  ASSERT_TRUE(tokenHas(L"SeBackupPrivilege", &enabled));
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(velonar::enablePrivilege(L"SeBackupPrivilege", false));  // already disabled
  EXPECT_TRUE(velonar::enablePrivilege(L"SeBackupPrivilege", true));
  ASSERT_TRUE(tokenHas(L"SeBackupPrivilege", &enabled));
  EXPECT_TRUE(enabled);
  EXPECT_FALSE(velonar::enablePrivilege(L"SeNoSuchPrivilege", true));
}

TEST_F(Helpers, EnablePrivilegeOfAPrivilegeTheTokenLacksIsFalse) {
  // SeCreateTokenPrivilege is held by no ordinary token, administrators' included.
  bool enabled = false;
  if (tokenHas(L"SeCreateTokenPrivilege", &enabled))
    GTEST_SKIP() << "this token holds SeCreateTokenPrivilege";
  EXPECT_FALSE(velonar::enablePrivilege(L"SeCreateTokenPrivilege", true));
  EXPECT_FALSE(tokenHas(L"SeCreateTokenPrivilege", &enabled));
}

}  // namespace
