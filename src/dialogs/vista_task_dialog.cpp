// VistaTaskDialog: a task dialog with the caller's buttons and check box, kept over its
// owner window while shown.
#include "bridge/bridge.h"

#include <commctrl.h>

#include <cstddef>

#include "dialogs/dialogs.h"

namespace velonar {
namespace {

// The layouts comctl32 of each bitness reads: packed to single bytes on both.
#ifdef _WIN64
static_assert(sizeof(TASKDIALOGCONFIG) == 160 && offsetof(TASKDIALOGCONFIG, hwndParent) == 4 &&
              offsetof(TASKDIALOGCONFIG, pButtons) == 64 &&
              offsetof(TASKDIALOGCONFIG, lpCallbackData) == 148);
static_assert(sizeof(TASKDIALOG_BUTTON) == 12);
#else
static_assert(sizeof(TASKDIALOGCONFIG) == 96 && offsetof(TASKDIALOGCONFIG, hwndParent) == 4 &&
              offsetof(TASKDIALOGCONFIG, pButtons) == 40 &&
              offsetof(TASKDIALOGCONFIG, lpCallbackData) == 88);
static_assert(sizeof(TASKDIALOG_BUTTON) == 8);
#endif

constexpr int kNotShown = 0;  // no task dialog on this system, or none could be shown
constexpr int kFirstButtonId = 101;
constexpr int kNoCallerButton = 1000;
constexpr int kActivatingTicks = 5;

// What the dialog's timer does while it is shown: it keeps the dialog over its owner, and
// ends it once its time is up.
struct DialogTimer {
  HWND owner;
  int ticks;
  DWORD timeoutMs;  // 0: no time limit
  bool timedOut;
};

// Keeps the dialog just above its owner in the Z order; it takes the focus only during the
// first ticks, so that the user can switch away later. Ends the dialog, as a system button
// would, once its time limit is reached (`elapsed`: the milliseconds since it was made).
HRESULT CALLBACK onTimer(HWND dialog, UINT notification, WPARAM elapsed, LPARAM, LONG_PTR data) {
  if (notification != TDN_TIMER) return S_OK;
  auto* timer = reinterpret_cast<DialogTimer*>(data);
  if (timer->timeoutMs != 0 && elapsed >= timer->timeoutMs && !timer->timedOut) {
    timer->timedOut = true;
    EndDialog(dialog, IDCANCEL);
    return S_OK;
  }
  if (!timer->owner) return S_OK;
  UINT flags = SWP_NOSIZE | SWP_NOMOVE;
  if (timer->ticks >= kActivatingTicks) flags |= SWP_NOACTIVATE;
  SetWindowPos(dialog, timer->owner, 0, 0, 0, 0, flags);
  ++timer->ticks;
  return S_OK;
}

// The caller's buttons, ids from kFirstButtonId on in the order given: their texts and the
// records that point at them.
struct CallerButtons {
  Buffer<OwnedWideString> texts;
  Buffer<TASKDIALOG_BUTTON> records;
  jsize count = 0;
};

// A null array shows the dialog without caller buttons.
void copyButtons(JNIEnv* env, DialogCopies& copies, jobjectArray buttonTexts,
                 CallerButtons& buttons) {
  buttons.count = buttonTexts && !copies.failed() ? env->GetArrayLength(buttonTexts) : 0;
  buttons.texts = copies.elements(buttonTexts, buttons.count);
  buttons.records = Buffer<TASKDIALOG_BUTTON>(static_cast<size_t>(buttons.count));
  if (!buttons.records) copies.fail();
  for (jsize i = 0; i < buttons.count && !copies.failed(); ++i) {
    buttons.records[i].nButtonID = kFirstButtonId + i;
    // A button needs a text to show; a null element gets an empty one.
    buttons.records[i].pszButtonText = buttons.texts[i] ? buttons.texts[i].get() : L"";
  }
}

// Shows the dialog; the caller's button pressed, counted from 1 (kNoCallerButton for a button
// of the system's own), negated when the check box was ticked. A dialog that could not be
// shown leaves its code in `failure`.
jint showAndRead(decltype(&::TaskDialogIndirect) showTaskDialog, const TASKDIALOGCONFIG& config,
                 DWORD& failure) {
  int pressed = 0;
  BOOL ticked = FALSE;
  // A dialog that could not be shown is no button and no tick, whatever the variables got.
  const HRESULT hr = showTaskDialog(&config, &pressed, nullptr, &ticked);
  if (FAILED(hr)) {
    failure = codeOfHresult(hr);
    pressed = 0;
    ticked = FALSE;
  }
  const int result = pressed >= kFirstButtonId ? pressed - kFirstButtonId + 1 : kNoCallerButton;
  return ticked ? -result : result;
}

// The dialog's texts, each copied before anything is shown (see DialogCopies), and the
// configuration that points at them.
struct DialogTexts {
  OwnedWideString title, instruction, content, verification;
  CallerButtons buttons;
};

// The configuration of the caller's arguments; 0, or the code of a copy that failed.
DWORD configure(JNIEnv* env, const TaskDialogArguments& a, DialogTexts& texts,
                TASKDIALOGCONFIG& config) {
  const HWND ownerHandle = ownerWindow(a.owner);
  config.cbSize = sizeof config;
  config.hwndParent = ownerHandle;
  config.dwFlags = static_cast<TASKDIALOG_FLAGS>(a.flags) | TDF_USE_HICON_MAIN | TDF_CALLBACK_TIMER;
  if (ownerHandle && !IsIconic(ownerHandle)) config.dwFlags |= TDF_POSITION_RELATIVE_TO_WINDOW;
  DialogCopies copies(env);
  texts.title = copies.text(a.title);
  config.pszWindowTitle = texts.title.get();
  config.hMainIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(a.icon)));
  texts.instruction = copies.text(a.instruction);
  config.pszMainInstruction = texts.instruction.get();
  texts.content = copies.text(a.content);
  config.pszContent = texts.content.get();
  config.cxWidth = static_cast<UINT>(a.width);
  copyButtons(env, copies, a.buttons, texts.buttons);
  config.cButtons = static_cast<UINT>(texts.buttons.count);
  config.pButtons = texts.buttons.count ? texts.buttons.records.get() : nullptr;
  config.nDefaultButton = a.defaultButton + kFirstButtonId;
  texts.verification = copies.text(a.verification);
  config.pszVerificationText = texts.verification.get();
  return copies.failed() ? copies.failure() : 0;
}

}  // namespace

jint showTaskDialog(JNIEnv* env, const TaskDialogArguments& a, DWORD timeoutMs, DWORD& failure) {
  failure = 0;
  // The library's own common controls 6 for the whole dialog: TaskDialogIndirect is found in
  // their comctl32, and the dialog's controls are theirs, whatever the process's manifest.
  ActiveContext controls(commonControlsContext());
  const auto showTaskDialog = VELONAR_OPTIONAL(TaskDialogIndirect).find();
  if (!showTaskDialog) {
    failure = kNoSuchFunction;
    return kNotShown;
  }
  TASKDIALOGCONFIG config{};
  DialogTexts texts;
  // Not shown without all of its texts: the same answer as a system without the dialog, so
  // that the caller asks in its own way (a refused copy's exception goes back with it).
  if ((failure = configure(env, a, texts, config)) != 0) return kNotShown;
  DialogTimer timer{config.hwndParent, 0, timeoutMs, false};
  if (config.hwndParent || timeoutMs != 0) {
    config.pfCallback = onTimer;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(&timer);
  }
  const jint result = showAndRead(showTaskDialog, config, failure);
  if (timer.timedOut) failure = ERROR_TIMEOUT;
  return result;
}

}  // namespace velonar

using namespace velonar;

extern "C" jint JNICALL VELONAR_JNI(VistaTaskDialog, show0)(  //
    JNIEnv* env, jclass, jlong owner, jstring title, jstring instruction, jstring content,
    jint flags, jint icon, jint width, jstring verification, jobjectArray buttonTexts,
    jint defaultButton) {
  const TaskDialogArguments arguments{owner, title, instruction,  content,     flags,
                                      icon,  width, verification, buttonTexts, defaultButton};
  DWORD failure = 0;
  const jint result = showTaskDialog(env, arguments, 0, failure);
  return failure ? VELONAR_FAILED(failure, result) : result;
}
