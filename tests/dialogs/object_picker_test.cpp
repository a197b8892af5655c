// ObjectPicker.show0 against a picker of the test's own, registered in this apartment for
// the picker's class: the platform's picker cancels at once under Wine.
#include <ole2.h>
#include <objsel.h>
#include <sddl.h>

#include <optional>
#include <thread>

#include "automation.h"
#include "common/testing.h"
#include "fake_object_picker.h"

namespace {

using fakepicker::Entry;
using fakepicker::FakeObjectPicker;

// Checks show0 from both sides: the records it hands to the picker and the Java objects it builds
// from the answer. A test sets the fake's answers, calls pick through the simulated VM, then reads
// what the fake recorded or what the VM returned. COM must be initialised before the fake is
// registered and closed only after the fake is gone. Tests that expect a picker need an owner, a
// visible window or a console, since show0 otherwise gives up before initialising one. The console
// case needs a process of its own, so the last test starts this program again and reads the
// child's XML report.
std::vector<BYTE> sidBytes(const wchar_t* text) {
  PSID sid = nullptr;
  std::vector<BYTE> bytes;
  if (ConvertStringSidToSidW(text, &sid)) {
    auto* p = static_cast<BYTE*>(sid);
    bytes.assign(p, p + GetLengthSid(sid));
    LocalFree(sid);
  }
  return bytes;
}

// Overwrites the result on every match and returns TRUE to keep enumerating, so the last match
// remains. The caller must preset the handle to null, which is what stays when nothing matches.
BOOL CALLBACK lastVisibleOwnWindow(HWND w, LPARAM p) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == GetCurrentProcessId() && IsWindowVisible(w)) *reinterpret_cast<HWND*>(p) = w;
  return TRUE;
}

class Picker : public velonar::testing::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // Set only once CoInitialize has succeeded, so TearDown balances exactly that call even when a
    // later assertion ends SetUp early. S_FALSE counts as success too and also needs its
    // CoUninitialize.
    apartment = true;
    fake.emplace();
    ASSERT_TRUE(fake->registered()) << std::hex << fake->registrationResult();
    show = JNIHOST_NATIVE(velonar::testing::library(), ObjectPicker, show0);
    ASSERT_NE(show, nullptr);
  }
  void TearDown() override {
    if (fake) {
      // Counted while the fake still exists, after the test body has run, so each test also checks
      // that its way out of show0, failures included, released the COM objects.
      EXPECT_EQ(fake->liveObjects(), 0) << "picker or data object not released";
    }
    // The fake goes before CoUninitialize because its class registration belongs to the apartment.
    fake.reset();
    if (apartment) CoUninitialize();
    NativeTest::TearDown();
  }

  jobjectArray pick(bool multiple, bool groups, bool users, bool wellKnown, bool localOnly) {
    return vm.call(show, cls("ObjectPicker"), static_cast<jboolean>(multiple),
                   static_cast<jboolean>(groups), static_cast<jboolean>(users),
                   static_cast<jboolean>(wellKnown), static_cast<jboolean>(localOnly));
  }

  // The five constructor arguments of a Result, null as nullopt.
  std::vector<std::optional<std::wstring>> fields(jobject result) {
    std::vector<std::optional<std::wstring>> out;
    EXPECT_EQ(vm.classOf(result), VELONAR_PACKAGE_PATH "ObjectPicker$Result");
    // Null and non-object arguments become nullopt while an empty string stays an empty string, so
    // the tests can tell an absent attribute from an empty one.
    for (const jnihost::Value& v : vm.constructorArguments(result)) {
      if (v.kind != jnihost::Kind::Object || vm.isNull(v.v.l))
        out.push_back(std::nullopt);
      else
        out.push_back(vm.wstringValue(v.v.l));
    }
    return out;
  }

  bool apartment = false;
  std::optional<FakeObjectPicker> fake;
  velonar::native::ObjectPicker::show0 show = nullptr;
};

// The record sizes the picker of the process's bitness expects: 32-bit pointers on 32-bit
// Windows, 64-bit ones (and their alignment) on 64-bit Windows.
#ifdef _WIN64
constexpr DWORD kInitInfoBytes = 48, kScopeInfoBytes = 56;
#else
// Seven four-byte members make 28 and ten make 40. On 64-bit Windows three pointers add 12 and two
// alignment gaps 8 to the first record, giving 48; two pointers and two gaps add 16 to the second,
// giving 56.
constexpr DWORD kInitInfoBytes = 28, kScopeInfoBytes = 40;
#endif

TEST_F(Picker, RecordsOfEveryArgumentCombination) {
  dialogs_test::OwnerWindow owner(10, 10, 300, 200);
  ASSERT_NE(owner.get(), nullptr);
  constexpr ULONG kGroupsUp = 0x3F4, kGroupsDown = 0x80000006;
  constexpr ULONG kUsersUp = 0x2, kUsersDown = 0x80000001;
  constexpr ULONG kWellKnownUp = 0x8, kAllWellKnownDown = 0x80020000,
                  kServicePrincipalsDown = 0x800C4000;
  // S_FALSE from the dialog means cancelled, so each round ends once the records are captured,
  // with no selection to convert.
  fake->setInvokeResult(S_FALSE);
  // Each bit is one switch: 13 is 1 + 4 + 8, so multiple, users and wellKnown are on while groups
  // and localOnly are off.
  for (int bits = 0; bits < 32; ++bits) {
    const bool multiple = bits & 1, groups = bits & 2, users = bits & 4, wellKnown = bits & 8,
               localOnly = bits & 16;
    SCOPED_TRACE(::testing::Message()
                 << "multiple " << multiple << " groups " << groups << " users " << users
                 << " well-known " << wellKnown << " local " << localOnly);
    const int before = fake->recorded().initializeCalls;
    EXPECT_TRUE(vm.isNull(pick(multiple, groups, users, wellKnown, localOnly)));
    const fakepicker::Recorded& r = fake->recorded();
    // Without a new Initialize call the records below would be those of the previous round, so the
    // test stops here.
    ASSERT_EQ(r.initializeCalls, before + 1);
    EXPECT_EQ(r.init.cbSize, kInitInfoBytes);
    EXPECT_TRUE(r.targetComputerNull);
    EXPECT_EQ(r.init.cDsScopeInfos, 1u);
    EXPECT_EQ(r.init.flOptions, multiple ? 1u : 0u);
    EXPECT_EQ(r.init.cAttributesToFetch, 1u);
    EXPECT_THAT(r.attributes, ::testing::ElementsAre(L"objectSID"));
    ASSERT_EQ(r.scopes.size(), 1u);
    const DSOP_SCOPE_INIT_INFO& s = r.scopes[0];
    EXPECT_EQ(s.cbSize, kScopeInfoBytes);
    EXPECT_EQ(s.flType, localOnly ? 0x1u : 0x36Fu);
    EXPECT_EQ(s.flScope, 0xC0u);
    ULONG up = 0, down = 0;
    if (groups) up |= kGroupsUp, down |= kGroupsDown;
    if (users) up |= kUsersUp, down |= kUsersDown;
    // The downlevel part of wellKnown depends on groups. With groups, users and wellKnown all on,
    // up is 0x3FE and down 0x80020007; with groups off, up is 0xA and down 0x800C4001.
    if (wellKnown) up |= kWellKnownUp, down |= groups ? kAllWellKnownDown : kServicePrincipalsDown;
    EXPECT_EQ(s.FilterFlags.Uplevel.flBothModes, up);
    EXPECT_EQ(s.FilterFlags.Uplevel.flMixedModeOnly, 0u);
    EXPECT_EQ(s.FilterFlags.Uplevel.flNativeModeOnly, 0u);
    EXPECT_EQ(s.FilterFlags.flDownlevel, down);
    EXPECT_EQ(s.pwzDcName, nullptr);
    EXPECT_EQ(s.pwzADsPath, nullptr);
    EXPECT_EQ(r.owner, owner.get());
  }
}

TEST_F(Picker, SelectionsBecomeResults) {
  dialogs_test::OwnerWindow owner(10, 10, 300, 200);
  std::vector<BYTE> truncated = sidBytes(L"S-1-5-21-1-2-3-1001");
  // Five sub-authorities take 8 + 5 * 4 = 28 bytes. Cutting to 24 leaves the count byte at 5, so
  // only a check against the real length can reject it.
  truncated.resize(truncated.size() - 4);  // claims one more sub-authority than it holds
  Entry full{L"alice", L"WinNT://HOST/alice", L"user", L"alice@example.test",
             sidBytes(L"S-1-5-21-1-2-3-1001")};
  Entry empty{L"", L"", L"", L"", sidBytes(L"S-1-5-32-544")};
  Entry absent{std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, VT_EMPTY};
  Entry shortSid{L"bob", std::nullopt, L"user", std::nullopt, truncated};
  Entry notBytes{L"carol", std::nullopt, std::nullopt, std::nullopt, {}, VT_BSTR};
  // The count byte says 1 and 8 + 4 = 12 bytes are present, so the length is right and only the
  // revision byte, 9, makes this SID invalid.
  Entry badRevision{
      L"dave", std::nullopt, std::nullopt, std::nullopt, {9, 1, 0, 0, 0, 0, 0, 5, 1, 0, 0, 0}};
  fake->setSelections({full, empty, absent, shortSid, notBytes, badRevision});
  jobjectArray a = pick(true, true, true, false, false);
  ASSERT_FALSE(vm.isNull(a));
  auto items = vm.objectArrayValue(a);
  // A bad SID costs an entry only its SID: all six entries must come back, in the order selected.
  ASSERT_EQ(items.size(), 6u);
  using F = std::vector<std::optional<std::wstring>>;
  EXPECT_EQ(fields(items[0]), (F{L"alice", L"WinNT://HOST/alice", L"user", L"alice@example.test",
                                 L"S-1-5-21-1-2-3-1001"}));
  EXPECT_EQ(fields(items[1]), (F{L"", L"", L"", L"", L"S-1-5-32-544"}));
  EXPECT_EQ(fields(items[2]),
            (F{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(fields(items[3]), (F{L"bob", std::nullopt, L"user", std::nullopt, std::nullopt}));
  EXPECT_EQ(fields(items[4]),
            (F{L"carol", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(fields(items[5]), (F{L"dave", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(Picker, NoFetchedAttributeGivesNoSid) {
  dialogs_test::OwnerWindow owner(10, 10, 300, 200);
  // The entry does carry a valid SID, so the null expected below can only come from the 0 passed
  // after the list.
  fake->setSelections(
      {Entry{L"eve", std::nullopt, std::nullopt, std::nullopt, sidBytes(L"S-1-5-18")}}, 0);
  jobjectArray a = pick(false, false, true, false, true);
  ASSERT_FALSE(vm.isNull(a));
  auto items = vm.objectArrayValue(a);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(fields(items[0])[4], std::nullopt);
}

TEST_F(Picker, EmptySelectionIsAnEmptyArray) {
  dialogs_test::OwnerWindow owner(10, 10, 300, 200);
  fake->setSelections({});
  jobjectArray a = pick(false, true, false, false, true);
  // An accepted but empty selection must stay distinct from a cancelled dialog, which gives null.
  ASSERT_FALSE(vm.isNull(a));
  EXPECT_EQ(vm.arrayLength(a), 0);
}

TEST_F(Picker, CancelAndFailuresGiveNull) {
  dialogs_test::OwnerWindow owner(10, 10, 300, 200);
  // A selection is ready in every case, so a null result comes from the status codes and not from
  // having nothing to return.
  fake->setSelections({Entry{L"x", std::nullopt, std::nullopt, std::nullopt, {}}});
  struct Case {
    HRESULT initialize, invoke;
    int invokeCalls;
  };
  for (const Case c :
       {Case{S_OK, S_FALSE, 1}, Case{S_OK, E_FAIL, 1}, Case{E_INVALIDARG, S_OK, 0}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.initialize << " " << c.invoke);
    fake->setInitializeResult(c.initialize);
    fake->setInvokeResult(c.invoke);
    const int before = fake->recorded().invokeCalls;
    EXPECT_TRUE(vm.isNull(pick(false, true, true, true, false)));
    // The counter runs on across the cases, hence the difference. A failed Initialize must keep
    // Invoke from being called at all.
    EXPECT_EQ(fake->recorded().invokeCalls - before, c.invokeCalls);
  }
}

TEST_F(Picker, ResultClassMissingGivesNullWithTheExceptionPending) {
  dialogs_test::OwnerWindow owner(10, 10, 300, 200);
  fake->setSelections({Entry{L"x", std::nullopt, std::nullopt, std::nullopt, {}}});
  vm.failNext(jnihost::Fault::FindClass, 1, VELONAR_PACKAGE_PATH "ObjectPicker$Result");
  EXPECT_TRUE(vm.isNull(pick(false, true, true, true, false)));
  EXPECT_TRUE(vm.exceptionPending());
  vm.clearException();
}

TEST_F(Picker, StringThatCannotBeMadeGivesNullWithTheExceptionPending) {
  dialogs_test::OwnerWindow owner(10, 10, 300, 200);
  fake->setSelections({Entry{L"x", L"y", L"z", L"w", sidBytes(L"S-1-5-18")}});
  // Only the first string creation fails. The entry has every text set, so the failure strikes
  // while its result is being built.
  vm.failNext(jnihost::Fault::NewString, 1);
  EXPECT_TRUE(vm.isNull(pick(false, true, true, true, false)));
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/OutOfMemoryError");
  vm.clearException();
}

// The last visible window of the process owns the picker; hidden ones and other processes'
// windows never do.
TEST_F(Picker, OwnerIsTheLastVisibleWindowOfTheProcess) {
  dialogs_test::OwnerWindow first(10, 10, 300, 200);
  dialogs_test::OwnerWindow second(40, 40, 300, 200);
  dialogs_test::OwnerWindow hidden(70, 70, 300, 200);
  ShowWindow(hidden.get(), SW_HIDE);
  // Enumeration order is the Z order: the window created last is on top, so first comes last.
  fake->setInvokeResult(S_FALSE);
  EXPECT_TRUE(vm.isNull(pick(false, true, true, false, true)));
  HWND expected = nullptr;
  // The expected owner is worked out from the actual window order rather than assumed.
  EnumWindows(lastVisibleOwnWindow, reinterpret_cast<LPARAM>(&expected));
  EXPECT_EQ(fake->recorded().owner, expected);
  // Guards the comparison above: two nulls, or the hidden window on both sides, would otherwise
  // pass.
  EXPECT_TRUE(fake->recorded().owner == first.get() || fake->recorded().owner == second.get());
}

TEST_F(Picker, NoWindowNoPicker) {
  if (GetConsoleWindow())
    GTEST_SKIP() << "this process has a console window, which would be the owner";
  jnihost::StdoutCapture capture;
  EXPECT_TRUE(vm.isNull(pick(false, true, true, false, true)));
  EXPECT_EQ(capture.finish(), "could not find window\n");
  // An absolute zero works here because SetUp makes a new fake for each test.
  EXPECT_EQ(fake->recorded().initializeCalls, 0);
}

// Runs only in a child process started with a console of its own (the test below).
class PickerConsoleChild : public Picker {};
TEST_F(PickerConsoleChild, DISABLED_ConsoleWindowOwnsThePicker) {
  HWND console = GetConsoleWindow();
  if (!console) GTEST_SKIP() << "the new console of this process has no window";
  const std::wstring title = velonar::testing::uniqueName(L"velonar console ");
  ASSERT_TRUE(SetConsoleTitleW(title.c_str()));
  // For process 4321 this is "/4321", the ending that marks a title such as "98765/4321" as the
  // temporary one.
  const std::wstring probeEnd = L"/" + std::to_wstring(GetCurrentProcessId());

  // Watches the console title while the native runs, for the temporary one.
  auto watch = [&](std::wstring& seen, HANDLE stop) {
    return std::thread([&seen, stop, &probeEnd] {
      wchar_t text[8192];
      // Polls without sleeping, since the temporary title may be visible only briefly.
      while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
        if (GetConsoleTitleW(text, 8192)) {
          std::wstring t(text);
          // The strict comparison keeps the subtraction below from wrapping and demands some text
          // before the slash.
          if (t.size() > probeEnd.size() &&
              t.compare(t.size() - probeEnd.size(), probeEnd.size(), probeEnd) == 0)
            seen = t;
        }
      }
    });
  };
  fake->setInvokeResult(S_FALSE);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first call" : "second call");
    std::wstring seen;
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread watcher = watch(seen, stop);
    EXPECT_TRUE(vm.isNull(pick(false, true, true, false, true)));
    SetEvent(stop);
    // The thread writes to seen through a reference and waits on stop, so it must have ended
    // before seen is read or the handle closed.
    watcher.join();
    CloseHandle(stop);
    EXPECT_EQ(fake->recorded().owner, console);
    if (round == 0) {
      EXPECT_FALSE(seen.empty()) << "the temporary title \"<ticks>/<pid>\" was never shown";
    } else {
      EXPECT_TRUE(seen.empty()) << "the console is looked up once per process";
    }
    wchar_t now[8192] = {};
    GetConsoleTitleW(now, 8192);
    EXPECT_EQ(std::wstring(now), title) << "the saved title is set back";
  }
  // A visible window of the process wins over the console.
  dialogs_test::OwnerWindow frame(10, 10, 300, 200);
  EXPECT_TRUE(vm.isNull(pick(false, true, true, false, true)));
  EXPECT_EQ(fake->recorded().owner, frame.get());
}

TEST(PickerConsole, ConsoleBranchInAProcessWithItsOwnConsole) {
  const std::wstring dir = velonar::testing::programDirectory();
  // The child's output goes to its own console, so its outcome travels back through this file,
  // under a unique name.
  const std::wstring report = dir + L"\\" + velonar::testing::uniqueName(L"console") + L".xml";
  std::wstring line = L"\"" + dir +
                      L"\\test_dialogs.exe\" --gtest_also_run_disabled_tests "
                      L"--gtest_filter=PickerConsoleChild.DISABLED_ConsoleWindowOwnsThePicker "
                      L"--gtest_output=xml:\"" +
                      report + L"\"";
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write to the command line, so it gets the string's own buffer.
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                             nullptr, dir.c_str(), &si, &pi));
  const DWORD waited = WaitForSingleObject(pi.hProcess, 120000);
  DWORD exitCode = 1;
  GetExitCodeProcess(pi.hProcess, &exitCode);
  if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // Asserted only after both handles are closed, because a failed assertion leaves the function at
  // once.
  ASSERT_EQ(waited, WAIT_OBJECT_0);
  std::string xml;
  HANDLE f = CreateFileW(report.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got) xml.append(buffer, got);
    CloseHandle(f);
    DeleteFileW(report.c_str());
  }
  ASSERT_FALSE(xml.empty()) << "the child wrote no report";
  // Tested before the exit code, because a skipped child also exits with 0 and would otherwise
  // pass as a success.
  if (xml.find("result=\"skipped\"") != std::string::npos)
    GTEST_SKIP() << "a new console under this platform has no window:\n" << xml;
  EXPECT_EQ(exitCode, 0u) << xml;
  EXPECT_NE(xml.find("failures=\"0\""), std::string::npos) << xml;
}

}  // namespace
