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

struct OwnerTracking {
  HWND owner;
  int ticks;
};

// Keeps the dialog just above its owner in the Z order; it takes the focus only during the
// first ticks, so that the user can switch away later.
HRESULT CALLBACK placeOverOwner(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
  if (notification != TDN_TIMER) return S_OK;
  auto* tracking = reinterpret_cast<OwnerTracking*>(data);
  UINT flags = SWP_NOSIZE | SWP_NOMOVE;
  if (tracking->ticks >= kActivatingTicks) flags |= SWP_NOACTIVATE;
  SetWindowPos(dialog, tracking->owner, 0, 0, 0, 0, flags);
  ++tracking->ticks;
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
// of the system's own), negated when the check box was ticked.
jint showAndRead(decltype(&::TaskDialogIndirect) showTaskDialog, const TASKDIALOGCONFIG& config) {
  int pressed = 0;
  BOOL ticked = FALSE;
  // A dialog that could not be shown is no button and no tick, whatever the variables got.
  if (FAILED(showTaskDialog(&config, &pressed, nullptr, &ticked))) {
    pressed = 0;
    ticked = FALSE;
  }
  const int result = pressed >= kFirstButtonId ? pressed - kFirstButtonId + 1 : kNoCallerButton;
  return ticked ? -result : result;
}

}  // namespace
}  // namespace velonar

using namespace velonar;

extern "C" jint JNICALL VELONAR_JNI(VistaTaskDialog, show0)(  //
    JNIEnv* env, jclass, jlong owner, jstring title, jstring instruction, jstring content,
    jint flags, jint icon, jint width, jstring verification, jobjectArray buttonTexts,
    jint defaultButton) {
  // In the common controls the process loaded, version 6 for a process with a modern look.
  const auto showTaskDialog = VELONAR_OPTIONAL(TaskDialogIndirect).find();
  if (!showTaskDialog) return kNotShown;

  const HWND ownerHandle = ownerWindow(owner);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = ownerHandle;
  config.dwFlags = static_cast<TASKDIALOG_FLAGS>(flags) | TDF_USE_HICON_MAIN | TDF_CALLBACK_TIMER;
  if (ownerHandle && !IsIconic(ownerHandle)) config.dwFlags |= TDF_POSITION_RELATIVE_TO_WINDOW;

  // The dialog is shown with all of its texts or not at all (see DialogCopies).
  DialogCopies copies(env);
  OwnedWideString titleText = copies.text(title);
  config.pszWindowTitle = titleText.get();
  config.hMainIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(icon)));
  OwnedWideString instructionText = copies.text(instruction);
  config.pszMainInstruction = instructionText.get();
  OwnedWideString contentText = copies.text(content);
  config.pszContent = contentText.get();
  config.cxWidth = static_cast<UINT>(width);
  CallerButtons buttons;
  copyButtons(env, copies, buttonTexts, buttons);
  config.cButtons = static_cast<UINT>(buttons.count);
  config.pButtons = buttons.count ? buttons.records.get() : nullptr;
  config.nDefaultButton = defaultButton + kFirstButtonId;
  OwnedWideString verificationText = copies.text(verification);
  config.pszVerificationText = verificationText.get();
  // Not shown without all of its texts: the same answer as a system without the dialog, so
  // that the caller asks in its own way (a refused copy's exception goes back with it).
  if (copies.failed()) return kNotShown;

  OwnerTracking tracking{ownerHandle, 0};
  if (ownerHandle) {
    config.pfCallback = placeOverOwner;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(&tracking);
  }
  return showAndRead(showTaskDialog, config);
}
