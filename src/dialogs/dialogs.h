// What the dialog natives share: the owner window handed over from Java as a long.
#ifndef VELONAR_DIALOGS_DIALOGS_H
#define VELONAR_DIALOGS_DIALOGS_H

#include <windows.h>
#include <jni.h>

#include <cstdint>

#include "bridge/bridge.h"

namespace velonar {

// The copies a dialog makes of its Java arguments, on the heap (they are kept in arrays of
// texts). A dialog is shown with all of its texts or not at all: the first copy that fails
// (memory short, or an array element the VM refuses, with its exception pending) fails every
// later one without a further JNI call, and the native then returns its failure value.
class DialogCopies {
 public:
  explicit DialogCopies(JNIEnv* env) : env_(env) {}
  DialogCopies(const DialogCopies&) = delete;
  DialogCopies& operator=(const DialogCopies&) = delete;

  // A text the dialog shows (a title, a label, a filter): null stays null.
  OwnedWideString text(jstring s) {
    if (failed_) return nullptr;
    OwnedWideString copy = copyJavaString(env_, s);
    if (copyFailed(s, copy)) failed_ = true;
    return copy;
  }
  // A text that names a folder or file: one that holds U+0000 fails too, since the dialog
  // would open a name cut short at it.
  OwnedWideString name(jstring s) {
    OwnedWideString copy;
    if (failed_) return copy;
    const NameCopy result = copyJavaName(env_, s, copy);
    if (result != NameCopy::Copied) {
      failed_ = true;
      nameHeldNul_ = result == NameCopy::HoldsNul;
    }
    return copy;
  }
  // Text element i of a String[]; a null element stays null.
  OwnedWideString element(jobjectArray array, jsize i) {
    if (failed_) return nullptr;
    LocalRef<jstring> item(env_, static_cast<jstring>(env_->GetObjectArrayElement(array, i)));
    if (env_->ExceptionCheck()) {
      failed_ = true;
      return nullptr;
    }
    return text(item.get());
  }
  // Every element of a String[]: `count` copies, or an empty buffer when one failed.
  Buffer<OwnedWideString> elements(jobjectArray array, jsize count) {
    Buffer<OwnedWideString> copies(static_cast<size_t>(count));
    if (!copies) failed_ = true;
    for (jsize i = 0; i < count && !failed_; ++i) copies[i] = element(array, i);
    return failed_ ? Buffer<OwnedWideString>() : std::move(copies);
  }
  // An allocation of the native's own that could not be had.
  void fail() { failed_ = true; }
  bool failed() const { return failed_; }
  // The code of a failed copy, for the failure record: 14 when the virtual machine refused
  // (its exception pending), else 8 for the library's memory, or 123 for a name holding
  // U+0000 (which holdsNul tells).
  DWORD failure() const {
    if (env_->ExceptionCheck()) return kVmRefused;
    return nameHeldNul_ ? ERROR_INVALID_NAME : ERROR_NOT_ENOUGH_MEMORY;
  }

 private:
  JNIEnv* env_;
  bool failed_ = false;
  bool nameHeldNul_ = false;
};

// The HWND a Java long carries (WinGuiHelper.getHwnd0): the whole long on 64-bit Windows,
// its low half on 32-bit Windows, where the high half is no part of a handle. 0 is no owner.
inline HWND ownerWindow(jlong handle) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
}

// The arguments of a task dialog, as VistaTaskDialog.show0 takes them.
struct TaskDialogArguments {
  jlong owner;
  jstring title, instruction, content;
  jint flags, icon, width;
  jstring verification;
  jobjectArray buttons;
  jint defaultButton;
};

// Shows a task dialog as VistaTaskDialog.show0 does, ended by itself once `timeoutMs` have
// passed (0: no time limit), with the library's own common controls 6 active around it; show0's
// result. `failure` is 0, or the code of a dialog that was not shown (127 without a task
// dialog, 8 or 14 for a copy that failed, the dialog's own) or ended by its time limit (1460).
jint showTaskDialog(JNIEnv* env, const TaskDialogArguments& arguments, DWORD timeoutMs,
                    DWORD& failure);

}  // namespace velonar

#endif
