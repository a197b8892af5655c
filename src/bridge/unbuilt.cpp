// Natives whose behaviour is not built yet: each returns its failure value (false, 0 or
// null) and does nothing. A subsystem that builds its natives removes its section here.
#include "bridge/bridge.h"


// ---- dialogs -------------------------------------------------------------------------------

extern "C" jobjectArray JNICALL VELONAR_JNI(ObjectPicker, show0)(JNIEnv*, jclass, jboolean, jboolean, jboolean, jboolean, jboolean) {
  return nullptr;
}
extern "C" void JNICALL VELONAR_JNI(VistaFileChooser, initialize0)(JNIEnv*, jclass) {
}
extern "C" jobjectArray JNICALL VELONAR_JNI(VistaFileChooser, displayDialog0)(JNIEnv*, jclass, jlong, jstring, jstring, jstring, jstring, jint, jint, jboolean, jstring, jobjectArray, jobjectArray, jint, jobjectArray, jbooleanArray) {
  return nullptr;
}
extern "C" jint JNICALL VELONAR_JNI(VistaTaskDialog, show0)(JNIEnv*, jclass, jlong, jstring, jstring, jstring, jint, jint, jint, jstring, jobjectArray, jint) {
  return 0;
}
extern "C" jlong JNICALL VELONAR_JNI(WinGuiHelper, getHwnd0)(JNIEnv*, jclass, jobject, jobject) {
  return 0;
}

// ---- end --------------------------------------------------------------------------------
