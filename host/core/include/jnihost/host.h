// The JNI host: an in-process stand-in for the Java virtual machine, so that velonar.dll's
// natives can be called exactly as a JVM calls them (through their decorated exports, with a
// real JNIEnv*) and everything they do through JNI can be checked.
//
// This is its core, all that velonar-call links: the object model, the checks, and the JNI
// functions the library calls (host/core/src/env.cpp lists them, and says how to add one);
// every other function of the JNIEnv table is refused as a violation. The tests' machine is a
// TestVm (jnihost/testing.h), which adds the functions only tests call, fault injection, the
// held call, and counts and records of what natives did.
//
// The object model is faithful where natives can observe it: strings are UTF-16, arrays are
// bounds-checked, classes have declared methods and constructors, objects remember the
// arguments of the constructor that made them, exceptions stay pending, references are local
// (per call frame and thread) or global. Get<Prim>ArrayElements (and, in a TestVm,
// GetStringChars) always hand out copies (isCopy true) with real release modes: 0 copies back
// and frees, JNI_COMMIT copies back and keeps, JNI_ABORT frees without copying.
//
// Like the JVM's own JNI checking, the host records a violation when a native
//  - calls a JNI function other than the exception, release and delete functions while an
//    exception is pending,
//  - returns while it still holds array elements or string chars,
//  - passes a reference that is null where one is required, deleted, of a frame that is gone,
//    of another thread, or of the wrong kind (a string where an array is required, ...),
//  - indexes an array out of bounds (ArrayIndexOutOfBoundsException is also thrown),
//  - uses a JNIEnv on a thread other than its own,
//  - calls a JNI function the host does not serve.
// Tests fail on any violation (see tests/common); velonar-call prints each.
//
// Thread-safe: every thread that asks for env() gets its own JNIEnv, and any number of
// threads may call natives at once.
#ifndef JNIHOST_HOST_H
#define JNIHOST_HOST_H

#include <windows.h>
#include <jni.h>

#include "velonar/natives.h"  // generated: the natives' prototypes, typed pointers, package path

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace jnihost {

enum class Kind { Void, Boolean, Byte, Char, Short, Int, Long, Float, Double, Object };

// A Java value with its kind, as passed to and returned from Java methods.
struct Value {
  Kind kind = Kind::Void;
  jvalue v{};

  static Value none() { return {}; }
  static Value boolean(bool b) {
    Value x{Kind::Boolean};
    x.v.z = b ? JNI_TRUE : JNI_FALSE;
    return x;
  }
  static Value byte(jbyte b) {
    Value x{Kind::Byte};
    x.v.b = b;
    return x;
  }
  static Value integer(jint i) {
    Value x{Kind::Int};
    x.v.i = i;
    return x;
  }
  static Value longValue(jlong j) {
    Value x{Kind::Long};
    x.v.j = j;
    return x;
  }
  static Value object(jobject o) {
    Value x{Kind::Object};
    x.v.l = o;
    return x;
  }
};

// A method or constructor ("<init>") declared on a class. Non-native methods have a body
// that the host runs for Call<Type>Method / NewObject; a body may throw a Java exception
// through the env it is given. Native methods have no body until RegisterNatives binds one.
struct MethodDecl {
  std::string name;
  std::string signature;
  bool isStatic = false;
  bool isNative = false;
  std::function<Value(JNIEnv* env, jobject self, std::span<const Value> args)> body;
};

class Vm {
 public:
  // Declares the core classes: java/lang/Object, String, Class, Throwable, Exception, Error,
  // RuntimeException, NullPointerException, ArrayIndexOutOfBoundsException,
  // IllegalArgumentException, OutOfMemoryError, NoClassDefFoundError, NoSuchMethodError,
  // NoSuchFieldError, java/lang/Integer (constructor "(I)V", "intValue" "()I"),
  // java/lang/Long ("(J)V", "longValue" "()J"), java/lang/reflect/Method ("getDeclaringClass"
  // "()Ljava/lang/Class;").
  Vm();
  ~Vm();
  Vm(const Vm&) = delete;
  Vm& operator=(const Vm&) = delete;

  // This thread's JNIEnv (the thread is attached on first use).
  JNIEnv* env();

  // Declares a class (path with slashes, "a/b/C$D" for nested classes). Returns a global
  // reference to it. Declaring a path twice replaces the declaration.
  jclass defineClass(const std::string& path, std::vector<MethodDecl> methods = {},
                     const std::string& superPath = "java/lang/Object");
  // Global reference to a declared class, or null.
  jclass findClass(const std::string& path);

  // ---- values, made as local references in this thread's current frame ----
  jstring newString(std::u16string_view text);
  jstring newString(std::wstring_view text);
  std::u16string stringValue(jobject s);  // "" and a violation for a non-string
  std::wstring wstringValue(jobject s);
  std::string utf8Value(jobject s);

  jbyteArray newByteArray(std::span<const jbyte> data);
  jbyteArray newByteArray(std::string_view bytes);
  jintArray newIntArray(std::span<const jint> data);
  jbooleanArray newBooleanArray(std::span<const jboolean> data);
  jobjectArray newObjectArray(const std::string& elementClassPath, std::span<const jobject> items);
  jobjectArray newStringArray(std::span<const std::wstring> items);  // java/lang/String[]
  std::vector<jbyte> byteArrayValue(jobject a);
  std::vector<jint> intArrayValue(jobject a);
  std::vector<jboolean> booleanArrayValue(jobject a);
  std::vector<jobject> objectArrayValue(jobject a);  // new local refs
  std::vector<std::wstring> stringArrayValue(jobject a);
  jsize arrayLength(jobject a);

  // ---- objects ----
  // Class path of an object's class: "java/lang/String", "[B", "[Ljava/lang/String;".
  std::string classOf(jobject o);
  bool isNull(jobject o);  // null reference, or a reference to null
  // Arguments of the constructor call that made the object (NewObject or newObject).
  std::vector<Value> constructorArguments(jobject o);
  jobject newObject(const std::string& classPath, const std::string& constructorSignature,
                    std::span<const Value> args);
  // A java/lang/reflect/Method object for a declared method (for FromReflectedMethod).
  jobject reflectedMethod(const std::string& classPath, const std::string& name,
                          const std::string& signature);
  void deleteLocal(jobject o);
  jobject newGlobal(jobject o);

  // ---- exceptions of this thread ----
  bool exceptionPending();
  std::string pendingExceptionClass();  // "" when none
  std::string pendingExceptionMessage();
  void clearException();

  // ---- what natives did ----
  std::vector<std::string> violations();
  void clearViolations();

  // ---- calling natives as the JVM does ----
  // Pushes a local frame, calls fn(env, args...) on this thread, checks what the native left
  // held, pops the frame and returns the result; a reference result survives as a local
  // reference of the caller's frame. Any pending exception stays pending.
  template <class R, class... P, class... A>
  R call(R(JNICALL* fn)(JNIEnv*, P...), A&&... args) {
    beginNativeCall();
    if constexpr (std::is_void_v<R>) {
      fn(env(), static_cast<P>(args)...);
      endNativeCall(nullptr);
    } else {
      R result = fn(env(), static_cast<P>(args)...);
      if constexpr (std::is_convertible_v<R, jobject>) {
        return static_cast<R>(endNativeCall(result));
      } else {
        endNativeCall(nullptr);
        return result;
      }
    }
  }
  void beginNativeCall();
  jobject endNativeCall(jobject result);

  struct Impl;
  // The internals, for the host's own sources.
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// ---- the natives list ----

struct NativeInfo {
  const char* cls;     // simple class name, "Registry"
  const char* method;  // "keyExists0"
  const char* signature;
  int bytes;  // N of the decorated 32-bit name
  bool registered;
  const char* jniName;            // "Java_com_..._Registry_keyExists0"
  const char* exported;           // VELONAR_EXPORT_NAME
  const char* package;            // VELONAR_PACKAGE_PATH, or VELONAR_API_PACKAGE_PATH
  const char* kinds;              // the row's argument kinds, as written: "root name? view"
  const char* result;             // the row's result convention, as written: "value -1"
  std::string classPath() const;  // VELONAR_PACKAGE_PATH "Registry"
  std::string shortName() const;  // jniName
  // "_Java_com_..._Registry_keyExists0@20" on 32-bit Windows, the short name on 64-bit: the
  // names of the host's own bitness.
  std::string exportName() const;
};
// The interface's natives (the 13 classes), in the list's order.
std::span<const NativeInfo> natives();
// The public API's own natives (NativeCalls), which registerNatives never binds.
std::span<const NativeInfo> apiNatives();
// The type descriptors of a JNI signature's parameters ("I", "[B", "Ljava/lang/String;"), in
// order, and of its result.
std::vector<std::string> parameterTypes(std::string_view signature);
std::string returnType(std::string_view signature);
const NativeInfo* findNative(std::string_view cls, std::string_view method);

// What a row's last two columns say (the vocabulary is in natives.inc's head comment).
struct ArgumentKind {
  std::string kind;       // "name", "code", "flags", "handle", "int", ...
  std::string enumType;   // for code and flags, the enum: "Registry.Root"
  bool nullable = false;  // `?`: null is an answer the interface gives a meaning, not a refusal
};
struct ResultRule {
  std::string convention;  // "void", "answer", "bool", "null", "value", "code", "status",
                           // "negated", "text" or "button"
  std::string decoder;     // for code and negated the enum; for status and text the decoder
  std::string failure;     // as written ("3", "0|1", "!1", "blank|empty"); "false" for bool,
                           // "null" for null, "!0" for status, ">0" for negated, "" for none
  // Whether a number result is a failure value.
  bool failsWith(long long number) const;
  // Whether a text result (null for a null one) is a failure value; for a convention of
  // objects, only null.
  bool failsWithText(const std::u16string* text) const;
};
struct NativeMeaning {
  std::vector<ArgumentKind> arguments;
  ResultRule result;
};
// The parsed columns of a row; words the vocabulary lacks are kept as written (meaningFaults
// reports them).
NativeMeaning meaningOf(const NativeInfo& native);
// Where a row's columns do not describe its signature: a kinds count that differs from its
// parameters, a kind that does not fit its parameter's JNI type, a result convention that does
// not fit the result type or lacks what it needs. Empty for a sound row.
std::vector<std::string> meaningFaults(const NativeInfo& native);

// Declares every class of the list with its natives as static native methods
// (ShellLink.create0 included, and the API's NativeCalls), plus the classes of the Java
// declarations whose objects the natives make, each with the constructor they call
// (velonar::native::kDeclaredMadeClasses). Classes named in `omitClasses` (by path or simple name)
// are not declared; natives named "Class.method" in `omitNatives` are left out of their class's
// declaration.
void declarePlatformClasses(Vm& vm, const std::vector<std::string>& omitClasses = {},
                            const std::vector<std::string>& omitNatives = {});

// ---- velonar.dll ----

class Library {
 public:
  explicit Library(const std::wstring& path = L"velonar.dll");
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  HMODULE module() const { return module_; }
  bool loaded() const { return module_ != nullptr; }
  // GetProcAddress of the native's decorated export name; null when missing.
  void* find(std::string_view cls, std::string_view method) const;
  template <class F>
  F get(std::string_view cls, std::string_view method) const {
    return reinterpret_cast<F>(find(cls, method));
  }

 private:
  HMODULE module_ = nullptr;
};

// Calls a native through its address with the arguments its JNI signature says, passing
// `receiver` as the class or object argument; for the command-line tool and sweeps over the
// whole list. Argument kinds must match the signature (a std::invalid_argument otherwise).
Value callBySignature(Vm& vm, void* fn, std::string_view signature, jobject receiver,
                      std::span<const Value> args);

// Captures what this process writes to standard output (both msvcrt's stdout, which the
// library's diagnostic lines use, and the handle) until finish().
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace jnihost

// Typed address of a native, from its generated JNI prototype:
//   auto keyExists = JNIHOST_NATIVE(lib, Registry, keyExists0);
//   jboolean b = vm.call(keyExists, registryClass, 1, path, 0);
#define JNIHOST_NATIVE(lib, cls, method) (lib).get<::velonar::native::cls::method>(#cls, #method)

#endif
