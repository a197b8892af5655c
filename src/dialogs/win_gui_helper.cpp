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
// or an empty result (with the VM's exception pending when a JNI call failed). `refused`
// tells an object that is no Method.
HandleMethod resolve(JNIEnv* env, jobject method, bool& refused) {
  refused = false;
  const jclass methodClass = keptClass(env, KeptClass::Method);
  if (!methodClass) return {};
  if (!env->IsInstanceOf(method, methodClass)) {
    refused = true;
    return {};
  }
  jmethodID getDeclaringClass =
      env->GetMethodID(methodClass, "getDeclaringClass", "()Ljava/lang/Class;");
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

// Its failures leave their code in `failure`: 87 for a target of another class, 14 for an
// exception of the method.
jlong callOnInstance(JNIEnv* env, const HandleMethod& method, jobject target, DWORD& failure) {
  // An object of another class has no such method: no window.
  if (!env->IsInstanceOf(target, method.declaringClass)) {
    failure = kRefusedArgument;
    return 0;
  }
  // An exception thrown by the method stays pending for the Java caller.
  const jlong window = env->CallLongMethod(target, method.id);
  if (env->ExceptionCheck()) failure = kVmRefused;
  return window;
}

}  // namespace
}  // namespace velonar

using namespace velonar;

extern "C" jlong JNICALL VELONAR_JNI(WinGuiHelper, getHwnd0)(JNIEnv* env, jclass, jobject method,
                                                             jobject target) {
  // Calling through a null receiver would be undefined in JNI; no window is the safe answer.
  if (!target) return VELONAR_FAILED(kRefusedArgument, 0);
  DWORD failure = 0;
  jlong window = 0;
  if (cacheState.load(std::memory_order_acquire) == kFilled) {
    window = callOnInstance(env, cached, target, failure);
    return failure ? VELONAR_FAILED(failure, window) : window;
  }
  if (!method) return VELONAR_FAILED(kRefusedArgument, 0);
  bool refused = false;
  const HandleMethod resolved = resolve(env, method, refused);
  if (!resolved.id) return VELONAR_FAILED(refused ? kRefusedArgument : kVmRefused, 0);
  LocalRef<jclass> declaring(env, resolved.declaringClass);
  fill(env, resolved);
  // The global reference could not be made.
  if (env->ExceptionCheck()) return VELONAR_FAILED(kVmRefused, 0);
  window = callOnInstance(env, resolved, target, failure);
  return failure ? VELONAR_FAILED(failure, window) : window;
}
