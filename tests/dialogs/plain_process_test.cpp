// The dialogs in a program without a manifest of its own, as a Java launcher without one is:
// the library brings its own common controls 6 (an activation context of its own manifest)
// around each dialog, so the task dialog and the file dialog are shown all the same, and
// NativeCalls.showTaskDialog0 closes its dialog by itself once its time is up.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <atomic>
#include <string>
#include <vector>

#include "automation.h"
#include "common/run_time_lookups.h"
#include "common/testing.h"

namespace {

using dialogs_test::Driver;
using velonar::testing::library;
using velonar::testing::uniqueName;

// Whether the process's own activation context names the common controls 6: a program with
// the usual manifest does, this one must not.
bool processNamesCommonControls6() {
  ACTCTX_SECTION_KEYED_DATA data{};
  data.cbSize = sizeof data;
  return FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                  L"comctl32.dll", &data) != FALSE;
}

class PlainProcess : public velonar::testing::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    ASSERT_FALSE(processNamesCommonControls6()) << "this program must have no manifest";
    calls = cls("NativeCalls");
    ASSERT_NE(calls, nullptr);
  }
  jint recorded(const char* native) { return vm.call(failureOf, calls, vm.newStringUtf8(native)); }
  jint showTimed(const std::wstring& title, const std::vector<std::wstring>& buttons,
                 const wchar_t* verification, jint timeoutMs) {
    return vm.call(showTaskDialog, calls, jlong{0}, vm.newString(title),
                   vm.newString(L"Instruction"), vm.newString(L"Content"), 0,
                   0x7F03 /* IDI_WARNING */, 0,
                   verification ? vm.newString(std::wstring(verification)) : nullptr,
                   vm.newStringArray(buttons), 0, timeoutMs);
  }

  jclass calls = nullptr;
  velonar::native::NativeCalls::failureOf0 failureOf =
      JNIHOST_NATIVE(library(), NativeCalls, failureOf0);
  velonar::native::NativeCalls::showTaskDialog0 showTaskDialog =
      JNIHOST_NATIVE(library(), NativeCalls, showTaskDialog0);
};

// Shown (its buttons there), left alone, and closed by its time limit as a system button
// would close it: 1000, negated with the box ticked, and 1460 recorded.
TEST_F(PlainProcess, TheTaskDialogIsShownAndClosedByItsTimeLimit) {
  ASSERT_NE(showTaskDialog, nullptr) << "no NativeCalls.showTaskDialog0";
  const std::vector<std::wstring> buttons{L"Install", L"Later"};
  struct Case {
    int line;
    bool tick;
    jint timeoutMs;
    jint result;
  };
  const Case cases[] = {{__LINE__, false, 1500, 1000}, {__LINE__, true, 400, -1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::wstring title = uniqueName(L"plain-task");
    std::atomic<bool> shown{false}, buttonsSeen{false};
    Driver driver([&] {
      HWND dialog = dialogs_test::waitForDialog(title);
      if (!dialog) return;
      shown = true;
      buttonsSeen =
          dialogs_test::findDescendant(dialog, 101) && dialogs_test::findDescendant(dialog, 102);
      if (c.tick) SendMessageW(dialog, TDM_CLICK_VERIFICATION, TRUE, FALSE);
    });
    velonar::testing::RunTimeLookups lookups;
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(showTimed(title, buttons, L"Remember", c.timeoutMs), c.result);
    const ULONGLONG took = GetTickCount64() - started;
    // Looked up by the first dialog of the process only (then kept): in the common controls 6
    // of the side-by-side store, which the library's own context leads the name to.
    for (const auto& [name, module] : velonar::testing::RunTimeLookups::seen()) {
      if (name != "TaskDialogIndirect") continue;
      std::wstring file = module;
      CharLowerW(file.data());
      EXPECT_NE(file.find(L"\\winsxs\\"), std::wstring::npos)
          << "found in " << velonar::testing::utf8(module);
    }
    EXPECT_EQ(recorded("NativeCalls.showTaskDialog0"), ERROR_TIMEOUT);
    EXPECT_TRUE(shown) << "no dialog was shown";
    EXPECT_TRUE(buttonsSeen) << "the caller's buttons carry ids 101 and 102";
    EXPECT_GE(took, static_cast<ULONGLONG>(c.timeoutMs)) << "closed before its time";
    EXPECT_LT(took, static_cast<ULONGLONG>(c.timeoutMs) + 10000) << "not closed by its time";
  }
}

// Pressed before its time is up: the button, and nothing recorded, as show0 answers.
TEST_F(PlainProcess, ATaskDialogAnsweredInTimeRecordsNothing) {
  ASSERT_NE(showTaskDialog, nullptr) << "no NativeCalls.showTaskDialog0";
  const std::vector<std::wstring> buttons{L"Install", L"Later"};
  const std::wstring title = uniqueName(L"plain-task");
  Driver driver([&] {
    if (HWND dialog = dialogs_test::waitForDialog(title))
      PostMessageW(dialog, TDM_CLICK_BUTTON, 102, 0);
  });
  EXPECT_EQ(showTimed(title, buttons, nullptr, 60000), 2);
  EXPECT_EQ(recorded("NativeCalls.showTaskDialog0"), 0);
}

// VistaTaskDialog.show0 of the interface too, and its result as before.
TEST_F(PlainProcess, TheInterfacesTaskDialogIsShown) {
  auto show = JNIHOST_NATIVE(library(), VistaTaskDialog, show0);
  const std::vector<std::wstring> buttons{L"Yes", L"No", L"Never"};
  const std::wstring title = uniqueName(L"plain-task");
  Driver driver([&] {
    if (HWND dialog = dialogs_test::waitForDialog(title))
      PostMessageW(dialog, TDM_CLICK_BUTTON, 103, 0);
  });
  EXPECT_EQ(vm.call(show, cls("VistaTaskDialog"), jlong{0}, vm.newString(title), nullptr, nullptr,
                    0, 0, 0, nullptr, vm.newStringArray(buttons), 0),
            3);
  EXPECT_FALSE(processNamesCommonControls6()) << "the process's own context is left as it was";
}

// The file dialog is shown as well; cancelled, it is null with 1223 (ERROR_CANCELLED).
TEST_F(PlainProcess, TheFileDialogIsShownAndItsCancelRecorded) {
  auto initialize = JNIHOST_NATIVE(library(), VistaFileChooser, initialize0);
  auto display = JNIHOST_NATIVE(library(), VistaFileChooser, displayDialog0);
  vm.call(initialize, cls("VistaFileChooser"));
  const std::wstring title = uniqueName(L"plain-chooser");
  std::atomic<bool> shown{false};
  Driver driver([&] {
    HWND dialog = dialogs_test::waitForDialog(title);
    if (!dialog) return;
    shown = true;
    if (HWND button = dialogs_test::findDescendant(dialog, IDCANCEL)) dialogs_test::click(button);
  });
  EXPECT_EQ(
      vm.call(display, cls("VistaFileChooser"), jlong{0}, vm.newString(title), nullptr, nullptr,
              nullptr, 0, 0, JNI_FALSE, nullptr, nullptr, nullptr, 0, nullptr, nullptr),
      nullptr);
  EXPECT_TRUE(shown) << "no dialog was shown";
  EXPECT_EQ(recorded("VistaFileChooser.displayDialog0"), ERROR_CANCELLED);
  CoUninitialize();
}

}  // namespace
