// Cancels every dialog this process shows while it lives: file dialogs through their Cancel
// button, task dialogs through TDM_CLICK_BUTTON, so that a dialog native called with whatever
// arguments ends instead of waiting for a user.
#ifndef VELONAR_TESTS_COMMON_DIALOG_DISMISSER_H
#define VELONAR_TESTS_COMMON_DIALOG_DISMISSER_H

#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <thread>

namespace velonar::testing {

class DialogDismisser {
 public:
  DialogDismisser()
      : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), thread_([this] { run(); }) {}
  ~DialogDismisser() {
    SetEvent(stop_);
    thread_.join();
    CloseHandle(stop_);
  }
  DialogDismisser(const DialogDismisser&) = delete;
  DialogDismisser& operator=(const DialogDismisser&) = delete;

 private:
  static BOOL CALLBACK dismiss(HWND hwnd, LPARAM) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd) && wcscmp(cls, L"#32770") == 0) {
      if (HWND fileName = GetDlgItem(hwnd, 1152); fileName || GetDlgItem(hwnd, 1136)) {
        PostMessageW(GetDlgItem(hwnd, IDCANCEL), BM_CLICK, 0, 0);
      } else {
        // A task dialog that allows no cancelling ends by a button of its own: the first of
        // the caller's (the library numbers them from 101), or its OK.
        for (WPARAM button : {WPARAM{IDCANCEL}, WPARAM{101}, WPARAM{IDOK}})
          PostMessageW(hwnd, TDM_CLICK_BUTTON, button, 0);
      }
    }
    return TRUE;
  }
  void run() {
    while (WaitForSingleObject(stop_, 100) == WAIT_TIMEOUT) EnumWindows(dismiss, 0);
  }
  HANDLE stop_;
  std::thread thread_;
};

}  // namespace velonar::testing

#endif
