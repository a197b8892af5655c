// The JNI functions only tests call, over the core's prologue and common paths, and a
// TestVm's tables: the core's, with these in their slots. Each is the test program's own: a
// call from any other module (a native of velonar.dll) is a violation, for velonar-call's
// core would refuse it; a function the library calls belongs in host/core/src/env.cpp. The
// caller is known by the return address, so a native's call in tail position (a jump, which
// leaves the native's own caller's address) goes unseen; natives check for an exception
// after their calls, and few calls are last.
#include "env.h"
#include "state.h"

#include <algorithm>
#include <cstring>

namespace jnihost::detail {

namespace {

// ---- calls from the test program only ---------------------------------------------------

HMODULE moduleAt(const void* address) {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      static_cast<LPCWSTR>(address), &module);
  return module;
}

void reportForeignCall(Vm::Impl* m, const char* fn, HMODULE module) {
  if (!m) return;
  wchar_t name[MAX_PATH] = L"(no module)";
  if (module) GetModuleFileNameW(module, name, MAX_PATH);
  std::lock_guard lock(m->mu);
  m->violationf(
      "%s: called from %ls, not the test program: velonar-call's core serves no such "
      "function (host/core/src/env.cpp)",
      fn, name);
}

Vm::Impl* machineOf(JNIEnv* env) {
  return reinterpret_cast<HostEnv*>(env)->impl;
}
Vm::Impl* machineOf(JavaVM* vm) {
  return reinterpret_cast<HostJavaVM*>(vm)->impl;
}

template <class Slot>
struct TestsOnly;
template <class R, class Interface, class... A>
struct TestsOnly<R(JNICALL*)(Interface*, A...)> {
  template <auto F, FunctionName Name>
  static R JNICALL function(Interface* to, A... args) {
    const HMODULE caller = moduleAt(__builtin_return_address(0));
    if (caller != GetModuleHandleW(nullptr)) reportForeignCall(machineOf(to), Name.text, caller);
    return F(to, args...);
  }
};

// `name` of this file in its slot of the JNIEnv or JavaVM table, for the test program only.
#define JNIHOST_TESTS_ONLY(name) \
  TestsOnly<decltype(JNINativeInterface_::name)>::function<name, #name>
#define JNIHOST_TESTS_ONLY_VM(name) \
  TestsOnly<decltype(JNIInvokeInterface_::name)>::function<name, #name>

// ---- versions, exceptions, references ---------------------------------------------------

jint JNICALL GetVersion(JNIEnv* env) {
  Ctx c(env, "GetVersion");
  return c ? JNI_VERSION_10 : 0;
}

jint JNICALL ThrowNew(JNIEnv* env, jclass cls, const char* message) {
  Ctx c(env, "ThrowNew");
  ClassInfo* k = c ? c.cls(cls) : nullptr;
  if (!k) return JNI_ERR;
  if (!c.m->assignable(k, c.m->classLocked("java/lang/Throwable"))) {
    c.m->violationf("ThrowNew: %s is not a java/lang/Throwable", k->path.c_str());
    return JNI_ERR;
  }
  ObjPtr t = c.m->newObjectOf(k);
  if (message) {
    t->message = c.m->newStringObj(utf8ToUtf16(message));
    t->ctorArgs.push_back({Kind::Object, {}, t->message});
  }
  c.ts->pending = t;
  return JNI_OK;
}

jint JNICALL PushLocalFrame(JNIEnv* env, jint capacity) {
  Ctx c(env, "PushLocalFrame", kPending);
  if (!c) return JNI_ERR;
  if (capacity < 0) {
    c.m->violationf("PushLocalFrame: negative capacity %ld", capacity);
    return JNI_ERR;
  }
  c.m->pushFrame(c.ts, std::max<jint>(capacity, 16), Vm::Impl::FrameRole::LocalFrame);
  return JNI_OK;
}

jobject JNICALL PopLocalFrame(JNIEnv* env, jobject result) {
  Ctx c(env, "PopLocalFrame", kPending);
  if (!c) return nullptr;
  if (c.ts->frames.size() <= 1 || c.ts->frames.back().native) {
    c.m->violation("PopLocalFrame without a matching PushLocalFrame");
    return nullptr;
  }
  ObjPtr r;
  c.get(result, "the result", true, r);
  c.m->popFrame(c.ts);
  return c.local(r);
}

jboolean JNICALL IsSameObject(JNIEnv* env, jobject a, jobject b) {
  Ctx c(env, "IsSameObject");
  ObjPtr x, y;
  if (!c || !c.get(a, "the first object", true, x) || !c.get(b, "the second object", true, y))
    return JNI_FALSE;
  return x == y ? JNI_TRUE : JNI_FALSE;
}

jint JNICALL EnsureLocalCapacity(JNIEnv* env, jint capacity) {
  Ctx c(env, "EnsureLocalCapacity");
  if (!c) return JNI_ERR;
  if (capacity < 0) {
    c.m->violationf("EnsureLocalCapacity: negative capacity %ld", capacity);
    return JNI_ERR;
  }
  Frame& f = c.ts->frames.back();
  f.capacity = std::max<jint>(f.capacity, static_cast<jint>(f.live) + capacity);
  return JNI_OK;
}

jweak JNICALL NewWeakGlobalRef(JNIEnv* env, jobject obj) {
  Ctx c(env, "NewWeakGlobalRef");
  ObjPtr o;
  if (!c || !c.get(obj, "object", true, o)) return nullptr;
  return c.m->newGlobal(o, true, true);
}

void JNICALL DeleteWeakGlobalRef(JNIEnv* env, jweak ref) {
  Ctx c(env, "DeleteWeakGlobalRef", kPending);
  if (c) c.m->deleteRef(c.ts, ref, RefKind::Weak, "DeleteWeakGlobalRef");
}

jobjectRefType JNICALL GetObjectRefType(JNIEnv* env, jobject ref) {
  Ctx c(env, "GetObjectRefType");
  if (!c || !ref) return JNIInvalidRefType;
  RefEntry* e = c.m->entry(ref);
  if (!e) return JNIInvalidRefType;
  switch (e->kind) {
    case RefKind::Local:
      return e->thread == c.ts ? JNILocalRefType : JNIInvalidRefType;
    case RefKind::Global:
      return JNIGlobalRefType;
    case RefKind::Weak:
      return JNIWeakGlobalRefType;
  }
  return JNIInvalidRefType;
}

// ---- calls --------------------------------------------------------------------------------

jmethodID JNICALL GetStaticMethodID(JNIEnv* env, jclass cls, const char* name, const char* sig) {
  return getMethodId(env, "GetStaticMethodID", cls, name, sig, true);
}

jint JNICALL CallStaticIntMethodV(JNIEnv* env, jclass cls, jmethodID m, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  jvalue r = callMethod(env, "CallStaticIntMethodV", Mode::Static, nullptr, cls, m,
                        {&copy, nullptr}, Kind::Int);
  va_end(copy);
  return r.i;
}

jlong JNICALL CallLongMethodA(JNIEnv* env, jobject o, jmethodID m, const jvalue* a) {
  return callMethod(env, "CallLongMethodA", Mode::Virtual, o, nullptr, m, {nullptr, a}, Kind::Long)
      .j;
}

// ---- strings ------------------------------------------------------------------------------

const jchar* JNICALL GetStringChars(JNIEnv* env, jstring s, jboolean* isCopy) {
  Ctx c(env, "GetStringChars");
  ObjPtr o;
  if (!c || !c.string(s, o)) return nullptr;
  if (c.refused(utf16ToModifiedUtf8(o->chars))) {
    c.raise("java/lang/OutOfMemoryError", "GetStringChars");
    return nullptr;
  }
  // A terminating U+0000 after the units, as the JVM adds; the guard follows it.
  void* p = c.m->holdLocked(c.ts, HeldType::Chars, o, o->chars.data(), o->chars.size() * 2, 2);
  setCopy(isCopy);
  return static_cast<const jchar*>(p);
}

void releaseChars(JNIEnv* env, const char* fn, jstring s, const void* p, HeldType type) {
  Ctx c(env, fn, kPending);
  ObjPtr o;
  if (!c || !c.string(s, o) || !c.notNull(p, "the chars")) return;
  if (!c.m->findHeldLocked(p, type, o.get(), fn)) return;
  c.m->freeHeldLocked(p);
}

void JNICALL ReleaseStringChars(JNIEnv* env, jstring s, const jchar* chars) {
  releaseChars(env, "ReleaseStringChars", s, chars, HeldType::Chars);
}

jstring JNICALL NewStringUTF(JNIEnv* env, const char* utf) {
  Ctx c(env, "NewStringUTF");
  if (!c || !utf) return nullptr;
  if (c.refused()) {
    c.raise("java/lang/OutOfMemoryError", "NewStringUTF");
    return nullptr;
  }
  return static_cast<jstring>(c.local(c.m->newStringObj(utf8ToUtf16(utf))));
}

jsize JNICALL GetStringUTFLength(JNIEnv* env, jstring s) {
  Ctx c(env, "GetStringUTFLength");
  ObjPtr o;
  return c && c.string(s, o) ? static_cast<jsize>(utf16ToModifiedUtf8(o->chars).size()) : 0;
}

const char* JNICALL GetStringUTFChars(JNIEnv* env, jstring s, jboolean* isCopy) {
  Ctx c(env, "GetStringUTFChars");
  ObjPtr o;
  if (!c || !c.string(s, o)) return nullptr;
  if (c.refused(utf16ToModifiedUtf8(o->chars))) {
    c.raise("java/lang/OutOfMemoryError", "GetStringUTFChars");
    return nullptr;
  }
  const std::string utf = utf16ToModifiedUtf8(o->chars);
  setCopy(isCopy);
  return static_cast<const char*>(
      c.m->holdLocked(c.ts, HeldType::UtfChars, o, utf.data(), utf.size(), 1));
}

void JNICALL ReleaseStringUTFChars(JNIEnv* env, jstring s, const char* utf) {
  releaseChars(env, "ReleaseStringUTFChars", s, utf, HeldType::UtfChars);
}

void JNICALL GetStringUTFRegion(JNIEnv* env, jstring s, jsize start, jsize len, char* buf) {
  Ctx c(env, "GetStringUTFRegion");
  ObjPtr o;
  if (!c || !c.string(s, o) || !stringRange(c, o, start, len, buf)) return;
  const std::string utf = utf16ToModifiedUtf8(
      std::u16string_view(o->chars).substr(static_cast<size_t>(start), static_cast<size_t>(len)));
  if (!buf) return;
  std::memcpy(buf, utf.c_str(), utf.size() + 1);
}

// ---- arrays -------------------------------------------------------------------------------

jintArray JNICALL NewIntArray(JNIEnv* env, jsize length) {
  return static_cast<jintArray>(newPrimArray(env, "NewIntArray", Kind::Int, length));
}

void JNICALL GetIntArrayRegion(JNIEnv* env, jintArray a, jsize start, jsize len, jint* buf) {
  region(env, "GetIntArrayRegion", a, Kind::Int, start, len, buf, nullptr);
}

// ---- the JavaVM ---------------------------------------------------------------------------

jint JNICALL DetachCurrentThread(JavaVM* vm) {
  Vm::Impl* impl = machineOf(vm);
  std::lock_guard lock(impl->mu);
  ThreadState* ts = impl->thisThread();
  if (!ts) return JNI_OK;
  if (ts->nativeDepth > 0) {
    impl->violation("DetachCurrentThread: the thread is running a native");
    return JNI_ERR;
  }
  impl->detachLocked(ts);
  return JNI_OK;
}

bool supportedVersion(jint v) {
  return v == JNI_VERSION_1_1 || v == JNI_VERSION_1_2 || v == JNI_VERSION_1_4 ||
         v == JNI_VERSION_1_6 || v == JNI_VERSION_1_8 || v == JNI_VERSION_9 || v == JNI_VERSION_10;
}

jint JNICALL GetEnv(JavaVM* vm, void** penv, jint version) {
  Vm::Impl* impl = machineOf(vm);
  if (!penv) {
    std::lock_guard lock(impl->mu);
    impl->violation("GetEnv: penv is null");
    return JNI_ERR;
  }
  *penv = nullptr;
  if (!supportedVersion(version)) return JNI_EVERSION;
  ThreadState* ts = impl->thisThread();
  if (!ts) return JNI_EDETACHED;
  *penv = &ts->env;
  return JNI_OK;
}

// (-Wignored-attributes: see JNIHOST_REFUSED.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
JNINativeInterface_ withTestsFunctions() {
  JNINativeInterface_ t = *envTable();
  t.GetVersion = JNIHOST_TESTS_ONLY(GetVersion);
  t.ThrowNew = JNIHOST_TESTS_ONLY(ThrowNew);
  t.PushLocalFrame = JNIHOST_TESTS_ONLY(PushLocalFrame);
  t.PopLocalFrame = JNIHOST_TESTS_ONLY(PopLocalFrame);
  t.IsSameObject = JNIHOST_TESTS_ONLY(IsSameObject);
  t.EnsureLocalCapacity = JNIHOST_TESTS_ONLY(EnsureLocalCapacity);
  t.CallLongMethodA = JNIHOST_TESTS_ONLY(CallLongMethodA);
  t.GetStaticMethodID = JNIHOST_TESTS_ONLY(GetStaticMethodID);
  t.CallStaticIntMethodV = JNIHOST_TESTS_ONLY(CallStaticIntMethodV);
  t.GetStringChars = JNIHOST_TESTS_ONLY(GetStringChars);
  t.ReleaseStringChars = JNIHOST_TESTS_ONLY(ReleaseStringChars);
  t.NewStringUTF = JNIHOST_TESTS_ONLY(NewStringUTF);
  t.GetStringUTFLength = JNIHOST_TESTS_ONLY(GetStringUTFLength);
  t.GetStringUTFChars = JNIHOST_TESTS_ONLY(GetStringUTFChars);
  t.ReleaseStringUTFChars = JNIHOST_TESTS_ONLY(ReleaseStringUTFChars);
  t.NewIntArray = JNIHOST_TESTS_ONLY(NewIntArray);
  t.GetIntArrayRegion = JNIHOST_TESTS_ONLY(GetIntArrayRegion);
  t.GetStringUTFRegion = JNIHOST_TESTS_ONLY(GetStringUTFRegion);
  t.NewWeakGlobalRef = JNIHOST_TESTS_ONLY(NewWeakGlobalRef);
  t.DeleteWeakGlobalRef = JNIHOST_TESTS_ONLY(DeleteWeakGlobalRef);
  t.GetObjectRefType = JNIHOST_TESTS_ONLY(GetObjectRefType);
  return t;
}
#pragma GCC diagnostic pop

JNIInvokeInterface_ withTestsInvokeFunctions() {
  JNIInvokeInterface_ t = *invokeTable();
  t.DetachCurrentThread = JNIHOST_TESTS_ONLY_VM(DetachCurrentThread);
  t.GetEnv = JNIHOST_TESTS_ONLY_VM(GetEnv);
  return t;
}

}  // namespace

std::string utf16ToModifiedUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t u : s) {
    if (u != 0 && u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {  // U+0000 too: C0 80, so the result has no NUL inside
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

// Made on first use: a TestVm may be made before this file's statics are.
const JNINativeInterface_* testingEnvTable() {
  static const JNINativeInterface_ table = withTestsFunctions();
  return &table;
}

const JNIInvokeInterface_* testingInvokeTable() {
  static const JNIInvokeInterface_ table = withTestsInvokeFunctions();
  return &table;
}

}  // namespace jnihost::detail
