// NativeCalls, the public API's own natives, of the processes' part: a program started as
// Misc.launch0 starts it, whose process the caller keeps, follows and closes.
#include <cstdint>

#include "bridge/bridge.h"
#include "bridge/failures.h"
#include "system/system.h"

namespace velonar {
namespace {

// A process handle handed over as a long, widened with sign extension as the pipe handles
// are; the 32-bit library takes its low half.
jlong asJavaHandle(HANDLE process) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(process));
}
HANDLE asProcess(jlong process) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(process));
}

// 0 and -1 name no process the caller was given: -1 would be the caller's own pseudo handle.
bool namesNoProcess(HANDLE process) {
  return process == nullptr || process == INVALID_HANDLE_VALUE;
}

}  // namespace
}  // namespace velonar

using namespace velonar;

extern "C" jlong JNICALL VELONAR_JNI(NativeCalls, startProcess0)(JNIEnv* env, jclass,
                                                                 jstring application,
                                                                 jstring commandLine) {
  forgetFailure();
  PROCESS_INFORMATION info{};
  if (const jint failed = startProgram(env, application, commandLine, info))
    return VELONAR_FAILED(failed, 0);
  Handle thread(info.hThread);
  return asJavaHandle(info.hProcess);  // the caller's, until closeProcess0
}

extern "C" jint JNICALL VELONAR_JNI(NativeCalls, processId0)(JNIEnv*, jclass, jlong process) {
  forgetFailure();
  const HANDLE handle = asProcess(process);
  if (namesNoProcess(handle)) return VELONAR_FAILED(kRefusedArgument, 0);
  const DWORD id = GetProcessId(handle);
  return id ? static_cast<jint>(id) : VELONAR_FAILED(lastError(), 0);
}

extern "C" jint JNICALL VELONAR_JNI(NativeCalls, waitForProcess0)(JNIEnv*, jclass, jlong process,
                                                                  jint timeoutMs) {
  forgetFailure();
  const HANDLE handle = asProcess(process);
  if (namesNoProcess(handle) || timeoutMs < -1) return VELONAR_FAILED(kRefusedArgument, -1);
  // Only a process is waited for: any other object a handle may name (an event, a thread)
  // would wait as well.
  if (!GetProcessId(handle)) return VELONAR_FAILED(lastError(), -1);
  switch (WaitForSingleObject(handle, timeoutMs == -1 ? INFINITE : static_cast<DWORD>(timeoutMs))) {
    case WAIT_OBJECT_0:
      return 0;
    case WAIT_TIMEOUT:
      return WAIT_TIMEOUT;
    default:
      return VELONAR_FAILED(lastError(), -1);
  }
}

extern "C" jint JNICALL VELONAR_JNI(NativeCalls, exitCode0)(JNIEnv*, jclass, jlong process) {
  forgetFailure();
  const HANDLE handle = asProcess(process);
  if (namesNoProcess(handle)) return VELONAR_FAILED(kRefusedArgument, -1);
  DWORD code = 0;
  if (!GetExitCodeProcess(handle, &code)) return VELONAR_FAILED(lastError(), -1);
  return static_cast<jint>(code);
}

extern "C" void JNICALL VELONAR_JNI(NativeCalls, closeProcess0)(JNIEnv*, jclass, jlong process) {
  forgetFailure();
  const HANDLE handle = asProcess(process);
  if (namesNoProcess(handle)) return VELONAR_RECORD(kRefusedArgument);
  // The handle startProcess0 handed over, which the caller owns and gives back here.
  if (!CloseHandle(handle)) VELONAR_RECORD(lastError());
}
