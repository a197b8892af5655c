// The core's JNIEnv functions: those velonar.dll, velonar-call and the benchmarks' natives
// call, and a refusal in every other slot of the table.
//
// The library calls them through jni.h's C++ wrappers, and the wrappers of the variadic
// functions pass their arguments on as a va_list: env->NewObject reaches NewObjectV,
// env->Call<Type>Method reaches Call<Type>MethodV. Those are the slots served here.
//
// To serve one more (when the library starts calling it): write it below over the Ctx
// prologue, with the family's common path of env.h where it has one, and put it in its slot
// of kTable in place of JNIHOST_REFUSED. A function the testing part serves already
// (host/testing/src/env.cpp) moves here with its slot. A refused function is a violation, so
// the function a native lacks shows in velonar-call's output and fails the test that reaches
// it; the testing part's functions report a call from any module but the test program.
#include "env.h"

#include <algorithm>
#include <cstring>

namespace jnihost::detail {

Ctx::Ctx(JNIEnv* env, const char* name, unsigned allow)
    : m(reinterpret_cast<HostEnv*>(env)->impl),
      ts(reinterpret_cast<HostEnv*>(env)->ts),
      fn(name),
      lock(m->mu) {
  if (m->testing) m->testing->entered(name);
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
  if (m->testing) m->testing->admitted();
  ok = true;
}

void Ctx::wrongKind(jobject ref, const ObjPtr& o, const char* expected) {
  m->violationf("%s: %p is a %s, not %s", fn, static_cast<void*>(ref),
                m->classPathOf(o.get()).c_str(), expected);
}

bool Ctx::string(jobject ref, ObjPtr& out) {
  if (!get(ref, "string", false, out)) return false;
  if (out->type == ObjType::String) return true;
  wrongKind(ref, out, "a string");
  return false;
}

ClassInfo* Ctx::cls(jclass ref, const char* what) {
  ObjPtr o;
  if (!get(ref, what, false, o)) return nullptr;
  if (o->type == ObjType::Class) return o->classInfo;
  wrongKind(ref, o, "a class");
  return nullptr;
}

bool Ctx::array(jobject ref, Kind k, ObjPtr& out) {
  if (!get(ref, "array", false, out)) return false;
  const bool isArray = out->type == ObjType::PrimArray || out->type == ObjType::ObjArray;
  if (isArray && (k == Kind::Void || out->elemKind == k)) return true;
  wrongKind(ref, out,
            k == Kind::Void     ? "an array"
            : k == Kind::Object ? "an object array"
                                : format("a %s[]", kindName(k)).c_str());
  return false;
}

MethodId* Ctx::method(jmethodID id) {
  if (id && m->validMethod(id)) return reinterpret_cast<MethodId*>(id);
  m->violationf("%s: %p is not a method ID", fn, static_cast<void*>(id));
  return nullptr;
}

bool Ctx::notNull(const void* p, const char* what) {
  if (p) return true;
  m->violationf("%s: %s is null", fn, what);
  return false;
}

void refuse(JNIEnv* env, const char* fn) {
  Ctx c(env, fn, kPending);
  if (c) c.m->violationf("%s: not a JNI function the host serves (host/core/src/env.cpp)", fn);
}

bool returnsStatus(std::string_view fn) {
  static constexpr std::string_view kStatus[] = {
      "Throw",           "ThrowNew",          "PushLocalFrame", "EnsureLocalCapacity",
      "RegisterNatives", "UnregisterNatives", "MonitorEnter",   "MonitorExit",
      "GetJavaVM"};
  return std::find(std::begin(kStatus), std::end(kStatus), fn) != std::end(kStatus);
}

void setCopy(jboolean* isCopy) {
  if (isCopy) *isCopy = JNI_TRUE;
}

namespace {

// ---- classes, exceptions, references ------------------------------------------------------

jclass JNICALL FindClass(JNIEnv* env, const char* name) {
  Ctx c(env, "FindClass");
  if (!c || !c.notNull(name, "the name")) return nullptr;
  if (c.refused(name)) {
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

jboolean JNICALL ExceptionCheck(JNIEnv* env) {
  Ctx c(env, "ExceptionCheck", kPending);
  return c && c.ts->pending ? JNI_TRUE : JNI_FALSE;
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

// ---- objects and calls --------------------------------------------------------------------

jboolean JNICALL IsInstanceOf(JNIEnv* env, jobject obj, jclass cls) {
  Ctx c(env, "IsInstanceOf");
  ObjPtr o;
  if (!c || !c.get(obj, "object", true, o)) return JNI_FALSE;
  ClassInfo* k = c.cls(cls);
  if (!k) return JNI_FALSE;
  return !o || c.m->assignable(o->cls, k) ? JNI_TRUE : JNI_FALSE;
}

jmethodID JNICALL GetMethodID(JNIEnv* env, jclass cls, const char* name, const char* sig) {
  return getMethodId(env, "GetMethodID", cls, name, sig, false);
}

bool unpackArg(Ctx& c, const MethodId* m, size_t i, ArgSource src, Slot& s) {
  const TypeDesc& param = m->sig.params[i];
  s.kind = param.kind;
  if (src.a) {
    s.v = src.a[i];
  } else {
    va_list& ap = *src.ap;
    switch (param.kind) {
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
  if (s.kind != Kind::Object) return true;
  if (!c.get(s.v.l, "an argument", true, s.obj)) return false;
  ClassInfo* expected = c.m->classLocked(param.cls);
  if (s.obj && expected && !c.m->assignable(s.obj->cls, expected)) {
    c.m->violationf("%s: argument %u of %s%s is a %s, not a %s", c.fn, static_cast<unsigned>(i),
                    m->decl().name.c_str(), m->decl().signature.c_str(),
                    c.m->classPathOf(s.obj.get()).c_str(), expected->path.c_str());
    return false;
  }
  s.v.l = nullptr;
  return true;
}

bool unpackArgs(Ctx& c, const MethodId* m, ArgSource src, std::vector<Slot>& out) {
  if (!src.ap && !src.a && !m->sig.params.empty()) {
    c.m->violationf("%s: the argument array is null", c.fn);
    return false;
  }
  for (size_t i = 0; i < m->sig.params.size(); ++i) {
    Slot s;
    if (!unpackArg(c, m, i, src, s)) return false;
    out.push_back(std::move(s));
  }
  return true;
}

// The method a call names, checked against the call's kind, result and receiver; `k` is
// set to the class the method runs in and `self` to the object.
MethodId* resolveCall(Ctx& c, Mode mode, jobject obj, jclass cls, MethodId* m, Kind want,
                      ObjPtr& self, ClassInfo*& k) {
  const MethodDecl& d = m->decl();
  const char* fn = c.fn;
  if (m->sig.ret.kind != want) {
    c.m->violationf("%s: %s.%s%s returns %s", fn, m->owner->path.c_str(), d.name.c_str(),
                    d.signature.c_str(), kindName(m->sig.ret.kind));
    return nullptr;
  }
  if (d.isStatic != (mode == Mode::Static) || d.name == "<init>") {
    c.m->violationf("%s: %s.%s%s is %s", fn, m->owner->path.c_str(), d.name.c_str(),
                    d.signature.c_str(),
                    d.name == "<init>" ? "a constructor"
                    : d.isStatic       ? "static"
                                       : "not static");
    return nullptr;
  }
  if (mode == Mode::Static) {
    k = c.cls(cls);
    if (!k) return nullptr;
    if (!c.m->assignable(k, m->owner)) {
      c.m->violationf("%s: %s does not have %s.%s", fn, k->path.c_str(), m->owner->path.c_str(),
                      d.name.c_str());
      return nullptr;
    }
    return m;
  }
  if (!c.get(obj, "the object", false, self)) return nullptr;
  if (!c.m->assignable(self->cls, m->owner)) {
    c.m->violationf("%s: a %s has no method %s.%s", fn, self->cls->path.c_str(),
                    m->owner->path.c_str(), d.name.c_str());
    return nullptr;
  }
  // Virtual dispatch: the most derived declaration of the same name and signature.
  if (MethodId* o = c.m->findMethodLocked(self->cls, d.name, d.signature, false, true)) m = o;
  k = self->cls;
  return m;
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
  if (c.refused(k->path)) {
    c.raise("java/lang/OutOfMemoryError", "NewObject " + k->path);
    return nullptr;
  }
  ObjPtr o = c.m->constructUnlocked(c.lock, c.ts, k, m, std::move(args));
  return c.local(o);
}

jobject JNICALL NewObjectV(JNIEnv* env, jclass cls, jmethodID id, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  jobject r = newObject(env, "NewObjectV", cls, id, {&copy, nullptr});
  va_end(copy);
  return r;
}

#define JNIHOST_CALLS(T, R, K)                                                                   \
  R JNICALL Call##T##MethodV(JNIEnv* env, jobject o, jmethodID m, va_list ap) {                  \
    va_list copy;                                                                                \
    va_copy(copy, ap);                                                                           \
    jvalue r =                                                                                   \
        callMethod(env, "Call" #T "MethodV", Mode::Virtual, o, nullptr, m, {&copy, nullptr}, K); \
    va_end(copy);                                                                                \
    return as<R>(r);                                                                             \
  }

JNIHOST_CALLS(Object, jobject, Kind::Object)
JNIHOST_CALLS(Int, jint, Kind::Int)
JNIHOST_CALLS(Long, jlong, Kind::Long)
#undef JNIHOST_CALLS

// ---- strings ------------------------------------------------------------------------------

jstring JNICALL NewString(JNIEnv* env, const jchar* chars, jsize length) {
  Ctx c(env, "NewString");
  if (!c) return nullptr;
  if (length < 0 || (!chars && length > 0)) {
    c.m->violationf("NewString: %ld units at %p", length, static_cast<const void*>(chars));
    return nullptr;
  }
  if (c.refused()) {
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
  if (c.m->testing) c.m->testing->lengthTaken(o->chars, __builtin_return_address(0));
  return static_cast<jsize>(o->chars.size());
}

void JNICALL GetStringRegion(JNIEnv* env, jstring s, jsize start, jsize len, jchar* buf) {
  Ctx c(env, "GetStringRegion");
  ObjPtr o;
  if (!c || !c.string(s, o) || !stringRange(c, o, start, len, buf)) return;
  if (len) std::memcpy(buf, o->chars.data() + start, static_cast<size_t>(len) * 2);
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

// An array's allocation: refused when negative, over the host's limit, or made to fail.
bool allocation(Ctx& c, jsize length, size_t elementSize, std::string_view key) {
  if (length < 0) {
    c.raise("java/lang/NegativeArraySizeException", std::to_string(length));
    return false;
  }
  if (static_cast<uint64_t>(length) * elementSize > c.m->maxArrayBytes) {
    c.raise("java/lang/OutOfMemoryError", "Requested array size exceeds the host's limit");
    return false;
  }
  if (c.refused(key)) {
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
  if (!allocation(c, length, sizeof(jobject), k->path)) return nullptr;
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

void* getElements(JNIEnv* env, const char* fn, jarray a, Kind k, jboolean* isCopy) {
  Ctx c(env, fn);
  ObjPtr o;
  if (!c || !c.array(a, k, o)) return nullptr;
  if (c.refused()) {
    c.raise("java/lang/OutOfMemoryError", fn);
    return nullptr;
  }
  void* p = c.m->holdLocked(c.ts, HeldType::Elements, o, o->bytes.data(), o->bytes.size(), 0);
  setCopy(isCopy);
  return p;
}

void releaseElements(JNIEnv* env, const char* fn, jarray a, Kind k, void* p, jint mode) {
  Ctx c(env, fn, kPending);
  ObjPtr o;
  if (!c || !c.array(a, k, o) || !c.notNull(p, "the elements")) return;
  if (!c.m->findHeldLocked(p, HeldType::Elements, o.get(), fn)) return;
  if (mode != 0 && mode != JNI_COMMIT && mode != JNI_ABORT) {
    c.m->violationf("%s: release mode %ld is not 0, JNI_COMMIT or JNI_ABORT", fn, mode);
    return;
  }
  if (mode != JNI_ABORT && !o->bytes.empty()) std::memcpy(o->bytes.data(), p, o->bytes.size());
  if (mode != JNI_COMMIT) c.m->freeHeldLocked(p);
}

#define JNIHOST_ELEMENTS(T, E, K)                                                     \
  E* JNICALL Get##T##ArrayElements(JNIEnv* env, E##Array a, jboolean* isCopy) {       \
    return static_cast<E*>(getElements(env, "Get" #T "ArrayElements", a, K, isCopy)); \
  }                                                                                   \
  void JNICALL Release##T##ArrayElements(JNIEnv* env, E##Array a, E* p, jint mode) {  \
    releaseElements(env, "Release" #T "ArrayElements", a, K, p, mode);                \
  }

JNIHOST_ELEMENTS(Boolean, jboolean, Kind::Boolean)
JNIHOST_ELEMENTS(Byte, jbyte, Kind::Byte)
JNIHOST_ELEMENTS(Int, jint, Kind::Int)
#undef JNIHOST_ELEMENTS

jbyteArray JNICALL NewByteArray(JNIEnv* env, jsize length) {
  return static_cast<jbyteArray>(newPrimArray(env, "NewByteArray", Kind::Byte, length));
}

void JNICALL GetByteArrayRegion(JNIEnv* env, jbyteArray a, jsize start, jsize len, jbyte* buf) {
  region(env, "GetByteArrayRegion", a, Kind::Byte, start, len, buf, nullptr);
}

void JNICALL SetByteArrayRegion(JNIEnv* env, jbyteArray a, jsize start, jsize len,
                                const jbyte* buf) {
  region(env, "SetByteArrayRegion", a, Kind::Byte, start, len, nullptr, buf);
}

// ---- natives, the virtual machine ---------------------------------------------------------

// The method RegisterNatives binds `e` to: declared on `k` (static or not), native, with an
// address. Null with NoSuchMethodError pending otherwise.
MethodId* bindingOf(Ctx& c, ClassInfo* k, const JNINativeMethod& e) {
  MethodId* m = nullptr;
  if (e.name && e.signature) {
    m = c.m->findMethodLocked(k, e.name, e.signature, true, false);
    if (!m) m = c.m->findMethodLocked(k, e.name, e.signature, false, false);
  }
  if (m && m->decl().isNative && e.fnPtr) return m;
  const char* why = !m ? "is not declared" : !e.fnPtr ? "has a null address" : "is not native";
  c.raise("java/lang/NoSuchMethodError", format("%s.%s%s %s", k->path.c_str(), e.name ? e.name : "",
                                                e.signature ? e.signature : "", why));
  return nullptr;
}

jint JNICALL RegisterNatives(JNIEnv* env, jclass cls, const JNINativeMethod* methods, jint n) {
  Ctx c(env, "RegisterNatives");
  ClassInfo* k = c ? c.cls(cls) : nullptr;
  if (!k) return JNI_ERR;
  if (n < 0 || (n > 0 && !methods)) {
    c.m->violationf("RegisterNatives: %ld methods at %p", n, static_cast<const void*>(methods));
    return JNI_ERR;
  }
  // All or nothing: the first method that cannot be bound fails the call.
  std::vector<std::pair<MethodId*, void*>> bindings;
  jint result = JNI_OK;
  for (jint i = 0; i < n && result == JNI_OK; ++i) {
    MethodId* m = bindingOf(c, k, methods[i]);
    if (m)
      bindings.emplace_back(m, methods[i].fnPtr);
    else
      result = JNI_ERR;
  }
  if (result == JNI_OK)
    for (auto& [m, fn] : bindings) m->owner->bound[m->index] = fn;
  if (c.m->testing) c.m->testing->registered(k->path, methods, n, result);
  return result;
}

jint JNICALL GetJavaVM(JNIEnv* env, JavaVM** vm) {
  Ctx c(env, "GetJavaVM");
  if (!c || !c.notNull(vm, "the out pointer")) return JNI_ERR;
  *vm = reinterpret_cast<JavaVM*>(c.m->javaVm);
  return JNI_OK;
}

// Designated initializers in the order of jni.h: a missing or misplaced slot does not compile
// silently into a null entry (the host tests also check every slot).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
const JNINativeInterface_ kTable = {
    .reserved0 = nullptr,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .reserved3 = nullptr,
    .GetVersion = JNIHOST_REFUSED(GetVersion),
    .DefineClass = JNIHOST_REFUSED(DefineClass),
    .FindClass = FindClass,
    .FromReflectedMethod = FromReflectedMethod,
    .FromReflectedField = JNIHOST_REFUSED(FromReflectedField),
    .ToReflectedMethod = JNIHOST_REFUSED(ToReflectedMethod),
    .GetSuperclass = JNIHOST_REFUSED(GetSuperclass),
    .IsAssignableFrom = JNIHOST_REFUSED(IsAssignableFrom),
    .ToReflectedField = JNIHOST_REFUSED(ToReflectedField),
    .Throw = JNIHOST_REFUSED(Throw),
    .ThrowNew = JNIHOST_REFUSED(ThrowNew),
    .ExceptionOccurred = JNIHOST_REFUSED(ExceptionOccurred),
    .ExceptionDescribe = JNIHOST_REFUSED(ExceptionDescribe),
    .ExceptionClear = JNIHOST_REFUSED(ExceptionClear),
    .FatalError = JNIHOST_REFUSED(FatalError),
    .PushLocalFrame = JNIHOST_REFUSED(PushLocalFrame),
    .PopLocalFrame = JNIHOST_REFUSED(PopLocalFrame),
    .NewGlobalRef = NewGlobalRef,
    .DeleteGlobalRef = DeleteGlobalRef,
    .DeleteLocalRef = DeleteLocalRef,
    .IsSameObject = JNIHOST_REFUSED(IsSameObject),
    .NewLocalRef = JNIHOST_REFUSED(NewLocalRef),
    .EnsureLocalCapacity = JNIHOST_REFUSED(EnsureLocalCapacity),
    .AllocObject = JNIHOST_REFUSED(AllocObject),
    .NewObject = JNIHOST_REFUSED(NewObject),
    .NewObjectV = NewObjectV,
    .NewObjectA = JNIHOST_REFUSED(NewObjectA),
    .GetObjectClass = JNIHOST_REFUSED(GetObjectClass),
    .IsInstanceOf = IsInstanceOf,
    .GetMethodID = GetMethodID,
    .CallObjectMethod = JNIHOST_REFUSED(CallObjectMethod),
    .CallObjectMethodV = CallObjectMethodV,
    .CallObjectMethodA = JNIHOST_REFUSED(CallObjectMethodA),
    .CallBooleanMethod = JNIHOST_REFUSED(CallBooleanMethod),
    .CallBooleanMethodV = JNIHOST_REFUSED(CallBooleanMethodV),
    .CallBooleanMethodA = JNIHOST_REFUSED(CallBooleanMethodA),
    .CallByteMethod = JNIHOST_REFUSED(CallByteMethod),
    .CallByteMethodV = JNIHOST_REFUSED(CallByteMethodV),
    .CallByteMethodA = JNIHOST_REFUSED(CallByteMethodA),
    .CallCharMethod = JNIHOST_REFUSED(CallCharMethod),
    .CallCharMethodV = JNIHOST_REFUSED(CallCharMethodV),
    .CallCharMethodA = JNIHOST_REFUSED(CallCharMethodA),
    .CallShortMethod = JNIHOST_REFUSED(CallShortMethod),
    .CallShortMethodV = JNIHOST_REFUSED(CallShortMethodV),
    .CallShortMethodA = JNIHOST_REFUSED(CallShortMethodA),
    .CallIntMethod = JNIHOST_REFUSED(CallIntMethod),
    .CallIntMethodV = CallIntMethodV,
    .CallIntMethodA = JNIHOST_REFUSED(CallIntMethodA),
    .CallLongMethod = JNIHOST_REFUSED(CallLongMethod),
    .CallLongMethodV = CallLongMethodV,
    .CallLongMethodA = JNIHOST_REFUSED(CallLongMethodA),
    .CallFloatMethod = JNIHOST_REFUSED(CallFloatMethod),
    .CallFloatMethodV = JNIHOST_REFUSED(CallFloatMethodV),
    .CallFloatMethodA = JNIHOST_REFUSED(CallFloatMethodA),
    .CallDoubleMethod = JNIHOST_REFUSED(CallDoubleMethod),
    .CallDoubleMethodV = JNIHOST_REFUSED(CallDoubleMethodV),
    .CallDoubleMethodA = JNIHOST_REFUSED(CallDoubleMethodA),
    .CallVoidMethod = JNIHOST_REFUSED(CallVoidMethod),
    .CallVoidMethodV = JNIHOST_REFUSED(CallVoidMethodV),
    .CallVoidMethodA = JNIHOST_REFUSED(CallVoidMethodA),
    .CallNonvirtualObjectMethod = JNIHOST_REFUSED(CallNonvirtualObjectMethod),
    .CallNonvirtualObjectMethodV = JNIHOST_REFUSED(CallNonvirtualObjectMethodV),
    .CallNonvirtualObjectMethodA = JNIHOST_REFUSED(CallNonvirtualObjectMethodA),
    .CallNonvirtualBooleanMethod = JNIHOST_REFUSED(CallNonvirtualBooleanMethod),
    .CallNonvirtualBooleanMethodV = JNIHOST_REFUSED(CallNonvirtualBooleanMethodV),
    .CallNonvirtualBooleanMethodA = JNIHOST_REFUSED(CallNonvirtualBooleanMethodA),
    .CallNonvirtualByteMethod = JNIHOST_REFUSED(CallNonvirtualByteMethod),
    .CallNonvirtualByteMethodV = JNIHOST_REFUSED(CallNonvirtualByteMethodV),
    .CallNonvirtualByteMethodA = JNIHOST_REFUSED(CallNonvirtualByteMethodA),
    .CallNonvirtualCharMethod = JNIHOST_REFUSED(CallNonvirtualCharMethod),
    .CallNonvirtualCharMethodV = JNIHOST_REFUSED(CallNonvirtualCharMethodV),
    .CallNonvirtualCharMethodA = JNIHOST_REFUSED(CallNonvirtualCharMethodA),
    .CallNonvirtualShortMethod = JNIHOST_REFUSED(CallNonvirtualShortMethod),
    .CallNonvirtualShortMethodV = JNIHOST_REFUSED(CallNonvirtualShortMethodV),
    .CallNonvirtualShortMethodA = JNIHOST_REFUSED(CallNonvirtualShortMethodA),
    .CallNonvirtualIntMethod = JNIHOST_REFUSED(CallNonvirtualIntMethod),
    .CallNonvirtualIntMethodV = JNIHOST_REFUSED(CallNonvirtualIntMethodV),
    .CallNonvirtualIntMethodA = JNIHOST_REFUSED(CallNonvirtualIntMethodA),
    .CallNonvirtualLongMethod = JNIHOST_REFUSED(CallNonvirtualLongMethod),
    .CallNonvirtualLongMethodV = JNIHOST_REFUSED(CallNonvirtualLongMethodV),
    .CallNonvirtualLongMethodA = JNIHOST_REFUSED(CallNonvirtualLongMethodA),
    .CallNonvirtualFloatMethod = JNIHOST_REFUSED(CallNonvirtualFloatMethod),
    .CallNonvirtualFloatMethodV = JNIHOST_REFUSED(CallNonvirtualFloatMethodV),
    .CallNonvirtualFloatMethodA = JNIHOST_REFUSED(CallNonvirtualFloatMethodA),
    .CallNonvirtualDoubleMethod = JNIHOST_REFUSED(CallNonvirtualDoubleMethod),
    .CallNonvirtualDoubleMethodV = JNIHOST_REFUSED(CallNonvirtualDoubleMethodV),
    .CallNonvirtualDoubleMethodA = JNIHOST_REFUSED(CallNonvirtualDoubleMethodA),
    .CallNonvirtualVoidMethod = JNIHOST_REFUSED(CallNonvirtualVoidMethod),
    .CallNonvirtualVoidMethodV = JNIHOST_REFUSED(CallNonvirtualVoidMethodV),
    .CallNonvirtualVoidMethodA = JNIHOST_REFUSED(CallNonvirtualVoidMethodA),
    .GetFieldID = JNIHOST_REFUSED(GetFieldID),
    .GetObjectField = JNIHOST_REFUSED(GetObjectField),
    .GetBooleanField = JNIHOST_REFUSED(GetBooleanField),
    .GetByteField = JNIHOST_REFUSED(GetByteField),
    .GetCharField = JNIHOST_REFUSED(GetCharField),
    .GetShortField = JNIHOST_REFUSED(GetShortField),
    .GetIntField = JNIHOST_REFUSED(GetIntField),
    .GetLongField = JNIHOST_REFUSED(GetLongField),
    .GetFloatField = JNIHOST_REFUSED(GetFloatField),
    .GetDoubleField = JNIHOST_REFUSED(GetDoubleField),
    .SetObjectField = JNIHOST_REFUSED(SetObjectField),
    .SetBooleanField = JNIHOST_REFUSED(SetBooleanField),
    .SetByteField = JNIHOST_REFUSED(SetByteField),
    .SetCharField = JNIHOST_REFUSED(SetCharField),
    .SetShortField = JNIHOST_REFUSED(SetShortField),
    .SetIntField = JNIHOST_REFUSED(SetIntField),
    .SetLongField = JNIHOST_REFUSED(SetLongField),
    .SetFloatField = JNIHOST_REFUSED(SetFloatField),
    .SetDoubleField = JNIHOST_REFUSED(SetDoubleField),
    .GetStaticMethodID = JNIHOST_REFUSED(GetStaticMethodID),
    .CallStaticObjectMethod = JNIHOST_REFUSED(CallStaticObjectMethod),
    .CallStaticObjectMethodV = JNIHOST_REFUSED(CallStaticObjectMethodV),
    .CallStaticObjectMethodA = JNIHOST_REFUSED(CallStaticObjectMethodA),
    .CallStaticBooleanMethod = JNIHOST_REFUSED(CallStaticBooleanMethod),
    .CallStaticBooleanMethodV = JNIHOST_REFUSED(CallStaticBooleanMethodV),
    .CallStaticBooleanMethodA = JNIHOST_REFUSED(CallStaticBooleanMethodA),
    .CallStaticByteMethod = JNIHOST_REFUSED(CallStaticByteMethod),
    .CallStaticByteMethodV = JNIHOST_REFUSED(CallStaticByteMethodV),
    .CallStaticByteMethodA = JNIHOST_REFUSED(CallStaticByteMethodA),
    .CallStaticCharMethod = JNIHOST_REFUSED(CallStaticCharMethod),
    .CallStaticCharMethodV = JNIHOST_REFUSED(CallStaticCharMethodV),
    .CallStaticCharMethodA = JNIHOST_REFUSED(CallStaticCharMethodA),
    .CallStaticShortMethod = JNIHOST_REFUSED(CallStaticShortMethod),
    .CallStaticShortMethodV = JNIHOST_REFUSED(CallStaticShortMethodV),
    .CallStaticShortMethodA = JNIHOST_REFUSED(CallStaticShortMethodA),
    .CallStaticIntMethod = JNIHOST_REFUSED(CallStaticIntMethod),
    .CallStaticIntMethodV = JNIHOST_REFUSED(CallStaticIntMethodV),
    .CallStaticIntMethodA = JNIHOST_REFUSED(CallStaticIntMethodA),
    .CallStaticLongMethod = JNIHOST_REFUSED(CallStaticLongMethod),
    .CallStaticLongMethodV = JNIHOST_REFUSED(CallStaticLongMethodV),
    .CallStaticLongMethodA = JNIHOST_REFUSED(CallStaticLongMethodA),
    .CallStaticFloatMethod = JNIHOST_REFUSED(CallStaticFloatMethod),
    .CallStaticFloatMethodV = JNIHOST_REFUSED(CallStaticFloatMethodV),
    .CallStaticFloatMethodA = JNIHOST_REFUSED(CallStaticFloatMethodA),
    .CallStaticDoubleMethod = JNIHOST_REFUSED(CallStaticDoubleMethod),
    .CallStaticDoubleMethodV = JNIHOST_REFUSED(CallStaticDoubleMethodV),
    .CallStaticDoubleMethodA = JNIHOST_REFUSED(CallStaticDoubleMethodA),
    .CallStaticVoidMethod = JNIHOST_REFUSED(CallStaticVoidMethod),
    .CallStaticVoidMethodV = JNIHOST_REFUSED(CallStaticVoidMethodV),
    .CallStaticVoidMethodA = JNIHOST_REFUSED(CallStaticVoidMethodA),
    .GetStaticFieldID = JNIHOST_REFUSED(GetStaticFieldID),
    .GetStaticObjectField = JNIHOST_REFUSED(GetStaticObjectField),
    .GetStaticBooleanField = JNIHOST_REFUSED(GetStaticBooleanField),
    .GetStaticByteField = JNIHOST_REFUSED(GetStaticByteField),
    .GetStaticCharField = JNIHOST_REFUSED(GetStaticCharField),
    .GetStaticShortField = JNIHOST_REFUSED(GetStaticShortField),
    .GetStaticIntField = JNIHOST_REFUSED(GetStaticIntField),
    .GetStaticLongField = JNIHOST_REFUSED(GetStaticLongField),
    .GetStaticFloatField = JNIHOST_REFUSED(GetStaticFloatField),
    .GetStaticDoubleField = JNIHOST_REFUSED(GetStaticDoubleField),
    .SetStaticObjectField = JNIHOST_REFUSED(SetStaticObjectField),
    .SetStaticBooleanField = JNIHOST_REFUSED(SetStaticBooleanField),
    .SetStaticByteField = JNIHOST_REFUSED(SetStaticByteField),
    .SetStaticCharField = JNIHOST_REFUSED(SetStaticCharField),
    .SetStaticShortField = JNIHOST_REFUSED(SetStaticShortField),
    .SetStaticIntField = JNIHOST_REFUSED(SetStaticIntField),
    .SetStaticLongField = JNIHOST_REFUSED(SetStaticLongField),
    .SetStaticFloatField = JNIHOST_REFUSED(SetStaticFloatField),
    .SetStaticDoubleField = JNIHOST_REFUSED(SetStaticDoubleField),
    .NewString = NewString,
    .GetStringLength = GetStringLength,
    .GetStringChars = JNIHOST_REFUSED(GetStringChars),
    .ReleaseStringChars = JNIHOST_REFUSED(ReleaseStringChars),
    .NewStringUTF = JNIHOST_REFUSED(NewStringUTF),
    .GetStringUTFLength = JNIHOST_REFUSED(GetStringUTFLength),
    .GetStringUTFChars = JNIHOST_REFUSED(GetStringUTFChars),
    .ReleaseStringUTFChars = JNIHOST_REFUSED(ReleaseStringUTFChars),
    .GetArrayLength = GetArrayLength,
    .NewObjectArray = NewObjectArray,
    .GetObjectArrayElement = GetObjectArrayElement,
    .SetObjectArrayElement = SetObjectArrayElement,
    .NewBooleanArray = JNIHOST_REFUSED(NewBooleanArray),
    .NewByteArray = NewByteArray,
    .NewCharArray = JNIHOST_REFUSED(NewCharArray),
    .NewShortArray = JNIHOST_REFUSED(NewShortArray),
    .NewIntArray = JNIHOST_REFUSED(NewIntArray),
    .NewLongArray = JNIHOST_REFUSED(NewLongArray),
    .NewFloatArray = JNIHOST_REFUSED(NewFloatArray),
    .NewDoubleArray = JNIHOST_REFUSED(NewDoubleArray),
    .GetBooleanArrayElements = GetBooleanArrayElements,
    .GetByteArrayElements = GetByteArrayElements,
    .GetCharArrayElements = JNIHOST_REFUSED(GetCharArrayElements),
    .GetShortArrayElements = JNIHOST_REFUSED(GetShortArrayElements),
    .GetIntArrayElements = GetIntArrayElements,
    .GetLongArrayElements = JNIHOST_REFUSED(GetLongArrayElements),
    .GetFloatArrayElements = JNIHOST_REFUSED(GetFloatArrayElements),
    .GetDoubleArrayElements = JNIHOST_REFUSED(GetDoubleArrayElements),
    .ReleaseBooleanArrayElements = ReleaseBooleanArrayElements,
    .ReleaseByteArrayElements = ReleaseByteArrayElements,
    .ReleaseCharArrayElements = JNIHOST_REFUSED(ReleaseCharArrayElements),
    .ReleaseShortArrayElements = JNIHOST_REFUSED(ReleaseShortArrayElements),
    .ReleaseIntArrayElements = ReleaseIntArrayElements,
    .ReleaseLongArrayElements = JNIHOST_REFUSED(ReleaseLongArrayElements),
    .ReleaseFloatArrayElements = JNIHOST_REFUSED(ReleaseFloatArrayElements),
    .ReleaseDoubleArrayElements = JNIHOST_REFUSED(ReleaseDoubleArrayElements),
    .GetBooleanArrayRegion = JNIHOST_REFUSED(GetBooleanArrayRegion),
    .GetByteArrayRegion = GetByteArrayRegion,
    .GetCharArrayRegion = JNIHOST_REFUSED(GetCharArrayRegion),
    .GetShortArrayRegion = JNIHOST_REFUSED(GetShortArrayRegion),
    .GetIntArrayRegion = JNIHOST_REFUSED(GetIntArrayRegion),
    .GetLongArrayRegion = JNIHOST_REFUSED(GetLongArrayRegion),
    .GetFloatArrayRegion = JNIHOST_REFUSED(GetFloatArrayRegion),
    .GetDoubleArrayRegion = JNIHOST_REFUSED(GetDoubleArrayRegion),
    .SetBooleanArrayRegion = JNIHOST_REFUSED(SetBooleanArrayRegion),
    .SetByteArrayRegion = SetByteArrayRegion,
    .SetCharArrayRegion = JNIHOST_REFUSED(SetCharArrayRegion),
    .SetShortArrayRegion = JNIHOST_REFUSED(SetShortArrayRegion),
    .SetIntArrayRegion = JNIHOST_REFUSED(SetIntArrayRegion),
    .SetLongArrayRegion = JNIHOST_REFUSED(SetLongArrayRegion),
    .SetFloatArrayRegion = JNIHOST_REFUSED(SetFloatArrayRegion),
    .SetDoubleArrayRegion = JNIHOST_REFUSED(SetDoubleArrayRegion),
    .RegisterNatives = RegisterNatives,
    .UnregisterNatives = JNIHOST_REFUSED(UnregisterNatives),
    .MonitorEnter = JNIHOST_REFUSED(MonitorEnter),
    .MonitorExit = JNIHOST_REFUSED(MonitorExit),
    .GetJavaVM = GetJavaVM,
    .GetStringRegion = GetStringRegion,
    .GetStringUTFRegion = JNIHOST_REFUSED(GetStringUTFRegion),
    .GetPrimitiveArrayCritical = JNIHOST_REFUSED(GetPrimitiveArrayCritical),
    .ReleasePrimitiveArrayCritical = JNIHOST_REFUSED(ReleasePrimitiveArrayCritical),
    .GetStringCritical = JNIHOST_REFUSED(GetStringCritical),
    .ReleaseStringCritical = JNIHOST_REFUSED(ReleaseStringCritical),
    .NewWeakGlobalRef = JNIHOST_REFUSED(NewWeakGlobalRef),
    .DeleteWeakGlobalRef = JNIHOST_REFUSED(DeleteWeakGlobalRef),
    .ExceptionCheck = ExceptionCheck,
    .NewDirectByteBuffer = JNIHOST_REFUSED(NewDirectByteBuffer),
    .GetDirectBufferAddress = JNIHOST_REFUSED(GetDirectBufferAddress),
    .GetDirectBufferCapacity = JNIHOST_REFUSED(GetDirectBufferCapacity),
    .GetObjectRefType = JNIHOST_REFUSED(GetObjectRefType),
    .GetModule = JNIHOST_REFUSED(GetModule),
};
#pragma GCC diagnostic pop

}  // namespace

// ---- the families' common paths, for the testing part too --------------------------------

jmethodID getMethodId(JNIEnv* env, const char* fn, jclass cls, const char* name, const char* sig,
                      bool isStatic) {
  Ctx c(env, fn);
  ClassInfo* k = c ? c.cls(cls) : nullptr;
  if (!k || !c.notNull(name, "the name") || !c.notNull(sig, "the signature")) return nullptr;
  if (c.refused(name)) {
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

jvalue callMethod(JNIEnv* env, const char* fn, Mode mode, jobject obj, jclass cls, jmethodID id,
                  ArgSource src, Kind want) {
  jvalue none{};
  Ctx c(env, fn);
  MethodId* named = c ? c.method(id) : nullptr;
  ObjPtr self;
  ClassInfo* k = nullptr;
  MethodId* m = named ? resolveCall(c, mode, obj, cls, named, want, self, k) : nullptr;
  if (!m) return none;
  std::vector<Slot> args;
  if (!unpackArgs(c, m, src, args)) return none;
  Slot r = c.m->invokeUnlocked(c.lock, c.ts, m, self, k, std::move(args));
  jvalue out = r.v;
  if (want == Kind::Object) out.l = c.local(r.obj);
  return out;
}

jarray newPrimArray(JNIEnv* env, const char* fn, Kind k, jsize length) {
  Ctx c(env, fn);
  if (!c || !allocation(c, length, kindSize(k), "")) return nullptr;
  return static_cast<jarray>(c.local(c.m->newPrimArray(k, length)));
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

const JNINativeInterface_* envTable() {
  return &kTable;
}

}  // namespace jnihost::detail
