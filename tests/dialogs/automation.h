// Driving real dialogs from a second thread: find the window, read and set its controls,
// post clicks. Clicks are always posted: a sent click would block this thread while a
// prompt owned by the dialog is up.
#ifndef VELONAR_TESTS_DIALOGS_AUTOMATION_H
#define VELONAR_TESTS_DIALOGS_AUTOMATION_H

#include <windows.h>

#include <functional>
#include <string>
#include <thread>

namespace dialogs_test {

// Polls until `find` gives a window or the time is up (then null).
HWND waitFor(const std::function<HWND()>& find, DWORD timeoutMs = 20000);
// A visible top-level dialog of this process with this exact title.
HWND waitForDialog(const std::wstring& title, DWORD timeoutMs = 20000);
// Waits until `condition` holds; false when the time is up.
bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 10000);

// The first descendant with this control id, or with this class and text.
HWND findDescendant(HWND root, int id);
HWND findDescendantByText(HWND root, const wchar_t* className, const std::wstring& text);
std::wstring windowText(HWND window);

// Posts a click to a button.
void click(HWND button);

// A thread that drives a dialog; joined on destruction, so a failing assertion in the test
// body cannot leave it running.
class Driver {
 public:
  explicit Driver(std::function<void()> body) : thread_(std::move(body)) {}
  ~Driver() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// A plain visible top-level window of this thread, destroyed at scope end.
class OwnerWindow {
 public:
  OwnerWindow(int x, int y, int width, int height);
  ~OwnerWindow();
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

// Loads common controls version 6 through the program's manifest, as a Java process with
// the modern look has it; false when it cannot be had.
bool loadCommonControls6();

}  // namespace dialogs_test

#endif
