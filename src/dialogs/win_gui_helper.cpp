// WinGuiHelper: the native window handle of a Java window, through a Java method found by
// reflection on the Java side.
#include <atomic>

#include "bridge/bridge.h"

namespace velonar {
namespace {

// The handle method and the class that declares it: the method is called only on an
// instance of that class, since JNI calls a method id on any object without a check.
struct HandleMethod {
  jmethodID id = nullptr;
  jclass declaringClass = nullptr;  // a global reference, kept for the life of the process
};

// Filled once by the first call that resolves its Method, never cleared or replaced. The
// caller that claims the empty cache fills it and then publishes it; a call racing with it
// uses the method it resolved itself for this call only, so nothing is torn or leaked.
enum : int { kEmpty, kFilling, kFilled };
std::atomic<int> cacheState{kEmpty};
HandleMethod cached;

// The method id and the declaring class (a local reference) of a java.lang.reflect.Method,
// or an empty result (with the VM's exception pending when a JNI call failed).
HandleMethod resolve(JNIEnv* env, jobject method) {
  LocalRef<jclass> methodClass(env, env->FindClass("java/lang/reflect/Method"));
  if (!methodClass || !env->IsInstanceOf(method, methodClass.get())) return {};
  jmethodID getDeclaringClass =
      env->GetMethodID(methodClass.get(), "getDeclaringClass", "()Ljava/lang/Class;");
  if (!getDeclaringClass) return {};
  jmethodID id = env->FromReflectedMethod(method);
  if (!id) return {};
  LocalRef<jclass> declaring(env,
                             static_cast<jclass>(env->CallObjectMethod(method, getDeclaringClass)));
  if (env->ExceptionCheck() || !declaring) return {};
  return {id, declaring.release()};
}

// Stores a resolved method unless another call did so first.
void fill(JNIEnv* env, const HandleMethod& resolved) {
  int expected = kEmpty;
  if (!cacheState.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) return;
  auto global = static_cast<jclass>(env->NewGlobalRef(resolved.declaringClass));
  if (!global) {
    cacheState.store(kEmpty, std::memory_order_release);  // a later call tries again
    return;
  }
  cached = {resolved.id, global};
  cacheState.store(kFilled, std::memory_order_release);
}

jlong callOnInstance(JNIEnv* env, const HandleMethod& method, jobject target) {
  // An object of another class has no such method: no window.
  if (!env->IsInstanceOf(target, method.declaringClass)) return 0;
  // An exception thrown by the method stays pending for the Java caller.
  return env->CallLongMethod(target, method.id);
}

}  // namespace
}  // namespace velonar

using namespace velonar;

extern "C" jlong JNICALL VELONAR_JNI(WinGuiHelper, getHwnd0)(JNIEnv* env, jclass, jobject method,
                                                             jobject target) {
  // Calling through a null receiver would be undefined in JNI; no window is the safe answer.
  if (!target) return 0;
  if (cacheState.load(std::memory_order_acquire) == kFilled)
    return callOnInstance(env, cached, target);
  if (!method) return 0;
  const HandleMethod resolved = resolve(env, method);
  if (!resolved.id) return 0;
  LocalRef<jclass> declaring(env, resolved.declaringClass);
  fill(env, resolved);
  if (env->ExceptionCheck()) return 0;  // the global reference could not be made
  return callOnInstance(env, resolved, target);
}
