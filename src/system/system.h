// What the natives of src/system share: programs started as Misc.launch0 starts them.
#ifndef VELONAR_SYSTEM_SYSTEM_H
#define VELONAR_SYSTEM_SYSTEM_H

#include <windows.h>
#include <jni.h>

namespace velonar {

// Starts a program as Misc.launch0 does (its program found and named by its full path, the
// caller's environment and current folder, no handles inherited): 0, with the process's and
// its first thread's handles in `info` for the caller to own, or the Windows code (launch0's
// result) with nothing started.
jint startProgram(JNIEnv* env, jstring application, jstring commandLine, PROCESS_INFORMATION& info);

}  // namespace velonar

#endif
