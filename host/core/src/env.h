// The prologue every JNI function of the host begins with, and the common paths of the
// function families, shared by the core's functions (env.cpp) and the testing part's.
#ifndef JNIHOST_ENV_H
#define JNIHOST_ENV_H

#include "internal.h"

#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace jnihost::detail {

// What a function may be called with, beyond the plain case.
enum Allow : unsigned { kNone = 0, kPending = 1 };

// Takes the lock, shows the call to the testing part when there is one, checks its env's
// thread and a pending exception the way the JVM's JNI checking does, and validates each
// reference before use: a bad one is a violation and a failure value, never a crash. A call
// a test asked to hold waits in the destructor, its result made.
struct Ctx {
  Vm::Impl* m;
  ThreadState* ts;
  const char* fn;
  std::unique_lock<std::mutex> lock;
  bool ok = false;

  Ctx(JNIEnv* env, const char* name, unsigned allow = kNone);
  ~Ctx() {
    if (ok && lock.owns_lock() && m->testing) m->testing->leaving(fn, lock);
  }
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;
  explicit operator bool() const { return ok; }

  bool get(jobject ref, const char* what, bool allowNull, ObjPtr& out) {
    return m->resolve(ts, ref, fn, what, allowNull, out);
  }
  void wrongKind(jobject ref, const ObjPtr& o, const char* expected);
  bool string(jobject ref, ObjPtr& out);
  ClassInfo* cls(jclass ref, const char* what = "class");
  // Any array when k is Void, object arrays for Object, else primitive arrays of k.
  bool array(jobject ref, Kind k, ObjPtr& out);
  MethodId* method(jmethodID id);
  bool notNull(const void* p, const char* what);
  void raise(const char* classPath, const std::string& message) {
    m->throwLocked(ts, classPath, message);
  }
  jobject local(const ObjPtr& o) { return m->newLocal(ts, o); }
  // True when a test made this call fail (TestVm::failNext); `key` is what the fault matches.
  bool refused(std::string_view key = {}) { return m->testing && m->testing->refuses(fn, key); }
};

// Where a call's arguments come from: a va_list (with C's promotions: jboolean, jbyte,
// jchar and jshort arrive as int, jfloat as double) or a jvalue array.
struct ArgSource {
  va_list* ap = nullptr;
  const jvalue* a = nullptr;
};

enum class Mode { Virtual, Static };

// The common path of the Call*Method functions. The result's object is a new local.
jvalue callMethod(JNIEnv* env, const char* fn, Mode mode, jobject obj, jclass cls, jmethodID id,
                  ArgSource src, Kind want);
jmethodID getMethodId(JNIEnv* env, const char* fn, jclass cls, const char* name, const char* sig,
                      bool isStatic);
jarray newPrimArray(JNIEnv* env, const char* fn, Kind k, jsize length);
// Get<Type>ArrayRegion (into `out`) and Set<Type>ArrayRegion (from `in`).
void region(JNIEnv* env, const char* fn, jarray a, Kind k, jsize start, jsize len, void* out,
            const void* in);
// A string region's bounds: false, with StringIndexOutOfBoundsException, when out of them.
bool stringRange(Ctx& c, const ObjPtr& o, jsize start, jsize len, const void* buf);
void setCopy(jboolean* isCopy);

template <class T>
T as(const jvalue& v) {
  if constexpr (std::is_same_v<T, jobject>) return v.l;
  if constexpr (std::is_same_v<T, jint>) return v.i;
  if constexpr (std::is_same_v<T, jlong>) return v.j;
}

// A function the host does not serve: a violation, and the result of a failure, from a
// function of the slot's own type (stdcall on 32-bit Windows pops its own arguments, so
// every slot needs a function of its own signature).
void refuse(JNIEnv* env, const char* fn);
void refuse(JavaVM* vm, const char* fn);

template <size_t N>
struct FunctionName {
  char text[N];
  constexpr FunctionName(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

// The functions whose result is a status, JNI_OK when they succeed; every JavaVM function is.
bool returnsStatus(std::string_view fn);

// JNI_ERR for a status, else zero, false or null.
template <class R, class Interface>
R refused(std::string_view fn) {
  if constexpr (std::is_same_v<R, jint>)
    return std::is_same_v<Interface, JavaVM> || returnsStatus(fn) ? JNI_ERR : 0;
  else
    return R();
}

template <class Slot>
struct Refusal;
template <class R, class Interface, class... A>
struct Refusal<R(JNICALL*)(Interface*, A...)> {
  template <FunctionName Name>
  static R JNICALL function(Interface* to, A...) {
    refuse(to, Name.text);
    return refused<R, Interface>(Name.text);
  }
};
template <class R, class Interface, class... A>
struct Refusal<R(JNICALL*)(Interface*, A..., ...)> {
  template <FunctionName Name>
  static R JNICALL function(Interface* to, A..., ...) {
    refuse(to, Name.text);
    return refused<R, Interface>(Name.text);
  }
};

}  // namespace jnihost::detail

// The refusal for the slot `name` of the JNIEnv table, and of the JavaVM table. On 64-bit
// Windows va_list has a type attribute that a template argument drops (the type is the same
// without it): a table that names these is compiled with -Wignored-attributes off.
#define JNIHOST_REFUSED(name) \
  ::jnihost::detail::Refusal<decltype(JNINativeInterface_::name)>::function<#name>
#define JNIHOST_REFUSED_VM(name) \
  ::jnihost::detail::Refusal<decltype(JNIInvokeInterface_::name)>::function<#name>

#endif
