// WinGuiHelper: the native window handle of a Java window, through a Java method found by
// reflection on the Java side.
#include "bridge/bridge.h"

namespace {

// Filled by the first call that resolves its Method and never replaced: every caller passes
// the same method, so racing first calls store the same id.
jmethodID cachedHandleMethod = nullptr;

}  // namespace

extern "C" jlong JNICALL VELONAR_JNI(WinGuiHelper, getHwnd0)(JNIEnv* env, jclass, jobject method,
                                                             jobject target) {
  // Calling through a null receiver would be undefined in JNI; no window is the safe answer.
  if (!target) return 0;
  if (!cachedHandleMethod) {
    if (!method) return 0;
    jmethodID id = env->FromReflectedMethod(method);
    if (!id) return 0;
    cachedHandleMethod = id;
  }
  // An exception thrown by the method stays pending for the Java caller.
  return env->CallLongMethod(target, cachedHandleMethod);
}
