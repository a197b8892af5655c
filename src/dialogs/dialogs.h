// What the dialog natives share: the owner window handed over from Java as a long.
#ifndef VELONAR_DIALOGS_DIALOGS_H
#define VELONAR_DIALOGS_DIALOGS_H

#include <windows.h>
#include <jni.h>

#include <cstdint>

#include "bridge/bridge.h"

namespace velonar {

// copyJavaString that makes no JNI call once an earlier copy left an exception pending, so
// that a native copying several strings can check once at the end.
inline OwnedWideString copyUnlessPending(JNIEnv* env, jstring s) {
  return env->ExceptionCheck() ? nullptr : copyJavaString(env, s);
}

// The HWND a Java long carries (WinGuiHelper.getHwnd0); only the low half is a handle on
// this platform. 0 is no owner.
inline HWND ownerWindow(jlong handle) {
  return reinterpret_cast<HWND>(
      static_cast<uintptr_t>(static_cast<uint32_t>(static_cast<uint64_t>(handle))));
}

}  // namespace velonar

#endif
