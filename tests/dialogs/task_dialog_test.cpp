// VistaTaskDialog.show0 against the real task dialog, driven from a second thread.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>

#include "automation.h"
#include "common/run_time_lookups.h"
#include "common/testing.h"
#include "seams.h"

namespace {

using dialogs_test::Driver;
using dialogs_test::OwnerWindow;
using velonar::testing::uniqueName;

class TaskDialog : public velonar::testing::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    if (!dialogs_test::loadCommonControls6())
      GTEST_SKIP() << "common controls 6 cannot be loaded in this process";
    show = JNIHOST_NATIVE(velonar::testing::library(), VistaTaskDialog, show0);
    ASSERT_NE(show, nullptr);
  }

  jint showDialog(HWND owner, const std::wstring& title, const std::vector<std::wstring>* buttons,
                  jint defaultButton, const wchar_t* verification, jint flags = 0) {
    jobjectArray texts = buttons ? vm.newStringArray(*buttons) : nullptr;
    return vm.call(
        show, cls("VistaTaskDialog"), static_cast<jlong>(reinterpret_cast<intptr_t>(owner)),
        vm.newString(title), vm.newString(L"Main instruction"), vm.newString(L"Content text"),
        flags, 0x7F03 /* IDI_WARNING */, 0,
        verification ? vm.newString(std::wstring(verification)) : nullptr, texts, defaultButton);
  }

  velonar::native::VistaTaskDialog::show0 show = nullptr;
};

TEST_F(TaskDialog, ThirdOfThreeButtonsWithAndWithoutTheBox) {
  const std::vector<std::wstring> buttons{L"Yes please", L"Not now", L"Never"};
  for (bool tick : {false, true}) {
    SCOPED_TRACE(tick ? "box ticked" : "box left");
    const std::wstring title = uniqueName(L"task");
    bool idsSeen = false;
    LRESULT defaultId = 0;
    Driver driver([&] {
      HWND dialog = dialogs_test::waitForDialog(title);
      if (!dialog) return;
      idsSeen =
          dialogs_test::findDescendant(dialog, 101) && dialogs_test::findDescendant(dialog, 102) &&
          dialogs_test::findDescendant(dialog, 103) && !dialogs_test::findDescendant(dialog, 104);
      defaultId = SendMessageW(dialog, DM_GETDEFID, 0, 0);
      if (tick) SendMessageW(dialog, TDM_CLICK_VERIFICATION, TRUE, FALSE);
      PostMessageW(dialog, TDM_CLICK_BUTTON, 103, 0);
    });
    const jint result = showDialog(nullptr, title, &buttons, 1, L"Do not ask again");
    EXPECT_EQ(result, tick ? -3 : 3);
    EXPECT_TRUE(idsSeen) << "caller buttons carry ids 101 to 103";
    EXPECT_EQ(defaultId, MAKELRESULT(102, DC_HASDEFID)) << "the second button is the default";
  }
}

TEST_F(TaskDialog, NoCallerButtonsGiveTheSystemOk) {
  const std::vector<std::wstring> none;
  for (const std::vector<std::wstring>* buttons : {&none, static_cast<decltype(&none)>(nullptr)}) {
    SCOPED_TRACE(buttons ? "empty array" : "null array");
    const std::wstring title = uniqueName(L"task");
    bool okSeen = false;
    Driver driver([&] {
      HWND dialog = dialogs_test::waitForDialog(title);
      if (!dialog) return;
      okSeen = dialogs_test::findDescendant(dialog, IDOK) != nullptr &&
               !dialogs_test::findDescendant(dialog, 101);
      PostMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
    });
    // Without a verification text there is no box, so the result is never negative.
    EXPECT_EQ(showDialog(nullptr, title, buttons, 0, nullptr), 1000);
    EXPECT_TRUE(okSeen);
  }
}

TEST_F(TaskDialog, SystemButtonWithTheBoxTickedIsNegative) {
  const std::vector<std::wstring> buttons{L"Go"};
  const std::wstring title = uniqueName(L"task");
  Driver driver([&] {
    HWND dialog = dialogs_test::waitForDialog(title);
    if (!dialog) return;
    SendMessageW(dialog, TDM_CLICK_VERIFICATION, TRUE, FALSE);
    PostMessageW(dialog, TDM_CLICK_BUTTON, IDCANCEL, 0);
  });
  EXPECT_EQ(showDialog(nullptr, title, &buttons, 0, L"Remember", TDF_ALLOW_DIALOG_CANCELLATION),
            -1000);
}

// Over a shown owner the dialog is placed on the owner. Over a minimised one it is not
// positioned relative to it (Wine places it by the owner anyway, so only the outcome is
// checked there); the timer callback is installed in both cases.
TEST_F(TaskDialog, OwnerShownAndMinimised) {
  const std::vector<std::wstring> buttons{L"First", L"Second"};
  for (bool minimised : {false, true}) {
    SCOPED_TRACE(minimised ? "minimised owner" : "shown owner");
    OwnerWindow owner(20, 20, 400, 300);
    ASSERT_NE(owner.get(), nullptr);
    if (minimised) ShowWindow(owner.get(), SW_MINIMIZE);
    ASSERT_EQ(IsIconic(owner.get()) != FALSE, minimised);
    const std::wstring title = uniqueName(L"task");
    RECT placed{};
    HWND ownerSeen = nullptr;
    bool activated = false;
    Driver driver([&] {
      HWND dialog = dialogs_test::waitForDialog(title);
      if (!dialog) return;
      ownerSeen = GetWindow(dialog, GW_OWNER);
      // The layout settles once the dialog is active; the callback activates it.
      activated = dialogs_test::waitUntil([&] { return GetForegroundWindow() == dialog; }, 3000);
      GetWindowRect(dialog, &placed);
      PostMessageW(dialog, TDM_CLICK_BUTTON, 102, 0);
    });
    EXPECT_EQ(showDialog(owner.get(), title, &buttons, 0, nullptr), 2);
    EXPECT_EQ(ownerSeen, owner.get());
    EXPECT_TRUE(activated) << "the dialog never became the foreground window";
    if (!minimised) {
      // Centred across the owner and placed within its height.
      EXPECT_NEAR((placed.left + placed.right) / 2, 20 + 200, 40);
      EXPECT_GE(placed.top, 20);
      EXPECT_LT(placed.top, 20 + 300);
    }
  }
}

TEST_F(TaskDialog, NoOwnerNoPositioning) {
  const std::vector<std::wstring> buttons{L"Only"};
  const std::wstring title = uniqueName(L"task");
  HWND ownerSeen = HWND_BROADCAST;
  Driver driver([&] {
    HWND dialog = dialogs_test::waitForDialog(title);
    if (!dialog) return;
    ownerSeen = GetWindow(dialog, GW_OWNER);
    PostMessageW(dialog, TDM_CLICK_BUTTON, 101, 0);
  });
  EXPECT_EQ(showDialog(nullptr, title, &buttons, 5 /* matches no button */, nullptr), 1);
  EXPECT_EQ(ownerSeen, nullptr);
}

// Ends every task dialog this process shows while it lives, through its first caller button,
// and tells whether one was shown.
class ShownDialogs {
 public:
  ShownDialogs() : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), thread_([this] { run(); }) {}
  ~ShownDialogs() { stop(); }
  bool stop() {
    if (thread_.joinable()) {
      SetEvent(stop_);
      thread_.join();
      CloseHandle(stop_);
    }
    return shown_;
  }

 private:
  static BOOL CALLBACK end(HWND w, LPARAM p) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    wchar_t name[16] = {};
    GetClassNameW(w, name, 16);
    if (pid == GetCurrentProcessId() && IsWindowVisible(w) && lstrcmpW(name, L"#32770") == 0) {
      *reinterpret_cast<bool*>(p) = true;
      PostMessageW(w, TDM_CLICK_BUTTON, 101, 0);
    }
    return TRUE;
  }
  void run() {
    // Polling a window search: nothing to wait on but the end of the call.
    while (WaitForSingleObject(stop_, 20) == WAIT_TIMEOUT)
      EnumWindows(end, reinterpret_cast<LPARAM>(&shown_));
  }
  HANDLE stop_;
  bool shown_ = false;
  std::thread thread_;
};

// ---- what comctl32 is handed, read as bytes the way comctl32 of each bitness reads them ----

// The configuration is packed to single bytes on both: the window handle follows the size at
// offset 4, and a button record is its id and then its text's pointer.
#ifdef _WIN64
constexpr size_t kConfigBytes = 160, kOwnerBytes = 8, kButtonCountAt = 60, kButtonsAt = 64,
                 kDefaultButtonAt = 72, kButtonBytes = 12;
#else
constexpr size_t kConfigBytes = 96, kOwnerBytes = 4, kButtonCountAt = 36, kButtonsAt = 40,
                 kDefaultButtonAt = 44, kButtonBytes = 8;
#endif

struct HandedOver {
  int calls = 0;
  std::vector<BYTE> config;
  std::vector<BYTE> buttons;
  std::vector<std::wstring> buttonTexts;  // through each record's pointer, while they live
};
HandedOver handedOver;
velonar::testing::ImportHook* procAddressHook = nullptr;

template <class T>
T readAt(const std::vector<BYTE>& bytes, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Keeps the bytes it was given and presses the first caller button.
HRESULT WINAPI recordTaskDialog(const TASKDIALOGCONFIG* config, int* pressed, int*, BOOL* ticked) {
  ++handedOver.calls;
  const auto* bytes = reinterpret_cast<const BYTE*>(config);
  UINT size = 0;
  std::memcpy(&size, bytes, sizeof size);
  handedOver.config.assign(bytes, bytes + (size < 512 ? size : 512));
  const auto count = readAt<UINT>(handedOver.config, kButtonCountAt);
  const auto* buttons = readAt<const BYTE*>(handedOver.config, kButtonsAt);
  if (buttons && count <= 16) handedOver.buttons.assign(buttons, buttons + count * kButtonBytes);
  for (size_t i = 0; i * kButtonBytes < handedOver.buttons.size(); ++i) {
    const auto* text = readAt<const wchar_t*>(handedOver.buttons, i * kButtonBytes + 4);
    handedOver.buttonTexts.push_back(text ? text : L"(null)");
  }
  if (pressed) *pressed = 101;
  if (ticked) *ticked = FALSE;
  return S_OK;
}

// The library's lookup of TaskDialogIndirect answered with the recorder.
FARPROC WINAPI answerTaskDialog(HMODULE module, LPCSTR name) {
  if (HIWORD(reinterpret_cast<uintptr_t>(name)) && std::strcmp(name, "TaskDialogIndirect") == 0)
    return reinterpret_cast<FARPROC>(&recordTaskDialog);
  return procAddressHook->original<decltype(&GetProcAddress)>()(module, name);
}

// The owner long reaches Windows as the handle of the process's bitness: its low half on
// 32-bit Windows, the whole long on 64-bit Windows (a high half no window handle has stays in
// it, and names no window there).
TEST_F(TaskDialog, TheConfigurationIsLaidOutForItsOwnBitness) {
  OwnerWindow owner(20, 20, 400, 300);
  ASSERT_NE(owner.get(), nullptr);
  const auto window = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(owner.get()));
  const uint64_t ownerLong = 0x1234567800000000ULL | (window & 0xFFFFFFFFULL);
  handedOver = {};
  velonar::testing::ImportHook hook(velonar::testing::library().module(), "kernel32.dll",
                                    "GetProcAddress", reinterpret_cast<void*>(&answerTaskDialog));
  ASSERT_TRUE(hook.installed());
  procAddressHook = &hook;
  const std::vector<std::wstring> buttons{L"First", L"Second"};
  jint result;
  bool shown;
  {
    ShownDialogs dialogs;  // a dialog shown after all is ended (see the skip below)
    result = vm.call(show, cls("VistaTaskDialog"), static_cast<jlong>(ownerLong),
                     vm.newString(uniqueName(L"task")), vm.newString(L"i"), vm.newString(L"c"), 0,
                     0x7F03 /* IDI_WARNING */, 0, nullptr, vm.newStringArray(buttons), 1);
    shown = dialogs.stop();
  }
  procAddressHook = nullptr;
  if (handedOver.calls == 0 && shown)
    GTEST_SKIP() << "an earlier test of this process found TaskDialogIndirect already";
  ASSERT_EQ(handedOver.calls, 1);
  EXPECT_EQ(result, 1);
  ASSERT_GE(handedOver.config.size(), kConfigBytes);
  EXPECT_EQ(readAt<UINT>(handedOver.config, 0), kConfigBytes);
  uint64_t ownerSeen = 0;
  std::memcpy(&ownerSeen, handedOver.config.data() + 4, kOwnerBytes);
  EXPECT_EQ(ownerSeen, sizeof(void*) == 8 ? ownerLong : (window & 0xFFFFFFFFULL));
  EXPECT_EQ(readAt<UINT>(handedOver.config, kButtonCountAt), 2u);
  EXPECT_EQ(readAt<int>(handedOver.config, kDefaultButtonAt), 102);
  ASSERT_EQ(handedOver.buttons.size(), 2 * kButtonBytes);
  EXPECT_EQ(readAt<int>(handedOver.buttons, 0), 101);
  EXPECT_EQ(readAt<int>(handedOver.buttons, kButtonBytes), 102);
  EXPECT_THAT(handedOver.buttonTexts, ::testing::ElementsAre(L"First", L"Second"));
}

// Every text the dialog takes, long enough that its copy's size is its own: without all of
// its texts the dialog is not shown, and the answer is that of a system without one.
TEST_F(TaskDialog, ACopyThatFailedShowsNoDialog) {
  const std::wstring big(4999, L'x');
  struct Case {
    int line;
    std::optional<std::wstring> title, instruction, content, verification;
    std::vector<std::wstring> buttons;
  };
  const Case cases[] = {
      {__LINE__, big, L"i", L"c", {}, {L"Go"}},
      {__LINE__, L"t", big, L"c", {}, {L"Go"}},
      {__LINE__, L"t", L"i", big, {}, {L"Go"}},
      {__LINE__, L"t", L"i", L"c", big, {L"Go"}},
      {__LINE__, L"t", L"i", L"c", {}, {big, L"Other"}},
      {__LINE__, L"t", L"i", L"c", {}, {L"Go", big}},
  };
  auto str = [&](const std::optional<std::wstring>& s) { return s ? vm.newString(*s) : nullptr; };
  auto showCase = [&](const Case& c) {
    return vm.call(show, cls("VistaTaskDialog"), jlong{0}, str(c.title), str(c.instruction),
                   str(c.content), 0, 0x7F03 /* IDI_WARNING */, 0, str(c.verification),
                   vm.newStringArray(c.buttons), 0);
  };
  for (const auto& c : cases) {
    {
      // Memory short, no exception.
      velonar::testing::ShortMemory failing(
          velonar::testing::ShortMemory::OfSize{velonar::testing::ShortMemory::copyOf(big.size())});
      ASSERT_TRUE(failing.installed());
      ShownDialogs shown;
      EXPECT_EQ(showCase(c), 0) << "case at line " << c.line;
      EXPECT_FALSE(shown.stop()) << "case at line " << c.line;
      EXPECT_EQ(failing.refused(), 1) << "case at line " << c.line;
      EXPECT_FALSE(vm.exceptionPending()) << "case at line " << c.line;
    }
    // The same copy refused by its text, through the host: no exception either.
    const int before = vm.refusedCopies();
    vm.failNext(jnihost::Fault::StringCopy, 1, std::string(big.size(), 'x'));
    ShownDialogs shown;
    EXPECT_EQ(showCase(c), 0) << "case at line " << c.line;
    EXPECT_FALSE(shown.stop()) << "case at line " << c.line;
    EXPECT_EQ(vm.refusedCopies(), before + 1) << "case at line " << c.line;
    EXPECT_FALSE(vm.exceptionPending()) << "case at line " << c.line;
    vm.clearFaults();
  }
}

// Runs only in a child process of its own, before anything looked the task dialog up: on a
// system without it (its lookup hidden), show0 answers 0 at once, shows nothing and records
// 127 (ERROR_PROC_NOT_FOUND). The library's own common controls 6 are had all the same.
class TaskDialogChild : public velonar::testing::NativeTest {};
TEST_F(TaskDialogChild, DISABLED_WithoutTheTaskDialog) {
  auto show = JNIHOST_NATIVE(velonar::testing::library(), VistaTaskDialog, show0);
  ASSERT_NE(show, nullptr);
  velonar::testing::RunTimeLookups lookups;
  ASSERT_TRUE(lookups.installed());
  velonar::testing::RunTimeLookups::hide("TaskDialogIndirect");
  const std::vector<std::wstring> buttons{L"A"};
  // Returns at once: a dialog shown here would block this call until the run times out.
  EXPECT_EQ(vm.call(show, cls("VistaTaskDialog"), static_cast<jlong>(0), vm.newString(L"t"),
                    nullptr, nullptr, 0, 0, 0, nullptr, vm.newStringArray(buttons), 0),
            0);
  auto failureOf = JNIHOST_NATIVE(velonar::testing::library(), NativeCalls, failureOf0);
  ASSERT_NE(failureOf, nullptr);
  EXPECT_EQ(vm.call(failureOf, cls("NativeCalls"), vm.newStringUtf8("VistaTaskDialog.show0")),
            ERROR_PROC_NOT_FOUND);
  bool askedFor = false;
  for (const auto& [name, module] : velonar::testing::RunTimeLookups::seen())
    askedFor = askedFor || name == "TaskDialogIndirect";
  EXPECT_TRUE(askedFor) << "the task dialog was never looked up";
}

TEST(TaskDialogUnavailable, GivesZeroAtOnce) {
  const std::wstring exe = velonar::testing::programDirectory() + L"\\test_dialogs.exe";
  auto r = velonar::testing::runProcess(
      L"\"" + exe +
          L"\" --gtest_also_run_disabled_tests "
          L"--gtest_filter=TaskDialogChild.DISABLED_WithoutTheTaskDialog",
      60000);
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

}  // namespace
