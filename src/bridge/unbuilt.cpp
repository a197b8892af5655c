// Natives whose behaviour is not built yet: each returns its failure value (false, 0 or
// null) and does nothing. A subsystem that builds its natives removes its section here.
#include "bridge/bridge.h"


// ---- system --------------------------------------------------------------------------------

extern "C" void JNICALL VELONAR_JNI(Misc, reboot0)(JNIEnv*, jclass) {
}
extern "C" jobjectArray JNICALL VELONAR_JNI(Misc, getRunningModules0)(JNIEnv*, jclass, jboolean) {
  return nullptr;
}
extern "C" jobjectArray JNICALL VELONAR_JNI(Misc, getEnvVarPairs0)(JNIEnv*, jclass) {
  return nullptr;
}
extern "C" void JNICALL VELONAR_JNI(Misc, broadcastSettingChange0)(JNIEnv*, jclass) {
}
extern "C" jlong JNICALL VELONAR_JNI(Misc, getPhysicalMemory0)(JNIEnv*, jclass) {
  return 0;
}
extern "C" jlong JNICALL VELONAR_JNI(Misc, getFreeDiskSpace0)(JNIEnv*, jclass, jstring) {
  return 0;
}
extern "C" jboolean JNICALL VELONAR_JNI(Misc, moveWithDelayUntilReboot0)(JNIEnv*, jclass, jstring, jstring) {
  return JNI_FALSE;
}
extern "C" void JNICALL VELONAR_JNI(Misc, toFront0)(JNIEnv*, jclass) {
}
extern "C" jint JNICALL VELONAR_JNI(Misc, terminateProcesses0)(JNIEnv*, jclass, jintArray, jboolean, jint) {
  return 0;
}
extern "C" jstring JNICALL VELONAR_JNI(Misc, getWindowTitle0)(JNIEnv*, jclass, jint) {
  return nullptr;
}
extern "C" jint JNICALL VELONAR_JNI(Misc, launch0)(JNIEnv*, jclass, jstring, jstring) {
  return 0;
}

// ---- end --------------------------------------------------------------------------------
