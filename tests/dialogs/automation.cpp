/*
 * Finds, reads and clicks dialog controls by polling, so a test's second thread can act on a
 * dialog that another thread is still building. waitUntil holds the one loop: waitFor runs a
 * window search through it, and waitForDialog passes it a scan of the top-level windows. The
 * descendant searches look once, so callers run them after the dialog has been found. Each scan
 * hands a small struct to an enumeration callback, which stores the match there and returns FALSE
 * to stop.
 */
#include "automation.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <vector>

namespace dialogs_test {

// The condition is tested before the clock, so it runs at least once even with a timeout of 0.
bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(20);  // polling a window's state: nothing to wait on
  }
}

HWND waitFor(const std::function<HWND()>& find, DWORD timeoutMs) {
  // No window handle can stand for "found": HWND_DESKTOP is null, like "not yet".
  HWND found = nullptr;
  waitUntil([&] { return (found = find()) != nullptr; }, timeoutMs);
  return found;
}

namespace {
struct TitleSearch {
  const std::wstring* title;
  HWND found;
};
BOOL CALLBACK matchTitle(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<TitleSearch*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  // The process test comes first: it keeps windowText, which can wait 5 seconds for an answer,
  // away from other programs' windows.
  if (pid == GetCurrentProcessId() && IsWindowVisible(w) && windowText(w) == *s->title) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

struct ChildSearch {
  int id;
  const wchar_t* className;
  const std::wstring* text;
  HWND found;
};
BOOL CALLBACK matchChild(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<ChildSearch*>(p);
  // A text pointer selects the search by class and text; without one the id decides.
  if (s->text) {
    wchar_t cls[64] = {};
    GetClassNameW(w, cls, 64);
    if (lstrcmpiW(cls, s->className) == 0 && windowText(w) == *s->text) {
      s->found = w;
      return FALSE;
    }
  } else if (GetDlgCtrlID(w) == s->id) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

HWND waitForDialog(const std::wstring& title, DWORD timeoutMs) {
  return waitFor(
      [&]() -> HWND {
        TitleSearch s{&title, nullptr};
        EnumWindows(matchTitle, reinterpret_cast<LPARAM>(&s));
        return s.found;
      },
      timeoutMs);
}

HWND findDescendant(HWND root, int id) {
  ChildSearch s{id, nullptr, nullptr, nullptr};
  EnumChildWindows(root, matchChild, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND findDescendantByText(HWND root, const wchar_t* className, const std::wstring& text) {
  ChildSearch s{0, className, &text, nullptr};
  EnumChildWindows(root, matchChild, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

std::wstring windowText(HWND window) {
  // WM_GETTEXT rather than GetWindowText: the window may belong to another thread.
  wchar_t text[512] = {};
  // Text past 511 characters is cut, and a window that does not answer in 5 seconds gives the
  // empty string the buffer began with.
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000,
                      nullptr);
  return text;
}

void click(HWND button) {
  PostMessageW(button, BM_CLICK, 0, 0);
}

OwnerWindow::OwnerWindow(int x, int y, int width, int height) {
  // Registered once, by the first OwnerWindow: registering the same name again would fail and give
  // a zero atom.
  static const ATOM windowClass = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelonarTestOwner";
    return RegisterClassW(&wc);
  }();
  hwnd_ = CreateWindowExW(0, MAKEINTATOM(windowClass), L"velonar test owner",
                          WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
}

OwnerWindow::~OwnerWindow() {
  if (hwnd_) DestroyWindow(hwnd_);
}

bool loadCommonControls6() {
  // The program's manifest (resource 1) names common controls 6 for the whole process.
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  if (!comctl) return false;
  auto getVersion = reinterpret_cast<DLLGETVERSIONPROC>(
      reinterpret_cast<void*>(GetProcAddress(comctl, "DllGetVersion")));
  DLLVERSIONINFO info{sizeof info, 0, 0, 0, 0};
  if (getVersion && SUCCEEDED(getVersion(&info)) && info.dwMajorVersion >= 6) return true;
  // Wine's version 6 reports 5.81; it is the one loaded from the side-by-side store.
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(comctl, path, MAX_PATH);
  CharLowerW(path);
  return wcsstr(path, L"\\winsxs\\") != nullptr;
}

}  // namespace dialogs_test
