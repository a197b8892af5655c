// The JNIEnv function table. Every function takes the lock, counts itself, checks its env's
// thread, a pending exception and a critical region the way the JVM's JNI checking does, and
// validates each reference before use: a bad one is a violation and a failure value, never a
// crash. The lock is released while a Java method body or a bound native runs.
#include "internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace jnihost {

using namespace detail;

namespace {

using ObjPtr = detail::ObjPtr;

enum Allow : unsigned { kNone = 0, kPending = 1, kCritical = 2 };

// The prologue of every JNI function.
struct Ctx {
  Vm::Impl* m;
  ThreadState* ts;
  const char* fn;
  std::unique_lock<std::mutex> lock;
  bool ok = false;

  Ctx(JNIEnv* env, const char* name, unsigned allow = kNone)
      : m(reinterpret_cast<HostEnv*>(env)->impl),
        ts(reinterpret_cast<HostEnv*>(env)->ts),
        fn(name),
        lock(m->mu) {
    ++m->callCounts[name];
    if (ts->detached) {
      m->violationf("%s: the JNIEnv of a detached thread", fn);
      return;
    }
    if (GetCurrentThreadId() != ts->tid) {
      m->violationf("%s: the JNIEnv of thread %lu used on thread %lu", fn, ts->tid,
                    GetCurrentThreadId());
      return;
    }
    if (ts->pending && !(allow & kPending))
      m->violationf("%s called with an exception pending (%s)", fn,
                    m->classPathOf(ts->pending.get()).c_str());
    if (ts->critical > 0 && !(allow & kCritical))
      m->violationf("%s called inside a critical region", fn);
    // A refusal armed by GetStringLength is for the allocation before this call.
    dropCopyRefusal(&m->refusedCopies, true);
    ok = true;
  }
  // A call a test asked to hold waits here, its result made.
  ~Ctx() {
    if (ok && lock.owns_lock() && !m->heldFunction.empty()) m->holdIfAskedLocked(fn, lock);
  }
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;
  explicit operator bool() const { return ok; }

  bool get(jobject ref, const char* what, bool allowNull, ObjPtr& out) {
    return m->resolve(ts, ref, fn, what, allowNull, out);
  }
  void wrongKind(jobject ref, const ObjPtr& o, const char* expected) {
    m->violationf("%s: %p is a %s, not %s", fn, static_cast<void*>(ref),
                  m->classPathOf(o.get()).c_str(), expected);
  }
  bool string(jobject ref, ObjPtr& out) {
    if (!get(ref, "string", false, out)) return false;
    if (out->type == ObjType::String) return true;
    wrongKind(ref, out, "a string");
    return false;
  }
  ClassInfo* cls(jclass ref, const char* what = "class") {
    ObjPtr o;
    if (!get(ref, what, false, o)) return nullptr;
    if (o->type == ObjType::Class) return o->classInfo;
    wrongKind(ref, o, "a class");
    return nullptr;
  }
  // Any array when k is Void, object arrays for Object, else primitive arrays of k.
  bool array(jobject ref, Kind k, ObjPtr& out) {
    if (!get(ref, "array", false, out)) return false;
    const bool isArray = out->type == ObjType::PrimArray || out->type == ObjType::ObjArray;
    if (isArray && (k == Kind::Void || out->elemKind == k)) return true;
    wrongKind(ref, out,
              k == Kind::Void     ? "an array"
              : k == Kind::Object ? "an object array"
                                  : format("a %s[]", kindName(k)).c_str());
    return false;
  }
  MethodId* method(jmethodID id) {
    if (id && m->validMethod(id)) return reinterpret_cast<MethodId*>(id);
    m->violationf("%s: %p is not a method ID", fn, static_cast<void*>(id));
    return nullptr;
  }
  bool notNull(const void* p, const char* what) {
    if (p) return true;
    m->violationf("%s: %s is null", fn, what);
    return false;
  }
  void raise(const char* classPath, const std::string& message) {
    m->throwLocked(ts, classPath, message);
  }
  jobject local(const ObjPtr& o) { return m->newLocal(ts, o); }
  void unsupported() { m->violationf("%s: unsupported by the host", fn); }
};

// ---- versions, classes --------------------------------------------------------------------

jint JNICALL GetVersion(JNIEnv* env) {
  Ctx c(env, "GetVersion");
  return c ? JNI_VERSION_10 : 0;
}

jclass JNICALL DefineClass(JNIEnv* env, const char*, jobject, const jbyte*, jsize) {
  Ctx c(env, "DefineClass");
  if (c) c.unsupported();
  return nullptr;
}

jclass JNICALL FindClass(JNIEnv* env, const char* name) {
  Ctx c(env, "FindClass");
  if (!c || !c.notNull(name, "the name")) return nullptr;
  if (c.m->faultLocked(Fault::FindClass, name)) {
    c.raise("java/lang/NoClassDefFoundError", name);
    return nullptr;
  }
  ClassInfo* k = c.m->classLocked(name);
  if (!k) {
    c.raise("java/lang/NoClassDefFoundError", name);
    return nullptr;
  }
  return static_cast<jclass>(c.local(k->object));
}

jmethodID JNICALL FromReflectedMethod(JNIEnv* env, jobject method) {
  Ctx c(env, "FromReflectedMethod");
  ObjPtr o;
  if (!c || !c.get(method, "method", false, o)) return nullptr;
  if (o->type != ObjType::Method) {
    c.wrongKind(method, o, "a java/lang/reflect/Method");
    return nullptr;
  }
  return reinterpret_cast<jmethodID>(o->method);
}

jfieldID JNICALL FromReflectedField(JNIEnv* env, jobject) {
  Ctx c(env, "FromReflectedField");
  if (c) c.unsupported();
  return nullptr;
}

jobject JNICALL ToReflectedMethod(JNIEnv* env, jclass cls, jmethodID id, jboolean isStatic) {
  Ctx c(env, "ToReflectedMethod");
  if (!c || !c.cls(cls)) return nullptr;
  MethodId* m = c.method(id);
  if (!m) return nullptr;
  if (m->decl().isStatic != (isStatic != JNI_FALSE)) {
    c.m->violationf("ToReflectedMethod: isStatic is %d for a%s method", isStatic,
                    m->decl().isStatic ? " static" : "n instance");
    return nullptr;
  }
  ObjPtr o = c.m->newObjectOf(c.m->classLocked("java/lang/reflect/Method"));
  o->type = ObjType::Method;
  o->method = m;
  return c.local(o);
}

jclass JNICALL GetSuperclass(JNIEnv* env, jclass cls) {
  Ctx c(env, "GetSuperclass");
  ClassInfo* k = c ? c.cls(cls) : nullptr;
  ClassInfo* s = k ? c.m->superOf(k) : nullptr;
  return s ? static_cast<jclass>(c.local(s->object)) : nullptr;
}

jboolean JNICALL IsAssignableFrom(JNIEnv* env, jclass sub, jclass sup) {
  Ctx c(env, "IsAssignableFrom");
  if (!c) return JNI_FALSE;
  ClassInfo* a = c.cls(sub, "the first class");
  ClassInfo* b = a ? c.cls(sup, "the second class") : nullptr;
  return b && c.m->assignable(a, b) ? JNI_TRUE : JNI_FALSE;
}

jobject JNICALL ToReflectedField(JNIEnv* env, jclass, jfieldID, jboolean) {
  Ctx c(env, "ToReflectedField");
  if (c) c.unsupported();
  return nullptr;
}

// ---- exceptions ---------------------------------------------------------------------------

jint JNICALL Throw(JNIEnv* env, jthrowable obj) {
  Ctx c(env, "Throw");
  ObjPtr o;
  if (!c || !c.get(obj, "throwable", false, o)) return JNI_ERR;
  if (!c.m->instanceOf(o.get(), "java/lang/Throwable")) {
    c.wrongKind(obj, o, "a java/lang/Throwable");
    return JNI_ERR;
  }
  c.ts->pending = o;
  return JNI_OK;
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

jthrowable JNICALL ExceptionOccurred(JNIEnv* env) {
  Ctx c(env, "ExceptionOccurred", kPending);
  return c ? static_cast<jthrowable>(c.local(c.ts->pending)) : nullptr;
}

void JNICALL ExceptionDescribe(JNIEnv* env) {
  Ctx c(env, "ExceptionDescribe", kPending);
  if (!c || !c.ts->pending) return;
  std::string name = c.m->classPathOf(c.ts->pending.get());
  std::replace(name.begin(), name.end(), '/', '.');
  const std::string message = c.m->exceptionMessage(c.ts->pending);
  std::fprintf(stderr, "Exception in thread %lu %s%s%s\n", c.ts->tid, name.c_str(),
               c.ts->pending->message ? ": " : "", message.c_str());
  std::fflush(stderr);
  c.ts->pending.reset();
}

void JNICALL ExceptionClear(JNIEnv* env) {
  Ctx c(env, "ExceptionClear", kPending);
  if (c) c.ts->pending.reset();
}

void JNICALL FatalError(JNIEnv* env, const char* message) {
  Ctx c(env, "FatalError", kPending | kCritical);
  c.m->violationf("FatalError: %s", message ? message : "(null)");
}

jboolean JNICALL ExceptionCheck(JNIEnv* env) {
  Ctx c(env, "ExceptionCheck", kPending);
  return c && c.ts->pending ? JNI_TRUE : JNI_FALSE;
}

// ---- references ---------------------------------------------------------------------------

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

jobject JNICALL NewGlobalRef(JNIEnv* env, jobject obj) {
  Ctx c(env, "NewGlobalRef");
  ObjPtr o;
  if (!c || !c.get(obj, "object", true, o)) return nullptr;
  return c.m->newGlobal(o, false, true);
}

void JNICALL DeleteGlobalRef(JNIEnv* env, jobject ref) {
  Ctx c(env, "DeleteGlobalRef", kPending);
  if (c) c.m->deleteRef(c.ts, ref, RefKind::Global, "DeleteGlobalRef");
}

void JNICALL DeleteLocalRef(JNIEnv* env, jobject ref) {
  Ctx c(env, "DeleteLocalRef", kPending);
  if (c) c.m->deleteRef(c.ts, ref, RefKind::Local, "DeleteLocalRef");
}

jboolean JNICALL IsSameObject(JNIEnv* env, jobject a, jobject b) {
  Ctx c(env, "IsSameObject");
  ObjPtr x, y;
  if (!c || !c.get(a, "the first object", true, x) || !c.get(b, "the second object", true, y))
    return JNI_FALSE;
  return x == y ? JNI_TRUE : JNI_FALSE;
}

jobject JNICALL NewLocalRef(JNIEnv* env, jobject ref) {
  Ctx c(env, "NewLocalRef");
  ObjPtr o;
  if (!c || !c.get(ref, "object", true, o)) return nullptr;
  return c.local(o);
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

// ---- objects and calls --------------------------------------------------------------------

jobject JNICALL AllocObject(JNIEnv* env, jclass cls) {
  Ctx c(env, "AllocObject");
  ClassInfo* k = c ? c.cls(cls) : nullptr;
  if (!k) return nullptr;
  if (k->isArray || k->path == "java/lang/String" || k->path == "java/lang/Class") {
    c.raise("java/lang/InstantiationException", k->path);
    return nullptr;
  }
  if (c.m->faultLocked(Fault::NewObject, k->path)) {
    c.raise("java/lang/OutOfMemoryError", "AllocObject " + k->path);
    return nullptr;
  }
  return c.local(c.m->newObjectOf(k));
}

jclass JNICALL GetObjectClass(JNIEnv* env, jobject obj) {
  Ctx c(env, "GetObjectClass");
  ObjPtr o;
  if (!c || !c.get(obj, "object", false, o)) return nullptr;
  return static_cast<jclass>(c.local(o->cls->object));
}

jboolean JNICALL IsInstanceOf(JNIEnv* env, jobject obj, jclass cls) {
  Ctx c(env, "IsInstanceOf");
  ObjPtr o;
  if (!c || !c.get(obj, "object", true, o)) return JNI_FALSE;
  ClassInfo* k = c.cls(cls);
  if (!k) return JNI_FALSE;
  return !o || c.m->assignable(o->cls, k) ? JNI_TRUE : JNI_FALSE;
}

jmethodID getMethodId(JNIEnv* env, const char* fn, jclass cls, const char* name, const char* sig,
                      bool isStatic) {
  Ctx c(env, fn);
  ClassInfo* k = c ? c.cls(cls) : nullptr;
  if (!k || !c.notNull(name, "the name") || !c.notNull(sig, "the signature")) return nullptr;
  if (c.m->faultLocked(Fault::GetMethodID, name)) {
    c.raise("java/lang/NoSuchMethodError", name);
    return nullptr;
  }
  MethodId* m = c.m->findMethodLocked(k, name, sig, isStatic, true);
  if (!m) {
    c.raise("java/lang/NoSuchMethodError", format("%s%s%s", isStatic ? "static " : "", name, sig));
    return nullptr;
  }
  return reinterpret_cast<jmethodID>(m);
}

jmethodID JNICALL GetMethodID(JNIEnv* env, jclass cls, const char* name, const char* sig) {
  return getMethodId(env, "GetMethodID", cls, name, sig, false);
}

jmethodID JNICALL GetStaticMethodID(JNIEnv* env, jclass cls, const char* name, const char* sig) {
  return getMethodId(env, "GetStaticMethodID", cls, name, sig, true);
}

// Where a call's arguments come from: a va_list (with C's promotions: jboolean, jbyte,
// jchar and jshort arrive as int, jfloat as double) or a jvalue array.
struct ArgSource {
  va_list* ap = nullptr;
  const jvalue* a = nullptr;
};

bool unpackArgs(Ctx& c, const MethodId* m, ArgSource src, std::vector<Slot>& out) {
  const auto& params = m->sig.params;
  if (!src.ap && !src.a && !params.empty()) {
    c.m->violationf("%s: the argument array is null", c.fn);
    return false;
  }
  for (size_t i = 0; i < params.size(); ++i) {
    Slot s{params[i].kind};
    if (src.a) {
      s.v = src.a[i];
    } else {
      va_list& ap = *src.ap;
      switch (params[i].kind) {
        case Kind::Boolean:
          s.v.z = static_cast<jboolean>(va_arg(ap, int));
          break;
        case Kind::Byte:
          s.v.b = static_cast<jbyte>(va_arg(ap, int));
          break;
        case Kind::Char:
          s.v.c = static_cast<jchar>(va_arg(ap, int));
          break;
        case Kind::Short:
          s.v.s = static_cast<jshort>(va_arg(ap, int));
          break;
        case Kind::Int:
          s.v.i = va_arg(ap, jint);
          break;
        case Kind::Long:
          s.v.j = va_arg(ap, jlong);
          break;
        case Kind::Float:
          s.v.f = static_cast<jfloat>(va_arg(ap, double));
          break;
        case Kind::Double:
          s.v.d = va_arg(ap, double);
          break;
        case Kind::Object:
          s.v.l = va_arg(ap, jobject);
          break;
        case Kind::Void:
          break;
      }
    }
    if (s.kind == Kind::Object) {
      if (!c.get(s.v.l, "an argument", true, s.obj)) return false;
      ClassInfo* expected = c.m->classLocked(params[i].cls);
      if (s.obj && expected && !c.m->assignable(s.obj->cls, expected)) {
        c.m->violationf("%s: argument %u of %s%s is a %s, not a %s", c.fn, static_cast<unsigned>(i),
                        m->decl().name.c_str(), m->decl().signature.c_str(),
                        c.m->classPathOf(s.obj.get()).c_str(), expected->path.c_str());
        return false;
      }
      s.v.l = nullptr;
    }
    out.push_back(std::move(s));
  }
  return true;
}

enum class Mode { Virtual, Nonvirtual, Static };

// The common path of the 90 Call*Method functions. The result's object is a new local.
jvalue callMethod(JNIEnv* env, const char* fn, Mode mode, jobject obj, jclass cls, jmethodID id,
                  ArgSource src, Kind want) {
  jvalue none{};
  Ctx c(env, fn);
  if (!c) return none;
  MethodId* m = c.method(id);
  if (!m) return none;
  const MethodDecl& d = m->decl();
  if (m->sig.ret.kind != want) {
    c.m->violationf("%s: %s.%s%s returns %s", fn, m->owner->path.c_str(), d.name.c_str(),
                    d.signature.c_str(), kindName(m->sig.ret.kind));
    return none;
  }
  if (d.isStatic != (mode == Mode::Static) || d.name == "<init>") {
    c.m->violationf("%s: %s.%s%s is %s", fn, m->owner->path.c_str(), d.name.c_str(),
                    d.signature.c_str(),
                    d.name == "<init>" ? "a constructor"
                    : d.isStatic       ? "static"
                                       : "not static");
    return none;
  }
  ObjPtr self;
  ClassInfo* k = nullptr;
  if (mode == Mode::Static) {
    k = c.cls(cls);
    if (!k) return none;
    if (!c.m->assignable(k, m->owner)) {
      c.m->violationf("%s: %s does not have %s.%s", fn, k->path.c_str(), m->owner->path.c_str(),
                      d.name.c_str());
      return none;
    }
  } else {
    if (!c.get(obj, "the object", false, self)) return none;
    if (mode == Mode::Nonvirtual) {
      k = c.cls(cls);
      if (!k) return none;
      if (!c.m->assignable(self->cls, k) || !c.m->assignable(k, m->owner)) {
        c.m->violationf("%s: a %s is not a %s of %s.%s", fn, self->cls->path.c_str(),
                        k->path.c_str(), m->owner->path.c_str(), d.name.c_str());
        return none;
      }
    } else {
      if (!c.m->assignable(self->cls, m->owner)) {
        c.m->violationf("%s: a %s has no method %s.%s", fn, self->cls->path.c_str(),
                        m->owner->path.c_str(), d.name.c_str());
        return none;
      }
      // Virtual dispatch: the most derived declaration of the same name and signature.
      if (MethodId* o = c.m->findMethodLocked(self->cls, d.name, d.signature, false, true)) m = o;
    }
    k = self->cls;
  }
  std::vector<Slot> args;
  if (!unpackArgs(c, m, src, args)) return none;
  Slot r = c.m->invokeUnlocked(c.lock, c.ts, m, self, k, std::move(args));
  jvalue out = r.v;
  if (want == Kind::Object) out.l = c.local(r.obj);
  return out;
}

jobject newObject(JNIEnv* env, const char* fn, jclass cls, jmethodID id, ArgSource src) {
  Ctx c(env, fn);
  ClassInfo* k = c ? c.cls(cls) : nullptr;
  MethodId* m = k ? c.method(id) : nullptr;
  if (!m) return nullptr;
  if (m->owner != k || m->decl().name != "<init>") {
    c.m->violationf("%s: %s.%s%s is not a constructor of %s", fn, m->owner->path.c_str(),
                    m->decl().name.c_str(), m->decl().signature.c_str(), k->path.c_str());
    return nullptr;
  }
  if (k->isArray || k->path == "java/lang/Class") {
    c.raise("java/lang/InstantiationException", k->path);
    return nullptr;
  }
  std::vector<Slot> args;
  if (!unpackArgs(c, m, src, args)) return nullptr;
  if (c.m->faultLocked(Fault::NewObject, k->path)) {
    c.raise("java/lang/OutOfMemoryError", "NewObject " + k->path);
    return nullptr;
  }
  ObjPtr o = c.m->constructUnlocked(c.lock, c.ts, k, m, std::move(args));
  return c.local(o);
}

jobject JNICALL NewObject(JNIEnv* env, jclass cls, jmethodID id, ...) {
  va_list ap;
  va_start(ap, id);
  jobject r = newObject(env, "NewObject", cls, id, {&ap, nullptr});
  va_end(ap);
  return r;
}

jobject JNICALL NewObjectV(JNIEnv* env, jclass cls, jmethodID id, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  jobject r = newObject(env, "NewObjectV", cls, id, {&copy, nullptr});
  va_end(copy);
  return r;
}

jobject JNICALL NewObjectA(JNIEnv* env, jclass cls, jmethodID id, const jvalue* args) {
  return newObject(env, "NewObjectA", cls, id, {nullptr, args});
}

template <class T>
T as(const jvalue& v);
template <>
jobject as(const jvalue& v) {
  return v.l;
}
template <>
jboolean as(const jvalue& v) {
  return v.z;
}
template <>
jbyte as(const jvalue& v) {
  return v.b;
}
template <>
jchar as(const jvalue& v) {
  return v.c;
}
template <>
jshort as(const jvalue& v) {
  return v.s;
}
template <>
jint as(const jvalue& v) {
  return v.i;
}
template <>
jlong as(const jvalue& v) {
  return v.j;
}
template <>
jfloat as(const jvalue& v) {
  return v.f;
}
template <>
jdouble as(const jvalue& v) {
  return v.d;
}
template <>
void as(const jvalue&) {}

#define JNIHOST_CALLS(T, R, K)                                                                     \
  R JNICALL Call##T##Method(JNIEnv* env, jobject o, jmethodID m, ...) {                            \
    va_list ap;                                                                                    \
    va_start(ap, m);                                                                               \
    jvalue r =                                                                                     \
        callMethod(env, "Call" #T "Method", Mode::Virtual, o, nullptr, m, {&ap, nullptr}, K);      \
    va_end(ap);                                                                                    \
    return as<R>(r);                                                                               \
  }                                                                                                \
  R JNICALL Call##T##MethodV(JNIEnv* env, jobject o, jmethodID m, va_list ap) {                    \
    va_list copy;                                                                                  \
    va_copy(copy, ap);                                                                             \
    jvalue r =                                                                                     \
        callMethod(env, "Call" #T "MethodV", Mode::Virtual, o, nullptr, m, {&copy, nullptr}, K);   \
    va_end(copy);                                                                                  \
    return as<R>(r);                                                                               \
  }                                                                                                \
  R JNICALL Call##T##MethodA(JNIEnv* env, jobject o, jmethodID m, const jvalue* a) {               \
    return as<R>(                                                                                  \
        callMethod(env, "Call" #T "MethodA", Mode::Virtual, o, nullptr, m, {nullptr, a}, K));      \
  }                                                                                                \
  R JNICALL CallNonvirtual##T##Method(JNIEnv* env, jobject o, jclass c, jmethodID m, ...) {        \
    va_list ap;                                                                                    \
    va_start(ap, m);                                                                               \
    jvalue r = callMethod(env, "CallNonvirtual" #T "Method", Mode::Nonvirtual, o, c, m,            \
                          {&ap, nullptr}, K);                                                      \
    va_end(ap);                                                                                    \
    return as<R>(r);                                                                               \
  }                                                                                                \
  R JNICALL CallNonvirtual##T##MethodV(JNIEnv* env, jobject o, jclass c, jmethodID m,              \
                                       va_list ap) {                                               \
    va_list copy;                                                                                  \
    va_copy(copy, ap);                                                                             \
    jvalue r = callMethod(env, "CallNonvirtual" #T "MethodV", Mode::Nonvirtual, o, c, m,           \
                          {&copy, nullptr}, K);                                                    \
    va_end(copy);                                                                                  \
    return as<R>(r);                                                                               \
  }                                                                                                \
  R JNICALL CallNonvirtual##T##MethodA(JNIEnv* env, jobject o, jclass c, jmethodID m,              \
                                       const jvalue* a) {                                          \
    return as<R>(callMethod(env, "CallNonvirtual" #T "MethodA", Mode::Nonvirtual, o, c, m,         \
                            {nullptr, a}, K));                                                     \
  }                                                                                                \
  R JNICALL CallStatic##T##Method(JNIEnv* env, jclass c, jmethodID m, ...) {                       \
    va_list ap;                                                                                    \
    va_start(ap, m);                                                                               \
    jvalue r =                                                                                     \
        callMethod(env, "CallStatic" #T "Method", Mode::Static, nullptr, c, m, {&ap, nullptr}, K); \
    va_end(ap);                                                                                    \
    return as<R>(r);                                                                               \
  }                                                                                                \
  R JNICALL CallStatic##T##MethodV(JNIEnv* env, jclass c, jmethodID m, va_list ap) {               \
    va_list copy;                                                                                  \
    va_copy(copy, ap);                                                                             \
    jvalue r = callMethod(env, "CallStatic" #T "MethodV", Mode::Static, nullptr, c, m,             \
                          {&copy, nullptr}, K);                                                    \
    va_end(copy);                                                                                  \
    return as<R>(r);                                                                               \
  }                                                                                                \
  R JNICALL CallStatic##T##MethodA(JNIEnv* env, jclass c, jmethodID m, const jvalue* a) {          \
    return as<R>(                                                                                  \
        callMethod(env, "CallStatic" #T "MethodA", Mode::Static, nullptr, c, m, {nullptr, a}, K)); \
  }

JNIHOST_CALLS(Object, jobject, Kind::Object)
JNIHOST_CALLS(Boolean, jboolean, Kind::Boolean)
JNIHOST_CALLS(Byte, jbyte, Kind::Byte)
JNIHOST_CALLS(Char, jchar, Kind::Char)
JNIHOST_CALLS(Short, jshort, Kind::Short)
JNIHOST_CALLS(Int, jint, Kind::Int)
JNIHOST_CALLS(Long, jlong, Kind::Long)
JNIHOST_CALLS(Float, jfloat, Kind::Float)
JNIHOST_CALLS(Double, jdouble, Kind::Double)
JNIHOST_CALLS(Void, void, Kind::Void)
#undef JNIHOST_CALLS

// ---- fields: the host's classes declare none ----------------------------------------------

jfieldID getFieldId(JNIEnv* env, const char* fn, jclass cls, const char* name, const char* sig) {
  Ctx c(env, fn);
  ClassInfo* k = c ? c.cls(cls) : nullptr;
  if (!k || !c.notNull(name, "the name") || !c.notNull(sig, "the signature")) return nullptr;
  c.raise("java/lang/NoSuchFieldError", name);
  return nullptr;
}

jfieldID JNICALL GetFieldID(JNIEnv* env, jclass cls, const char* name, const char* sig) {
  return getFieldId(env, "GetFieldID", cls, name, sig);
}

jfieldID JNICALL GetStaticFieldID(JNIEnv* env, jclass cls, const char* name, const char* sig) {
  return getFieldId(env, "GetStaticFieldID", cls, name, sig);
}

void noField(JNIEnv* env, const char* fn) {
  Ctx c(env, fn);
  if (c) c.m->violationf("%s: not a field ID (the host's classes declare no fields)", fn);
}

#define JNIHOST_FIELDS(T, R)                                           \
  R JNICALL Get##T##Field(JNIEnv* env, jobject, jfieldID) {            \
    noField(env, "Get" #T "Field");                                    \
    return R{};                                                        \
  }                                                                    \
  void JNICALL Set##T##Field(JNIEnv* env, jobject, jfieldID, R) {      \
    noField(env, "Set" #T "Field");                                    \
  }                                                                    \
  R JNICALL GetStatic##T##Field(JNIEnv* env, jclass, jfieldID) {       \
    noField(env, "GetStatic" #T "Field");                              \
    return R{};                                                        \
  }                                                                    \
  void JNICALL SetStatic##T##Field(JNIEnv* env, jclass, jfieldID, R) { \
    noField(env, "SetStatic" #T "Field");                              \
  }

JNIHOST_FIELDS(Object, jobject)
JNIHOST_FIELDS(Boolean, jboolean)
JNIHOST_FIELDS(Byte, jbyte)
JNIHOST_FIELDS(Char, jchar)
JNIHOST_FIELDS(Short, jshort)
JNIHOST_FIELDS(Int, jint)
JNIHOST_FIELDS(Long, jlong)
JNIHOST_FIELDS(Float, jfloat)
JNIHOST_FIELDS(Double, jdouble)
#undef JNIHOST_FIELDS

// ---- strings ------------------------------------------------------------------------------

jstring JNICALL NewString(JNIEnv* env, const jchar* chars, jsize length) {
  Ctx c(env, "NewString");
  if (!c) return nullptr;
  if (length < 0 || (!chars && length > 0)) {
    c.m->violationf("NewString: %ld units at %p", length, static_cast<const void*>(chars));
    return nullptr;
  }
  if (c.m->faultLocked(Fault::NewString, "")) {
    c.raise("java/lang/OutOfMemoryError", "NewString");
    return nullptr;
  }
  std::u16string s(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length));
  return static_cast<jstring>(c.local(c.m->newStringObj(std::move(s))));
}

jsize JNICALL GetStringLength(JNIEnv* env, jstring s) {
  Ctx c(env, "GetStringLength");
  ObjPtr o;
  if (!c || !c.string(s, o)) return 0;
  // The copy the native makes next, of the units and a terminator, in its own memory.
  if (!c.m->faults.empty() && c.m->faultLocked(Fault::StringCopy, utf16ToModifiedUtf8(o->chars))) {
    ++c.m->armedCopies;
    armCopyRefusal(__builtin_return_address(0), (o->chars.size() + 1) * sizeof(jchar),
                   &c.m->refusedCopies);
  }
  return static_cast<jsize>(o->chars.size());
}

void setCopy(jboolean* isCopy) {
  if (isCopy) *isCopy = JNI_TRUE;
}

const jchar* getChars(JNIEnv* env, const char* fn, jstring s, jboolean* isCopy, HeldType type) {
  Ctx c(env, fn, type == HeldType::StringCritical ? kCritical : kNone);
  ObjPtr o;
  if (!c || !c.string(s, o)) return nullptr;
  if (c.m->faultLocked(Fault::GetStringChars, utf16ToModifiedUtf8(o->chars))) {
    c.raise("java/lang/OutOfMemoryError", fn);
    return nullptr;
  }
  // A terminating U+0000 after the units, as the JVM adds; the guard follows it.
  void* p = c.m->holdLocked(c.ts, type, o, o->chars.data(), o->chars.size() * 2, 2);
  if (p && type == HeldType::StringCritical) ++c.ts->critical;
  setCopy(isCopy);
  return static_cast<const jchar*>(p);
}

void releaseChars(JNIEnv* env, const char* fn, jstring s, const void* p, HeldType type) {
  Ctx c(env, fn, kPending | (type == HeldType::StringCritical ? kCritical : kNone));
  ObjPtr o;
  if (!c || !c.string(s, o) || !c.notNull(p, "the chars")) return;
  if (!c.m->findHeldLocked(p, type, o.get(), fn)) return;
  c.m->freeHeldLocked(p);
  if (type == HeldType::StringCritical && c.ts->critical > 0) --c.ts->critical;
}

const jchar* JNICALL GetStringChars(JNIEnv* env, jstring s, jboolean* isCopy) {
  return getChars(env, "GetStringChars", s, isCopy, HeldType::Chars);
}

void JNICALL ReleaseStringChars(JNIEnv* env, jstring s, const jchar* chars) {
  releaseChars(env, "ReleaseStringChars", s, chars, HeldType::Chars);
}

const jchar* JNICALL GetStringCritical(JNIEnv* env, jstring s, jboolean* isCopy) {
  return getChars(env, "GetStringCritical", s, isCopy, HeldType::StringCritical);
}

void JNICALL ReleaseStringCritical(JNIEnv* env, jstring s, const jchar* chars) {
  releaseChars(env, "ReleaseStringCritical", s, chars, HeldType::StringCritical);
}

jstring JNICALL NewStringUTF(JNIEnv* env, const char* utf) {
  Ctx c(env, "NewStringUTF");
  if (!c || !utf) return nullptr;
  if (c.m->faultLocked(Fault::NewString, "")) {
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
  if (c.m->faultLocked(Fault::GetStringChars, utf16ToModifiedUtf8(o->chars))) {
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

bool stringRange(Ctx& c, const ObjPtr& o, jsize start, jsize len, const void* buf) {
  const auto n = static_cast<jsize>(o->chars.size());
  if (start < 0 || len < 0 || start > n - len) {
    c.m->violationf("%s: [%ld, +%ld) is out of the string's %ld units", c.fn, start, len, n);
    c.raise("java/lang/StringIndexOutOfBoundsException",
            format("start %ld, length %ld, string length %ld", start, len, n));
    return false;
  }
  return len == 0 || c.notNull(buf, "the buffer");
}

void JNICALL GetStringRegion(JNIEnv* env, jstring s, jsize start, jsize len, jchar* buf) {
  Ctx c(env, "GetStringRegion");
  ObjPtr o;
  if (!c || !c.string(s, o) || !stringRange(c, o, start, len, buf)) return;
  if (len) std::memcpy(buf, o->chars.data() + start, static_cast<size_t>(len) * 2);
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

jsize JNICALL GetArrayLength(JNIEnv* env, jarray a) {
  Ctx c(env, "GetArrayLength");
  ObjPtr o;
  return c && c.array(a, Kind::Void, o) ? o->length() : 0;
}

bool arrayIndex(Ctx& c, const ObjPtr& o, jsize start, jsize len) {
  const jsize n = o->length();
  if (start >= 0 && len >= 0 && start <= n - len) return true;
  if (len == 1)
    c.m->violationf("%s: index %ld is out of the array's %ld elements", c.fn, start, n);
  else
    c.m->violationf("%s: [%ld, +%ld) is out of the array's %ld elements", c.fn, start, len, n);
  c.raise("java/lang/ArrayIndexOutOfBoundsException",
          len == 1 ? format("Index %ld out of bounds for length %ld", start, n)
                   : format("Array region %ld..%ld out of bounds for length %ld", start,
                            start + len, n));
  return false;
}

bool allocation(Ctx& c, jsize length, size_t elementSize, Fault fault, const std::string& key) {
  if (length < 0) {
    c.raise("java/lang/NegativeArraySizeException", std::to_string(length));
    return false;
  }
  if (static_cast<uint64_t>(length) * elementSize > c.m->maxArrayBytes) {
    c.raise("java/lang/OutOfMemoryError", "Requested array size exceeds the host's limit");
    return false;
  }
  if (c.m->faultLocked(fault, key)) {
    c.raise("java/lang/OutOfMemoryError", c.fn);
    return false;
  }
  return true;
}

jobjectArray JNICALL NewObjectArray(JNIEnv* env, jsize length, jclass elementClass, jobject init) {
  Ctx c(env, "NewObjectArray");
  ClassInfo* k = c ? c.cls(elementClass, "the element class") : nullptr;
  ObjPtr first;
  if (!k || !c.get(init, "the initial element", true, first)) return nullptr;
  if (first && !c.m->assignable(first->cls, k)) {
    c.raise("java/lang/ArrayStoreException", first->cls->path);
    return nullptr;
  }
  if (!allocation(c, length, sizeof(jobject), Fault::NewObjectArray, k->path)) return nullptr;
  ObjPtr a = c.m->newObjArray(k, length);
  if (!a->cls) {
    c.raise("java/lang/NoClassDefFoundError", "[L" + k->path + ";");
    return nullptr;
  }
  std::fill(a->elements.begin(), a->elements.end(), first);
  return static_cast<jobjectArray>(c.local(a));
}

jobject JNICALL GetObjectArrayElement(JNIEnv* env, jobjectArray a, jsize index) {
  Ctx c(env, "GetObjectArrayElement");
  ObjPtr o;
  if (!c || !c.array(a, Kind::Object, o) || !arrayIndex(c, o, index, 1)) return nullptr;
  return c.local(o->elements[static_cast<size_t>(index)]);
}

void JNICALL SetObjectArrayElement(JNIEnv* env, jobjectArray a, jsize index, jobject value) {
  Ctx c(env, "SetObjectArrayElement");
  ObjPtr o, v;
  if (!c || !c.array(a, Kind::Object, o) || !c.get(value, "the value", true, v) ||
      !arrayIndex(c, o, index, 1))
    return;
  ClassInfo* element = c.m->classLocked(classPathOfDescriptor(o->cls->path.substr(1)));
  if (v && !c.m->assignable(v->cls, element)) {
    c.raise("java/lang/ArrayStoreException",
            format("%s into %s", v->cls->path.c_str(), o->cls->path.c_str()));
    return;
  }
  o->elements[static_cast<size_t>(index)] = v;
}

jarray newPrimArray(JNIEnv* env, const char* fn, Kind k, jsize length) {
  Ctx c(env, fn);
  if (!c || !allocation(c, length, kindSize(k), Fault::NewPrimitiveArray, "")) return nullptr;
  return static_cast<jarray>(c.local(c.m->newPrimArray(k, length)));
}

void* getElements(JNIEnv* env, const char* fn, jarray a, Kind k, jboolean* isCopy, HeldType type) {
  Ctx c(env, fn, type == HeldType::Critical ? kCritical : kNone);
  ObjPtr o;
  if (!c || !c.array(a, k, o)) return nullptr;
  if (type == HeldType::Critical && o->type != ObjType::PrimArray) {
    c.wrongKind(a, o, "a primitive array");
    return nullptr;
  }
  if (c.m->faultLocked(Fault::GetArrayElements, "")) {
    c.raise("java/lang/OutOfMemoryError", fn);
    return nullptr;
  }
  void* p = c.m->holdLocked(c.ts, type, o, o->bytes.data(), o->bytes.size(), 0);
  if (p && type == HeldType::Critical) ++c.ts->critical;
  setCopy(isCopy);
  return p;
}

void releaseElements(JNIEnv* env, const char* fn, jarray a, Kind k, void* p, jint mode,
                     HeldType type) {
  Ctx c(env, fn, kPending | (type == HeldType::Critical ? kCritical : kNone));
  ObjPtr o;
  if (!c || !c.array(a, k, o) || !c.notNull(p, "the elements")) return;
  Held* h = c.m->findHeldLocked(p, type, o.get(), fn);
  if (!h) return;
  if (mode != 0 && mode != JNI_COMMIT && mode != JNI_ABORT) {
    c.m->violationf("%s: release mode %ld is not 0, JNI_COMMIT or JNI_ABORT", fn, mode);
    return;
  }
  if (mode != JNI_ABORT && !o->bytes.empty()) std::memcpy(o->bytes.data(), p, o->bytes.size());
  if (mode != JNI_COMMIT) {
    c.m->freeHeldLocked(p);
    if (type == HeldType::Critical && c.ts->critical > 0) --c.ts->critical;
  }
}

void* JNICALL GetPrimitiveArrayCritical(JNIEnv* env, jarray a, jboolean* isCopy) {
  return getElements(env, "GetPrimitiveArrayCritical", a, Kind::Void, isCopy, HeldType::Critical);
}

void JNICALL ReleasePrimitiveArrayCritical(JNIEnv* env, jarray a, void* p, jint mode) {
  releaseElements(env, "ReleasePrimitiveArrayCritical", a, Kind::Void, p, mode, HeldType::Critical);
}

void region(JNIEnv* env, const char* fn, jarray a, Kind k, jsize start, jsize len, void* out,
            const void* in) {
  Ctx c(env, fn);
  ObjPtr o;
  if (!c || !c.array(a, k, o) || !arrayIndex(c, o, start, len)) return;
  if (len == 0 || !c.notNull(out ? out : in, "the buffer")) return;
  const size_t size = kindSize(k);
  unsigned char* at = o->bytes.data() + static_cast<size_t>(start) * size;
  if (out)
    std::memcpy(out, at, static_cast<size_t>(len) * size);
  else
    std::memcpy(at, in, static_cast<size_t>(len) * size);
}

#define JNIHOST_ARRAYS(T, E, K)                                                               \
  E##Array JNICALL New##T##Array(JNIEnv* env, jsize length) {                                 \
    return static_cast<E##Array>(newPrimArray(env, "New" #T "Array", K, length));             \
  }                                                                                           \
  E* JNICALL Get##T##ArrayElements(JNIEnv* env, E##Array a, jboolean* isCopy) {               \
    return static_cast<E*>(                                                                   \
        getElements(env, "Get" #T "ArrayElements", a, K, isCopy, HeldType::Elements));        \
  }                                                                                           \
  void JNICALL Release##T##ArrayElements(JNIEnv* env, E##Array a, E* p, jint mode) {          \
    releaseElements(env, "Release" #T "ArrayElements", a, K, p, mode, HeldType::Elements);    \
  }                                                                                           \
  void JNICALL Get##T##ArrayRegion(JNIEnv* env, E##Array a, jsize start, jsize len, E* buf) { \
    region(env, "Get" #T "ArrayRegion", a, K, start, len, buf, nullptr);                      \
  }                                                                                           \
  void JNICALL Set##T##ArrayRegion(JNIEnv* env, E##Array a, jsize start, jsize len,           \
                                   const E* buf) {                                            \
    region(env, "Set" #T "ArrayRegion", a, K, start, len, nullptr, buf);                      \
  }

JNIHOST_ARRAYS(Boolean, jboolean, Kind::Boolean)
JNIHOST_ARRAYS(Byte, jbyte, Kind::Byte)
JNIHOST_ARRAYS(Char, jchar, Kind::Char)
JNIHOST_ARRAYS(Short, jshort, Kind::Short)
JNIHOST_ARRAYS(Int, jint, Kind::Int)
JNIHOST_ARRAYS(Long, jlong, Kind::Long)
JNIHOST_ARRAYS(Float, jfloat, Kind::Float)
JNIHOST_ARRAYS(Double, jdouble, Kind::Double)
#undef JNIHOST_ARRAYS

// ---- natives ------------------------------------------------------------------------------

jint JNICALL RegisterNatives(JNIEnv* env, jclass cls, const JNINativeMethod* methods, jint n) {
  Ctx c(env, "RegisterNatives");
  ClassInfo* k = c ? c.cls(cls) : nullptr;
  if (!k) return JNI_ERR;
  if (n < 0 || (n > 0 && !methods)) {
    c.m->violationf("RegisterNatives: %ld methods at %p", n, static_cast<const void*>(methods));
    return JNI_ERR;
  }
  RegisterCall call;
  call.classPath = k->path;
  std::vector<std::pair<MethodId*, void*>> bindings;
  jint result = JNI_OK;
  for (jint i = 0; i < n; ++i) {
    const JNINativeMethod& e = methods[i];
    call.names.emplace_back(e.name ? e.name : "");
    call.signatures.emplace_back(e.signature ? e.signature : "");
    call.methods.push_back(e);
    if (result != JNI_OK) continue;
    MethodId* m = nullptr;
    if (e.name && e.signature) {
      m = c.m->findMethodLocked(k, e.name, e.signature, true, false);
      if (!m) m = c.m->findMethodLocked(k, e.name, e.signature, false, false);
    }
    if (!m || !m->decl().isNative || !e.fnPtr) {
      const char* why = !m ? "is not declared" : !e.fnPtr ? "has a null address" : "is not native";
      c.raise("java/lang/NoSuchMethodError",
              format("%s.%s%s %s", k->path.c_str(), call.names.back().c_str(),
                     call.signatures.back().c_str(), why));
      result = JNI_ERR;
      continue;
    }
    bindings.emplace_back(m, e.fnPtr);
  }
  if (result == JNI_OK)
    for (auto& [m, fn] : bindings) m->owner->bound[m->index] = fn;
  call.result = result;
  c.m->registerCalls.push_back(std::move(call));
  return result;
}

jint JNICALL UnregisterNatives(JNIEnv* env, jclass cls) {
  Ctx c(env, "UnregisterNatives");
  ClassInfo* k = c ? c.cls(cls) : nullptr;
  if (!k) return JNI_ERR;
  k->bound.clear();
  return JNI_OK;
}

// ---- the rest -----------------------------------------------------------------------------

jint JNICALL MonitorEnter(JNIEnv* env, jobject) {
  Ctx c(env, "MonitorEnter");
  if (c) c.unsupported();
  return JNI_ERR;
}

jint JNICALL MonitorExit(JNIEnv* env, jobject) {
  Ctx c(env, "MonitorExit", kPending);
  if (c) c.unsupported();
  return JNI_ERR;
}

jint JNICALL GetJavaVM(JNIEnv* env, JavaVM** vm) {
  Ctx c(env, "GetJavaVM");
  if (!c || !c.notNull(vm, "the out pointer")) return JNI_ERR;
  *vm = reinterpret_cast<JavaVM*>(c.m->javaVm);
  return JNI_OK;
}

jobject JNICALL NewDirectByteBuffer(JNIEnv* env, void*, jlong) {
  Ctx c(env, "NewDirectByteBuffer");
  if (c) c.unsupported();
  return nullptr;
}

void* JNICALL GetDirectBufferAddress(JNIEnv* env, jobject) {
  Ctx c(env, "GetDirectBufferAddress");
  if (c) c.unsupported();
  return nullptr;
}

jlong JNICALL GetDirectBufferCapacity(JNIEnv* env, jobject) {
  Ctx c(env, "GetDirectBufferCapacity");
  if (c) c.unsupported();
  return -1;
}

jobject JNICALL GetModule(JNIEnv* env, jclass) {
  Ctx c(env, "GetModule");
  if (c) c.unsupported();
  return nullptr;
}

// Designated initializers in the order of jni.h: a missing or misplaced slot does not compile
// silently into a null entry (the host tests also check every slot).
const JNINativeInterface_ kTable = {
    .reserved0 = nullptr,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .reserved3 = nullptr,
    .GetVersion = GetVersion,
    .DefineClass = DefineClass,
    .FindClass = FindClass,
    .FromReflectedMethod = FromReflectedMethod,
    .FromReflectedField = FromReflectedField,
    .ToReflectedMethod = ToReflectedMethod,
    .GetSuperclass = GetSuperclass,
    .IsAssignableFrom = IsAssignableFrom,
    .ToReflectedField = ToReflectedField,
    .Throw = Throw,
    .ThrowNew = ThrowNew,
    .ExceptionOccurred = ExceptionOccurred,
    .ExceptionDescribe = ExceptionDescribe,
    .ExceptionClear = ExceptionClear,
    .FatalError = FatalError,
    .PushLocalFrame = PushLocalFrame,
    .PopLocalFrame = PopLocalFrame,
    .NewGlobalRef = NewGlobalRef,
    .DeleteGlobalRef = DeleteGlobalRef,
    .DeleteLocalRef = DeleteLocalRef,
    .IsSameObject = IsSameObject,
    .NewLocalRef = NewLocalRef,
    .EnsureLocalCapacity = EnsureLocalCapacity,
    .AllocObject = AllocObject,
    .NewObject = NewObject,
    .NewObjectV = NewObjectV,
    .NewObjectA = NewObjectA,
    .GetObjectClass = GetObjectClass,
    .IsInstanceOf = IsInstanceOf,
    .GetMethodID = GetMethodID,
    .CallObjectMethod = CallObjectMethod,
    .CallObjectMethodV = CallObjectMethodV,
    .CallObjectMethodA = CallObjectMethodA,
    .CallBooleanMethod = CallBooleanMethod,
    .CallBooleanMethodV = CallBooleanMethodV,
    .CallBooleanMethodA = CallBooleanMethodA,
    .CallByteMethod = CallByteMethod,
    .CallByteMethodV = CallByteMethodV,
    .CallByteMethodA = CallByteMethodA,
    .CallCharMethod = CallCharMethod,
    .CallCharMethodV = CallCharMethodV,
    .CallCharMethodA = CallCharMethodA,
    .CallShortMethod = CallShortMethod,
    .CallShortMethodV = CallShortMethodV,
    .CallShortMethodA = CallShortMethodA,
    .CallIntMethod = CallIntMethod,
    .CallIntMethodV = CallIntMethodV,
    .CallIntMethodA = CallIntMethodA,
    .CallLongMethod = CallLongMethod,
    .CallLongMethodV = CallLongMethodV,
    .CallLongMethodA = CallLongMethodA,
    .CallFloatMethod = CallFloatMethod,
    .CallFloatMethodV = CallFloatMethodV,
    .CallFloatMethodA = CallFloatMethodA,
    .CallDoubleMethod = CallDoubleMethod,
    .CallDoubleMethodV = CallDoubleMethodV,
    .CallDoubleMethodA = CallDoubleMethodA,
    .CallVoidMethod = CallVoidMethod,
    .CallVoidMethodV = CallVoidMethodV,
    .CallVoidMethodA = CallVoidMethodA,
    .CallNonvirtualObjectMethod = CallNonvirtualObjectMethod,
    .CallNonvirtualObjectMethodV = CallNonvirtualObjectMethodV,
    .CallNonvirtualObjectMethodA = CallNonvirtualObjectMethodA,
    .CallNonvirtualBooleanMethod = CallNonvirtualBooleanMethod,
    .CallNonvirtualBooleanMethodV = CallNonvirtualBooleanMethodV,
    .CallNonvirtualBooleanMethodA = CallNonvirtualBooleanMethodA,
    .CallNonvirtualByteMethod = CallNonvirtualByteMethod,
    .CallNonvirtualByteMethodV = CallNonvirtualByteMethodV,
    .CallNonvirtualByteMethodA = CallNonvirtualByteMethodA,
    .CallNonvirtualCharMethod = CallNonvirtualCharMethod,
    .CallNonvirtualCharMethodV = CallNonvirtualCharMethodV,
    .CallNonvirtualCharMethodA = CallNonvirtualCharMethodA,
    .CallNonvirtualShortMethod = CallNonvirtualShortMethod,
    .CallNonvirtualShortMethodV = CallNonvirtualShortMethodV,
    .CallNonvirtualShortMethodA = CallNonvirtualShortMethodA,
    .CallNonvirtualIntMethod = CallNonvirtualIntMethod,
    .CallNonvirtualIntMethodV = CallNonvirtualIntMethodV,
    .CallNonvirtualIntMethodA = CallNonvirtualIntMethodA,
    .CallNonvirtualLongMethod = CallNonvirtualLongMethod,
    .CallNonvirtualLongMethodV = CallNonvirtualLongMethodV,
    .CallNonvirtualLongMethodA = CallNonvirtualLongMethodA,
    .CallNonvirtualFloatMethod = CallNonvirtualFloatMethod,
    .CallNonvirtualFloatMethodV = CallNonvirtualFloatMethodV,
    .CallNonvirtualFloatMethodA = CallNonvirtualFloatMethodA,
    .CallNonvirtualDoubleMethod = CallNonvirtualDoubleMethod,
    .CallNonvirtualDoubleMethodV = CallNonvirtualDoubleMethodV,
    .CallNonvirtualDoubleMethodA = CallNonvirtualDoubleMethodA,
    .CallNonvirtualVoidMethod = CallNonvirtualVoidMethod,
    .CallNonvirtualVoidMethodV = CallNonvirtualVoidMethodV,
    .CallNonvirtualVoidMethodA = CallNonvirtualVoidMethodA,
    .GetFieldID = GetFieldID,
    .GetObjectField = GetObjectField,
    .GetBooleanField = GetBooleanField,
    .GetByteField = GetByteField,
    .GetCharField = GetCharField,
    .GetShortField = GetShortField,
    .GetIntField = GetIntField,
    .GetLongField = GetLongField,
    .GetFloatField = GetFloatField,
    .GetDoubleField = GetDoubleField,
    .SetObjectField = SetObjectField,
    .SetBooleanField = SetBooleanField,
    .SetByteField = SetByteField,
    .SetCharField = SetCharField,
    .SetShortField = SetShortField,
    .SetIntField = SetIntField,
    .SetLongField = SetLongField,
    .SetFloatField = SetFloatField,
    .SetDoubleField = SetDoubleField,
    .GetStaticMethodID = GetStaticMethodID,
    .CallStaticObjectMethod = CallStaticObjectMethod,
    .CallStaticObjectMethodV = CallStaticObjectMethodV,
    .CallStaticObjectMethodA = CallStaticObjectMethodA,
    .CallStaticBooleanMethod = CallStaticBooleanMethod,
    .CallStaticBooleanMethodV = CallStaticBooleanMethodV,
    .CallStaticBooleanMethodA = CallStaticBooleanMethodA,
    .CallStaticByteMethod = CallStaticByteMethod,
    .CallStaticByteMethodV = CallStaticByteMethodV,
    .CallStaticByteMethodA = CallStaticByteMethodA,
    .CallStaticCharMethod = CallStaticCharMethod,
    .CallStaticCharMethodV = CallStaticCharMethodV,
    .CallStaticCharMethodA = CallStaticCharMethodA,
    .CallStaticShortMethod = CallStaticShortMethod,
    .CallStaticShortMethodV = CallStaticShortMethodV,
    .CallStaticShortMethodA = CallStaticShortMethodA,
    .CallStaticIntMethod = CallStaticIntMethod,
    .CallStaticIntMethodV = CallStaticIntMethodV,
    .CallStaticIntMethodA = CallStaticIntMethodA,
    .CallStaticLongMethod = CallStaticLongMethod,
    .CallStaticLongMethodV = CallStaticLongMethodV,
    .CallStaticLongMethodA = CallStaticLongMethodA,
    .CallStaticFloatMethod = CallStaticFloatMethod,
    .CallStaticFloatMethodV = CallStaticFloatMethodV,
    .CallStaticFloatMethodA = CallStaticFloatMethodA,
    .CallStaticDoubleMethod = CallStaticDoubleMethod,
    .CallStaticDoubleMethodV = CallStaticDoubleMethodV,
    .CallStaticDoubleMethodA = CallStaticDoubleMethodA,
    .CallStaticVoidMethod = CallStaticVoidMethod,
    .CallStaticVoidMethodV = CallStaticVoidMethodV,
    .CallStaticVoidMethodA = CallStaticVoidMethodA,
    .GetStaticFieldID = GetStaticFieldID,
    .GetStaticObjectField = GetStaticObjectField,
    .GetStaticBooleanField = GetStaticBooleanField,
    .GetStaticByteField = GetStaticByteField,
    .GetStaticCharField = GetStaticCharField,
    .GetStaticShortField = GetStaticShortField,
    .GetStaticIntField = GetStaticIntField,
    .GetStaticLongField = GetStaticLongField,
    .GetStaticFloatField = GetStaticFloatField,
    .GetStaticDoubleField = GetStaticDoubleField,
    .SetStaticObjectField = SetStaticObjectField,
    .SetStaticBooleanField = SetStaticBooleanField,
    .SetStaticByteField = SetStaticByteField,
    .SetStaticCharField = SetStaticCharField,
    .SetStaticShortField = SetStaticShortField,
    .SetStaticIntField = SetStaticIntField,
    .SetStaticLongField = SetStaticLongField,
    .SetStaticFloatField = SetStaticFloatField,
    .SetStaticDoubleField = SetStaticDoubleField,
    .NewString = NewString,
    .GetStringLength = GetStringLength,
    .GetStringChars = GetStringChars,
    .ReleaseStringChars = ReleaseStringChars,
    .NewStringUTF = NewStringUTF,
    .GetStringUTFLength = GetStringUTFLength,
    .GetStringUTFChars = GetStringUTFChars,
    .ReleaseStringUTFChars = ReleaseStringUTFChars,
    .GetArrayLength = GetArrayLength,
    .NewObjectArray = NewObjectArray,
    .GetObjectArrayElement = GetObjectArrayElement,
    .SetObjectArrayElement = SetObjectArrayElement,
    .NewBooleanArray = NewBooleanArray,
    .NewByteArray = NewByteArray,
    .NewCharArray = NewCharArray,
    .NewShortArray = NewShortArray,
    .NewIntArray = NewIntArray,
    .NewLongArray = NewLongArray,
    .NewFloatArray = NewFloatArray,
    .NewDoubleArray = NewDoubleArray,
    .GetBooleanArrayElements = GetBooleanArrayElements,
    .GetByteArrayElements = GetByteArrayElements,
    .GetCharArrayElements = GetCharArrayElements,
    .GetShortArrayElements = GetShortArrayElements,
    .GetIntArrayElements = GetIntArrayElements,
    .GetLongArrayElements = GetLongArrayElements,
    .GetFloatArrayElements = GetFloatArrayElements,
    .GetDoubleArrayElements = GetDoubleArrayElements,
    .ReleaseBooleanArrayElements = ReleaseBooleanArrayElements,
    .ReleaseByteArrayElements = ReleaseByteArrayElements,
    .ReleaseCharArrayElements = ReleaseCharArrayElements,
    .ReleaseShortArrayElements = ReleaseShortArrayElements,
    .ReleaseIntArrayElements = ReleaseIntArrayElements,
    .ReleaseLongArrayElements = ReleaseLongArrayElements,
    .ReleaseFloatArrayElements = ReleaseFloatArrayElements,
    .ReleaseDoubleArrayElements = ReleaseDoubleArrayElements,
    .GetBooleanArrayRegion = GetBooleanArrayRegion,
    .GetByteArrayRegion = GetByteArrayRegion,
    .GetCharArrayRegion = GetCharArrayRegion,
    .GetShortArrayRegion = GetShortArrayRegion,
    .GetIntArrayRegion = GetIntArrayRegion,
    .GetLongArrayRegion = GetLongArrayRegion,
    .GetFloatArrayRegion = GetFloatArrayRegion,
    .GetDoubleArrayRegion = GetDoubleArrayRegion,
    .SetBooleanArrayRegion = SetBooleanArrayRegion,
    .SetByteArrayRegion = SetByteArrayRegion,
    .SetCharArrayRegion = SetCharArrayRegion,
    .SetShortArrayRegion = SetShortArrayRegion,
    .SetIntArrayRegion = SetIntArrayRegion,
    .SetLongArrayRegion = SetLongArrayRegion,
    .SetFloatArrayRegion = SetFloatArrayRegion,
    .SetDoubleArrayRegion = SetDoubleArrayRegion,
    .RegisterNatives = RegisterNatives,
    .UnregisterNatives = UnregisterNatives,
    .MonitorEnter = MonitorEnter,
    .MonitorExit = MonitorExit,
    .GetJavaVM = GetJavaVM,
    .GetStringRegion = GetStringRegion,
    .GetStringUTFRegion = GetStringUTFRegion,
    .GetPrimitiveArrayCritical = GetPrimitiveArrayCritical,
    .ReleasePrimitiveArrayCritical = ReleasePrimitiveArrayCritical,
    .GetStringCritical = GetStringCritical,
    .ReleaseStringCritical = ReleaseStringCritical,
    .NewWeakGlobalRef = NewWeakGlobalRef,
    .DeleteWeakGlobalRef = DeleteWeakGlobalRef,
    .ExceptionCheck = ExceptionCheck,
    .NewDirectByteBuffer = NewDirectByteBuffer,
    .GetDirectBufferAddress = GetDirectBufferAddress,
    .GetDirectBufferCapacity = GetDirectBufferCapacity,
    .GetObjectRefType = GetObjectRefType,
    .GetModule = GetModule,
};

}  // namespace

const JNINativeInterface_* detail::envTable() {
  return &kTable;
}

}  // namespace jnihost
