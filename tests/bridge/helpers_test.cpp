// The marshalling helpers, compiled into this program from the library's own source.
#include "bridge/bridge.h"
#include "common/testing.h"

#include <tuple>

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

TEST_F(Helpers, CopyJavaNameTakesTheWholeTextOrNothing) {
  struct Case {
    int line;
    std::u16string text;
    velonar::NameCopy result;
  };
  const Case cases[] = {
      {__LINE__, u"", velonar::NameCopy::Copied},
      {__LINE__, u"Software\\Vendor\\App", velonar::NameCopy::Copied},
      {__LINE__, u"\xD800x\xDC00", velonar::NameCopy::Copied},  // surrogates are no U+0000
      {__LINE__, std::u16string(u"Software\\Vendor\0\\App", 20), velonar::NameCopy::HoldsNul},
      {__LINE__, std::u16string(u"\0", 1), velonar::NameCopy::HoldsNul},
      {__LINE__, std::u16string(u"trailing\0", 9), velonar::NameCopy::HoldsNul},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    velonar::OwnedWideString out(new wchar_t[1]{L'x'});
    EXPECT_EQ(velonar::copyJavaName(vm.env(), vm.newString(c.text), out), c.result);
    if (c.result == velonar::NameCopy::Copied) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.get())), c.text);
    } else {
      EXPECT_EQ(out, nullptr);  // nothing that could pass for a shorter name
    }
  }
  velonar::OwnedWideString out;
  EXPECT_EQ(velonar::copyJavaName(vm.env(), nullptr, out), velonar::NameCopy::Copied);
  EXPECT_EQ(out, nullptr);
  vm.failNext(jnihost::Fault::GetStringChars);
  EXPECT_EQ(velonar::copyJavaName(vm.env(), vm.newString(u"abc"), out), velonar::NameCopy::Refused);
  EXPECT_EQ(out, nullptr);
  vm.clearException();
  EXPECT_EQ(vm.heldElements(), 0u);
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
    ASSERT_TRUE(list.append(expected.back().c_str()));
  }
  // Items are their given length: an empty one, and one that holds U+0000.
  expected.push_back(L"");
  ASSERT_TRUE(list.append(L"", 0));
  expected.push_back(std::wstring(L"a\0b", 3));
  ASSERT_TRUE(list.append(L"a\0bc", 3));
  EXPECT_EQ(list.size(), 102u);
  EXPECT_EQ(vm.stringArrayValue(velonar::newJavaStringArray(vm.env(), list)), expected);
}

TEST_F(Helpers, StringArrayHoldsNoReferencePerItem) {
  velonar::WideStringList list;
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(list.append(L"item"));
  const size_t before = vm.localRefs();
  jobjectArray a = velonar::newJavaStringArray(vm.env(), list);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(vm.arrayLength(a), 1000);
  EXPECT_EQ(vm.localRefs(), before + 1);  // the array alone
}

TEST_F(Helpers, StringArrayFailsWhenTheVmRefuses) {
  velonar::WideStringList list;
  list.append(L"x");
  list.append(L"y");
  for (auto [fault, match, exception] :
       {std::tuple{jnihost::Fault::FindClass, "java/lang/String", "java/lang/NoClassDefFoundError"},
        std::tuple{jnihost::Fault::NewObjectArray, "", "java/lang/OutOfMemoryError"},
        std::tuple{jnihost::Fault::NewString, "", "java/lang/OutOfMemoryError"}}) {
    SCOPED_TRACE(exception);
    const size_t before = vm.localRefs();
    vm.failNext(fault, 1, match);
    EXPECT_EQ(velonar::newJavaStringArray(vm.env(), list), nullptr);
    EXPECT_EQ(vm.pendingExceptionClass(), exception);
    EXPECT_EQ(vm.localRefs(), before);
    vm.clearException();
    vm.clearFaults();
  }
}

TEST(Diagnostics, LinesStayWholeWhateverTheTextHolds) {
  struct Case {
    int line;
    const wchar_t* text;
    const char* printed;
  };
  const Case cases[] = {
      {__LINE__, L"C:\\plain", "C:\\plain"},
      {__LINE__, L"\x0416\x0443\x043a", "???"},  // Cyrillic: beyond the C locale
      {__LINE__,
       L"a\xD83D\xDE00"
       L"b",
       "a?b"},  // a surrogate pair is one character
      {__LINE__,
       L"a\xDC00"
       L"b\xD800",
       "a?b?"},                             // lone surrogates
      {__LINE__, L"caf\x00e9", "caf\xe9"},  // what the locale converts stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    jnihost::StdoutCapture capture;
    velonar::diag("could not open file %d %S\n", -5, c.text);
    velonar::diag("next %u %p %%\n", 7u, nullptr);
    // %p prints the pointer's full width: 8 hex digits on 32-bit Windows, 16 on 64-bit.
    const std::string nullPointer(2 * sizeof(void*), '0');
    EXPECT_EQ(capture.finish(), std::string("could not open file -5 ") + c.printed + "\nnext 7 " +
                                    nullPointer + " %\n");
  }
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

// A close function that fails, as CloseHandle of a handle already gone does: it sets the
// last error of its own.
int closes = 0;
void failingClose(int) {
  ++closes;
  SetLastError(ERROR_INVALID_HANDLE);
}
using Failing = velonar::Owned<velonar::SimpleTraits<int, 0, failingClose>>;

// An error code read after cleanup is still the failing call's, however the owner closes:
// reset, destruction, a move into it, or an owner whose close is found at run time.
TEST(Owners, ClosingKeepsTheLastError) {
  const struct {
    int line;
    void (*close)();
  } cases[] = {
      {__LINE__, [] { Failing(1).reset(); }},
      {__LINE__, [] { Failing(1).reset(2); }},
      {__LINE__, [] { Failing{1}; }},
      {__LINE__,
       [] {
         Failing held(1);
         held = Failing(2);
       }},
      {__LINE__,
       [] {
         Failing held(1);
         *held.put() = 2;
       }},
      {__LINE__,
       [] {
         velonar::RunTimeOwned<void*, void (*)(void*)> owned([](void*) { failingClose(0); });
         *owned.put() = &owned;
         owned.reset();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    closes = 0;
    SetLastError(ERROR_ACCESS_DENIED);
    c.close();
    EXPECT_GT(closes, 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
}

TEST(SecretWideString, IsOverwrittenBeforeItIsFreed) {
  const wchar_t text[] = L"pa55word";
  velonar::OwnedWideString copy(new wchar_t[9]);
  wcscpy(copy.get(), text);
  wchar_t* units = copy.get();
  velonar::SecretWideString secret(std::move(copy));
  EXPECT_EQ(secret.get(), units);
  secret.wipe();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(units[i], L'\0') << i;
  velonar::SecretWideString none(nullptr);
  EXPECT_EQ(none.get(), nullptr);
}

}  // namespace
