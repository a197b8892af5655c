// The marshalling helpers, compiled into this program from the library's own source.
#include "bridge/bridge.h"
#include "common/testing.h"

#include <thread>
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

// One copy, by GetStringLength and GetStringRegion into the library's own memory: on the
// stack below 260 units, on the heap from there, the same text either way.
TEST_F(Helpers, CopiesAreMadeOnceInPlaceOrOnTheHeap) {
  for (size_t units : {size_t{0}, size_t{1}, size_t{259}, size_t{260}, size_t{261}, size_t{4000}}) {
    SCOPED_TRACE(units);
    std::u16string text(units, u'a');
    for (size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(u'a' + i % 26);
    const jstring s = vm.newString(text);
    const int regions = vm.callCount("GetStringRegion");
    velonar::StringCopy inPlace;
    velonar::copyJavaString(vm.env(), s, inPlace);
    ASSERT_TRUE(inPlace);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(inPlace.get())), text);
    velonar::StringCopy name;
    EXPECT_EQ(velonar::copyJavaName(vm.env(), s, name), velonar::NameCopy::Copied);
    ASSERT_TRUE(name);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name.get())), text);
    velonar::OwnedWideString heap = velonar::copyJavaString(vm.env(), s);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(heap.get())), text);
    EXPECT_EQ(vm.callCount("GetStringRegion") - regions, 3);
    EXPECT_EQ(vm.callCount("GetStringChars"), 0);
  }
}

// A native's texts in one step: each by its kind (a name whole or refused, a text as it is,
// a secret on the heap), null for a null string; the first refusal stops the rest, which are
// not even read, and gives its code.
TEST_F(Helpers, JavaTextsTakesEachByItsKindAndStopsAtTheFirstRefusal) {
  using velonar::TextKind;
  auto text = [](const wchar_t* t) { return t ? std::wstring(t) : std::wstring(L"(null)"); };
  velonar::JavaTexts<4> taken;
  EXPECT_EQ(taken.take(vm.env(), {{vm.newString(u"Software\\App"), TextKind::Name},
                                  {vm.newString(std::u16string(u"data\0rest", 9)), TextKind::Text},
                                  {vm.newString(u"secret"), TextKind::Secret},
                                  {nullptr, TextKind::Text}}),
            0);
  EXPECT_EQ(text(taken.text(0)), L"Software\\App");
  EXPECT_EQ(text(taken.text(1)), L"data");
  EXPECT_EQ(text(taken.text(2)), L"secret");
  EXPECT_EQ(taken.text(3), nullptr);

  const int regions = vm.callCount("GetStringRegion");
  velonar::JavaTexts<3> refused;
  EXPECT_EQ(refused.take(vm.env(), {{vm.newString(u"first"), TextKind::Text},
                                    {vm.newString(std::u16string(u"cut\0name", 8)), TextKind::Name},
                                    {vm.newString(u"never read"), TextKind::Secret}}),
            ERROR_INVALID_NAME);
  EXPECT_EQ(vm.callCount("GetStringRegion") - regions, 2);

  // Memory short for a secret's copy, or a long text's: ERROR_NOT_ENOUGH_MEMORY.
  const std::wstring longer = velonar::testing::copiedOnTheHeap(L"abc");
  for (TextKind kind : {TextKind::Secret, TextKind::Text, TextKind::Name}) {
    SCOPED_TRACE(static_cast<int>(kind));
    velonar::JavaTexts<1> shortOfMemory;
    vm.failNext(jnihost::Fault::StringCopy);
    EXPECT_EQ(shortOfMemory.take(vm.env(), {{vm.newString(longer), kind}}),
              ERROR_NOT_ENOUGH_MEMORY);
    vm.clearFaults();
    EXPECT_EQ(shortOfMemory.text(0), nullptr);
    EXPECT_FALSE(vm.exceptionPending());
  }
}

// Memory short for the copy (the virtual machine cannot refuse it): null, and nothing is
// pending. A copy held in place needs no memory.
TEST_F(Helpers, ACopyWithoutMemoryIsNullWithNothingPending) {
  const std::wstring longer = velonar::testing::copiedOnTheHeap(L"abc");
  jstring s = vm.newString(longer);
  vm.failNext(jnihost::Fault::StringCopy);
  EXPECT_EQ(velonar::copyJavaString(vm.env(), s), nullptr);
  EXPECT_EQ(vm.refusedCopies(), 1);
  vm.failNext(jnihost::Fault::StringCopy);
  velonar::StringCopy copy;
  velonar::copyJavaString(vm.env(), s, copy);
  EXPECT_FALSE(copy);
  EXPECT_TRUE(velonar::copyFailed(s, copy));
  EXPECT_EQ(vm.refusedCopies(), 2);
  EXPECT_FALSE(vm.exceptionPending());

  vm.failNext(jnihost::Fault::StringCopy);
  velonar::copyJavaString(vm.env(), vm.newString(u"abc"), copy);
  ASSERT_TRUE(copy);
  EXPECT_EQ(std::wstring(copy.get()), L"abc");
  EXPECT_EQ(vm.refusedCopies(), 2);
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
    // In place, and on the heap: past the units held in place too.
    for (const std::u16string& text : {c.text, c.text + std::u16string(300, u'x')}) {
      velonar::OwnedWideString heap(new wchar_t[1]{L'x'});
      EXPECT_EQ(velonar::copyJavaName(vm.env(), vm.newString(text), heap), c.result);
      velonar::StringCopy inPlace;
      velonar::copyJavaString(vm.env(), vm.newString(u"x"), inPlace);
      EXPECT_EQ(velonar::copyJavaName(vm.env(), vm.newString(text), inPlace), c.result);
      if (c.result == velonar::NameCopy::Copied) {
        ASSERT_NE(heap, nullptr);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(heap.get())), text);
        ASSERT_TRUE(inPlace);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(inPlace.get())), text);
      } else {
        EXPECT_EQ(heap, nullptr);  // nothing that could pass for a shorter name
        EXPECT_FALSE(inPlace);
      }
    }
  }
  velonar::OwnedWideString out;
  EXPECT_EQ(velonar::copyJavaName(vm.env(), nullptr, out), velonar::NameCopy::Copied);
  EXPECT_EQ(out, nullptr);
  velonar::StringCopy copy;
  EXPECT_EQ(velonar::copyJavaName(vm.env(), nullptr, copy), velonar::NameCopy::Copied);
  EXPECT_FALSE(copy);
  // Memory short for the copy: refused with nothing pending, unless the text holds U+0000,
  // which refuses it first whatever the memory.
  const std::wstring longer = velonar::testing::copiedOnTheHeap(L"abc");
  const std::wstring holdingNul = longer + std::wstring(L"\0x", 2);
  for (const auto& [text, result] : {std::pair{longer, velonar::NameCopy::Refused},
                                     std::pair{holdingNul, velonar::NameCopy::HoldsNul}}) {
    SCOPED_TRACE(static_cast<int>(result));
    const int refused = vm.refusedCopies();
    vm.failNext(jnihost::Fault::StringCopy);
    EXPECT_EQ(velonar::copyJavaName(vm.env(), vm.newString(text), copy), result);
    EXPECT_FALSE(copy);
    EXPECT_EQ(vm.refusedCopies(), refused + 1);
    vm.failNext(jnihost::Fault::StringCopy);
    EXPECT_EQ(velonar::copyJavaName(vm.env(), vm.newString(text), out), result);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(vm.refusedCopies(), refused + 2);
    vm.clearFaults();
  }
  EXPECT_FALSE(vm.exceptionPending());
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

// A bootstrap class is looked up by the first call of each virtual machine that needs it, and
// kept: a lookup that failed is made again by the next call, and another machine (the host
// makes one per test) looks it up for itself, however the calls of two machines alternate.
TEST_F(Helpers, KeptClassesAreLookedUpOncePerVirtualMachine) {
  using velonar::KeptClass;
  vm.failNext(jnihost::Fault::FindClass, 1, "java/lang/Integer");
  EXPECT_EQ(velonar::keptClass(vm.env(), KeptClass::Integer), nullptr);
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/NoClassDefFoundError");
  vm.clearException();
  const int lookups = vm.callCount("FindClass");
  const jclass kept = velonar::keptClass(vm.env(), KeptClass::Integer);
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(vm.env()->IsSameObject(kept, vm.findClass("java/lang/Integer")));
  EXPECT_EQ(velonar::keptClass(vm.env(), KeptClass::Integer), kept);
  EXPECT_EQ(vm.callCount("FindClass") - lookups, 1);
  EXPECT_EQ(vm.globalRefs(), 1u);

  jnihost::TestVm other;
  const jclass theirs = velonar::keptClass(other.env(), KeptClass::Integer);
  ASSERT_NE(theirs, nullptr);
  EXPECT_TRUE(other.env()->IsSameObject(theirs, other.findClass("java/lang/Integer")));
  EXPECT_EQ(other.globalRefs(), 1u);
  EXPECT_EQ(velonar::keptClass(vm.env(), KeptClass::Integer), kept);
  EXPECT_EQ(velonar::keptClass(other.env(), KeptClass::Integer), theirs);
  EXPECT_EQ(vm.globalRefs(), 1u);
  EXPECT_EQ(other.globalRefs(), 1u);
  EXPECT_THAT(other.violations(), ::testing::IsEmpty());
}

// Two first calls at once: the one held inside NewGlobalRef (its reference made) until the
// other has kept its class loses the race, and hands back the class that was kept, a live
// global reference; its own reference is deleted, so one is left.
TEST_F(Helpers, TheLoserOfTheRaceToKeepAClassHandsBackTheKeptOne) {
  using velonar::KeptClass;
  vm.holdNextCall("NewGlobalRef");
  jclass loser = nullptr;
  std::thread first([&] { loser = velonar::keptClass(vm.env(), KeptClass::String); });
  const bool held = vm.waitForHeldCall(30000);
  const jclass winner = held ? velonar::keptClass(vm.env(), KeptClass::String) : nullptr;
  vm.releaseHeldCall();
  first.join();
  ASSERT_TRUE(held) << "the first call never reached NewGlobalRef";
  ASSERT_NE(winner, nullptr);
  EXPECT_EQ(loser, winner);
  EXPECT_EQ(vm.env()->GetObjectRefType(loser), JNIGlobalRefType)
      << "the loser's class is no live global reference";
  EXPECT_EQ(vm.env()->GetObjectRefType(winner), JNIGlobalRefType);
  EXPECT_TRUE(vm.env()->IsSameObject(winner, vm.findClass("java/lang/String")));
  EXPECT_EQ(vm.callCount("NewGlobalRef"), 2);
  EXPECT_EQ(vm.globalRefs(), 1u);
  EXPECT_EQ(velonar::keptClass(vm.env(), KeptClass::String), winner);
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
         Failing held(1);
         velonar::OutParam out(held);
       }},
      {__LINE__,
       [] {
         velonar::RunTimeOwned<void*, void (*)(void*)> owned([](void*) { failingClose(0); });
         owned.reset(&owned);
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

// Closes of the owners below, each setting a last error of its own.
int outClosed = 0;
void countedClose(int) {
  ++outClosed;
  SetLastError(ERROR_INVALID_HANDLE);
}
struct CountedUnknown : IUnknown {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override {
    countedClose(0);
    return 1;
  }
};

// What a call wrote into its out-parameter becomes the owner's only when the call succeeded:
// a failed call's is never closed (it may be freed already, or be anything at all) and the
// owner is left empty; a successful call's is closed once, with the owner. What the owner
// held before is closed first. The last error stays the call's.
template <class Owner, class Make, class T>
void expectAdoptedOnlyOnSuccess(Make make, T earlier, T written) {
  for (const bool succeeded : {false, true}) {
    SCOPED_TRACE(succeeded ? "the call succeeded" : "the call failed");
    outClosed = 0;
    {
      Owner owner = make();
      owner.reset(earlier);
      velonar::OutParam out(owner);
      EXPECT_EQ(outClosed, 1) << "what the owner held was not closed first";
      EXPECT_EQ(owner.get(), T{});
      T* slot = out;
      *slot = written;
      SetLastError(ERROR_MORE_DATA);
      EXPECT_EQ(out.adoptIf(succeeded ? TRUE : FALSE), succeeded);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
      EXPECT_EQ(owner.get(), succeeded ? written : T{});
    }
    EXPECT_EQ(outClosed, succeeded ? 2 : 1) << "what the call wrote was closed wrongly";
  }
}

TEST(Owners, AnOutParameterIsAdoptedOnlyWhenTheCallSucceeded) {
  using Counted = velonar::Owned<velonar::SimpleTraits<int, 0, countedClose>>;
  expectAdoptedOnlyOnSuccess<Counted>([] { return Counted(); }, 1, 2);
  using CountedRunTime = velonar::RunTimeOwned<int*, void (*)(int*)>;
  int a = 0, b = 0;
  expectAdoptedOnlyOnSuccess<CountedRunTime>(
      [] { return CountedRunTime([](int*) { countedClose(0); }); }, &a, &b);
  CountedUnknown earlier, written;
  expectAdoptedOnlyOnSuccess<velonar::ComPtr<IUnknown>>([] { return velonar::ComPtr<IUnknown>(); },
                                                        static_cast<IUnknown*>(&earlier),
                                                        static_cast<IUnknown*>(&written));
  // An interface's slot is the void** of the calls that make one by its IID.
  velonar::ComPtr<IUnknown> made;
  velonar::OutParam out(made);
  void** slot = out;
  *slot = static_cast<IUnknown*>(&written);
  ASSERT_TRUE(out.adoptIf(true));
  EXPECT_EQ(made.get(), static_cast<IUnknown*>(&written));
}

// A Windows error code adopts only when it is ERROR_SUCCESS, and is given back whatever it is.
TEST(Owners, AnErrorCodeAdoptsOnlyWhenItIsSuccess) {
  using Counted = velonar::Owned<velonar::SimpleTraits<int, 0, countedClose>>;
  for (const DWORD code :
       {DWORD{ERROR_SUCCESS}, DWORD{ERROR_MORE_DATA}, DWORD{ERROR_FILE_NOT_FOUND}}) {
    SCOPED_TRACE(code);
    outClosed = 0;
    {
      Counted owner;
      velonar::OutParam out(owner);
      *static_cast<int*>(out) = 2;
      EXPECT_EQ(out.adoptUnlessError(code), code);
      EXPECT_EQ(owner.get(), code == ERROR_SUCCESS ? 2 : 0);
    }
    EXPECT_EQ(outClosed, code == ERROR_SUCCESS ? 1 : 0);
  }
  velonar::RegKey key;
  velonar::OutParam out(key);
  const LONG rc = out.adoptUnlessError(LONG{ERROR_ACCESS_DENIED});
  EXPECT_EQ(rc, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(key);
}

// Traits with state: each owner closes what it holds through the state it was made with,
// which goes with what it holds when it is moved.
struct CountingTraits : velonar::NullInvalid<int*> {
  explicit CountingTraits(int* closes) : closes(closes) {}
  void close(int*) const { ++*closes; }
  int* closes;
};
using Counting = velonar::Owned<CountingTraits>;

TEST(Owners, TheStateOfTraitsGoesWithWhatIsHeld) {
  int a = 0, b = 0, x = 0, y = 0;
  {
    Counting first(&a, &x);
    Counting moved(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(moved.get(), &x);
    Counting second(&b, &y);
    second = std::move(moved);  // y is closed through b, x kept with a
    EXPECT_FALSE(moved);
    EXPECT_EQ(second.get(), &x);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    second.reset(&y);  // x is closed through a
    EXPECT_EQ(a, 1);
    EXPECT_EQ(second.release(), &y);  // handed over: nothing closed
    EXPECT_FALSE(second);
    second.reset(&y);
    Counting unused(&b);
    EXPECT_FALSE(unused);
  }
  EXPECT_EQ(a, 2) << "closed through the state of the wrong owner";
  EXPECT_EQ(b, 1);
  static_assert(sizeof(velonar::RegKey) == sizeof(HKEY));
  static_assert(sizeof(Counting) == 2 * sizeof(int*));
}

// JNI references are deleted through the JNIEnv they were made with, local and global alike,
// also after a move between owners of two virtual machines.
TEST_F(Helpers, JniReferencesAreDeletedThroughTheirOwnMachine) {
  jnihost::TestVm other;
  JNIEnv* ours = vm.env();
  JNIEnv* theirs = other.env();
  const jclass string = vm.findClass("java/lang/String");
  const jclass theirString = other.findClass("java/lang/String");
  const size_t ourLocals = vm.localRefs(), theirLocals = other.localRefs();
  const size_t ourGlobals = vm.globalRefs(), theirGlobals = other.globalRefs();
  {
    velonar::LocalRef<jstring> mine(ours, vm.newStringUtf8("a"));
    velonar::LocalRef<jstring> kept(theirs, other.newStringUtf8("b"));
    velonar::GlobalRef<jclass> myClass(ours, static_cast<jclass>(ours->NewGlobalRef(string)));
    velonar::GlobalRef<jclass> keptClass(theirs,
                                         static_cast<jclass>(theirs->NewGlobalRef(theirString)));
    ASSERT_TRUE(mine && kept && myClass && keptClass);
    mine = std::move(kept);
    myClass = std::move(keptClass);
    EXPECT_EQ(vm.localRefs(), ourLocals) << "the local reference replaced was kept";
    EXPECT_EQ(vm.globalRefs(), ourGlobals) << "the global reference replaced was kept";
    EXPECT_EQ(other.localRefs(), theirLocals + 1);
    EXPECT_EQ(other.globalRefs(), theirGlobals + 1);
    velonar::LocalRef<jstring> last(std::move(mine));
    EXPECT_FALSE(mine);
    EXPECT_NE(last.release(), nullptr);
    last.reset(other.newStringUtf8("c"));
  }
  EXPECT_EQ(other.localRefs(), theirLocals + 1) << "one local was released, the rest deleted";
  EXPECT_EQ(other.globalRefs(), theirGlobals);
  EXPECT_EQ(vm.localRefs(), ourLocals);
  EXPECT_THAT(vm.violations(), ::testing::IsEmpty());
  EXPECT_THAT(other.violations(), ::testing::IsEmpty());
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
