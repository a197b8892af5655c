/* Natives of a module other than the test program, as velonar.dll's are: the host tells
 * their calls from the test program's own. */
#include <jni.h>

/* A function only the host's testing part serves. Each checks for an exception after its
 * call, as a native does, so that the call is no tail call: a jump leaves no return address
 * in this module. */
JNIEXPORT jint JNICALL foreignUtfLength(JNIEnv* env, jclass cls, jstring s) {
  jint n = (*env)->GetStringUTFLength(env, s);
  (void)cls;
  return (*env)->ExceptionCheck(env) ? -1 : n;
}

/* A function of the core. */
JNIEXPORT jint JNICALL foreignLength(JNIEnv* env, jclass cls, jstring s) {
  jint n = (*env)->GetStringLength(env, s);
  (void)cls;
  return (*env)->ExceptionCheck(env) ? -1 : n;
}
