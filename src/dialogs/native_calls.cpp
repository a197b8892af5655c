// NativeCalls, the public API's own natives, of the dialogs' part: the task dialog of
// VistaTaskDialog.show0 with a time limit.
#include "bridge/bridge.h"
#include "bridge/failures.h"
#include "dialogs/dialogs.h"

using namespace velonar;

extern "C" jint JNICALL VELONAR_JNI(NativeCalls, showTaskDialog0)(  //
    JNIEnv* env, jclass, jlong owner, jstring title, jstring instruction, jstring content,
    jint flags, jint icon, jint width, jstring verification, jobjectArray buttonTexts,
    jint defaultButton, jint timeoutMs) {
  forgetFailure();
  if (timeoutMs < 0) return VELONAR_FAILED(kRefusedArgument, 0);
  const TaskDialogArguments arguments{owner, title, instruction,  content,     flags,
                                      icon,  width, verification, buttonTexts, defaultButton};
  DWORD failure = 0;
  const jint result = showTaskDialog(env, arguments, static_cast<DWORD>(timeoutMs), failure);
  return failure ? VELONAR_FAILED(failure, result) : result;
}
