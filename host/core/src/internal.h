// The host's object model, references and per-thread state, shared by its source files.
// Everything here is guarded by Vm::Impl::mu unless a comment says otherwise.
#ifndef JNIHOST_INTERNAL_H
#define JNIHOST_INTERNAL_H

#include "blocks.h"
#include "jnihost/host.h"

#include <cstdarg>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace jnihost {
namespace detail {

struct ClassInfo;
struct Object;
struct ThreadState;
using ObjPtr = std::shared_ptr<Object>;

// A value as the model stores it: objects by pointer, never by (frame-bound) reference.
struct Slot {
  Kind kind = Kind::Void;
  jvalue v{};
  ObjPtr obj;
};

// One type of a signature: its kind and, for objects, the class path or array descriptor.
struct TypeDesc {
  Kind kind = Kind::Void;
  std::string cls;
};
struct Signature {
  std::vector<TypeDesc> params;
  TypeDesc ret;
};
bool parseSignature(std::string_view sig, Signature& out);
// "Ljava/lang/String;" -> "java/lang/String", "[B" -> "[B".
std::string classPathOfDescriptor(std::string_view desc);
char kindLetter(Kind k);
size_t kindSize(Kind k);
const char* kindName(Kind k);  // "int", "long", ...

// What a jmethodID points to. Never freed before the Vm, so a stale ID stays recognisable.
struct MethodId {
  ClassInfo* owner = nullptr;
  size_t index = 0;
  Signature sig;
  const MethodDecl& decl() const;
};

struct ClassInfo {
  std::string path;
  std::string superPath;  // "" for java/lang/Object
  std::vector<MethodDecl> methods;
  std::unordered_map<size_t, void*> bound;  // method index -> RegisterNatives address
  ObjPtr object;                            // its java/lang/Class instance
  bool isArray = false;
  TypeDesc element;  // for arrays
  bool live = true;  // false once replaced or removed
};

enum class ObjType { Plain, String, PrimArray, ObjArray, Class, Method };

struct Object {
  ObjType type = ObjType::Plain;
  ClassInfo* cls = nullptr;
  std::u16string chars;        // String
  Kind elemKind = Kind::Void;  // PrimArray
  // PrimArray: length * kindSize(elemKind) bytes.
  std::vector<unsigned char, BlockAllocator<unsigned char>> bytes;
  std::vector<ObjPtr> elements;    // ObjArray
  ClassInfo* classInfo = nullptr;  // Class
  MethodId* method = nullptr;      // Method
  std::vector<Slot> ctorArgs;
  ObjPtr message;  // Throwable
  jsize length() const {
    return type == ObjType::ObjArray ? static_cast<jsize>(elements.size())
                                     : static_cast<jsize>(bytes.size() / kindSize(elemKind));
  }
};

enum class RefKind { Local, Global, Weak };

struct RefEntry {
  ObjPtr strong;
  std::weak_ptr<Object> weak;
  RefKind kind = RefKind::Local;
  ThreadState* thread = nullptr;  // locals
  size_t frame = 0;               // locals: index in thread->frames
  bool viaEnv = false;            // globals made by natives (counted by globalRefs())
};

struct Frame {
  std::vector<uint32_t> refs;  // serials, some possibly deleted already
  size_t live = 0;
  jint capacity = 16;
  bool native = false;   // pushed by beginNativeCall
  bool limited = false;  // a frame a native makes references in: more than capacity is a fault
  bool overReported = false;
};

// The env handed to natives: the table pointer must come first, as in JNIEnv_.
struct HostEnv {
  const JNINativeInterface_* functions;
  Vm::Impl* impl;
  ThreadState* ts;
};
struct HostJavaVM {
  const JNIInvokeInterface_* functions;
  Vm::Impl* impl;
};

struct ThreadState {
  DWORD tid = 0;
  HostEnv env{};
  std::vector<Frame> frames;  // frames[0] is the thread's base frame
  ObjPtr pending;
  int nativeDepth = 0;
  bool detached = false;
};

// Copies handed out by Get*ArrayElements and Get*Chars.
enum class HeldType { Elements, Chars, UtfChars };
struct Held {
  HeldType type;
  ObjPtr target;
  size_t size = 0;  // bytes of payload, without the guard
  ThreadState* thread = nullptr;
  int depth = 0;  // the thread's nativeDepth at acquisition
  bool reported = false;
  unsigned char* block = nullptr;  // malloc'd: payload then guard
};
constexpr size_t kGuardBytes = 16;
constexpr unsigned char kGuardByte = 0xFD;

// What the testing part (host/testing, a TestVm) adds to a machine. The core calls it at
// these points, with Vm::Impl::mu held, and goes on as if it were absent when it is.
struct Testing {
  virtual ~Testing() = default;
  // Every JNI call, first.
  virtual void entered(const char* fn) = 0;
  // The call's env and thread were right: it goes on.
  virtual void admitted() = 0;
  // True when this call of `fn` (on `key`: the class path, method name or string text the
  // fault matches) is to fail as the virtual machine fails one that it cannot serve.
  virtual bool refuses(const char* fn, std::string_view key) = 0;
  // GetStringLength of `text`, called from `caller`: the copy that follows may be refused.
  virtual void lengthTaken(std::u16string_view text, const void* caller) = 0;
  // The call of `fn` has made its result; `lock` is held and must be on return.
  virtual void leaving(const char* fn, std::unique_lock<std::mutex>& lock) = 0;
  // A native returned to the machine.
  virtual void nativeReturned() = 0;
  // What RegisterNatives was asked to bind, and its result.
  virtual void registered(const std::string& classPath, const JNINativeMethod* methods, jint n,
                          jint result) = 0;
};

// The core's JNIEnv and JavaVM tables: the functions it serves, and refusals in every other
// slot (env.cpp, refs.cpp).
const JNINativeInterface_* envTable();
const JNIInvokeInterface_* invokeTable();

}  // namespace detail

struct Vm::Impl {
  using ObjPtr = detail::ObjPtr;
  using Slot = detail::Slot;

  Impl(Vm* owner);
  ~Impl();

  Vm* vm;
  uint64_t id;
  std::mutex mu;

  std::unordered_map<std::string, detail::ClassInfo*> classes;       // declared
  std::unordered_map<std::string, detail::ClassInfo*> arrayClasses;  // made on demand
  std::vector<std::unique_ptr<detail::ClassInfo>> allClasses;        // owner of all of them

  std::unordered_map<uint32_t, detail::RefEntry> refs;
  uint32_t nextSerial = 1;

  std::deque<detail::MethodId> methodIds;
  std::map<std::pair<const detail::ClassInfo*, size_t>, detail::MethodId*> methodIndex;
  std::unordered_set<const void*> validMethodIds;

  std::unordered_map<const void*, detail::Held> held;
  std::vector<std::unique_ptr<detail::ThreadState>> threads;

  size_t maxArrayBytes = size_t{512} << 20;
  // The env functions of this machine's threads: envTable(), or the testing part's.
  const JNINativeInterface_* table = detail::envTable();
  std::unique_ptr<detail::Testing> testing;  // null unless a TestVm attached it
  std::vector<std::string> violations;
  // Each Vm's JavaVM has an address of its own for the life of the process, as a real
  // virtual machine's has: a library may key what it keeps per virtual machine by it, and
  // a Vm made after another must not pass for it. Never freed; emptied when the Vm goes.
  detail::HostJavaVM* javaVm = nullptr;

  // ---- threads (refs.cpp) ----
  void forgetThisThread();               // drops this thread's cached env of this Vm
  detail::ThreadState* currentThread();  // attaches; takes the lock itself
  detail::ThreadState* currentThreadLocked();
  detail::ThreadState* thisThread();  // its state on this thread, or null; no lock needed
  void detachLocked(detail::ThreadState* ts);

  // ---- references (refs.cpp) ----
  jobject newLocal(detail::ThreadState* ts, const ObjPtr& o);  // null for a null object
  jobject newGlobal(const ObjPtr& o, bool weak, bool viaEnv);
  // Looks a reference up. `ok` is false (and a violation recorded, prefixed by `fn`) when
  // it is invalid, of another thread, or null where `allowNull` is false.
  bool resolve(detail::ThreadState* ts, jobject ref, const char* fn, const char* what,
               bool allowNull, ObjPtr& out);
  detail::RefEntry* entry(jobject ref);
  void deleteRef(detail::ThreadState* ts, jobject ref, detail::RefKind kind, const char* fn);
  // Who pushes a frame: the call of a native, the call of a Java method body, or a native's
  // own PushLocalFrame.
  enum class FrameRole { NativeCall, JavaBody, LocalFrame };
  void pushFrame(detail::ThreadState* ts, jint capacity, FrameRole role);
  void popFrame(detail::ThreadState* ts);
  size_t localCount(detail::ThreadState* ts);

  // ---- model (model.cpp) ----
  detail::ClassInfo* defineLocked(const std::string& path, std::vector<MethodDecl> methods,
                                  const std::string& superPath);
  detail::ClassInfo* classLocked(const std::string& path);  // declared or array class
  detail::ClassInfo* superOf(const detail::ClassInfo* c);
  bool assignable(const detail::ClassInfo* from, const detail::ClassInfo* to);
  bool instanceOf(const detail::Object* o, const std::string& path);
  ObjPtr newObjectOf(detail::ClassInfo* c);
  ObjPtr newStringObj(std::u16string chars);
  ObjPtr newPrimArray(Kind k, jsize length);  // the caller checks the limits
  ObjPtr newObjArray(detail::ClassInfo* elementClass, jsize length);
  detail::MethodId* methodIdLocked(detail::ClassInfo* c, size_t index);
  // Declared method by name and signature in c or its superclasses.
  detail::MethodId* findMethodLocked(detail::ClassInfo* c, std::string_view name,
                                     std::string_view sig, bool wantStatic, bool inherit);
  bool validMethod(const void* id) const { return validMethodIds.count(id) != 0; }
  std::string classPathOf(const detail::Object* o) const;

  // ---- exceptions ----
  void throwLocked(detail::ThreadState* ts, const std::string& classPath,
                   const std::string& message);
  std::string exceptionMessage(const ObjPtr& t);

  // ---- violations ----
  void violation(std::string text);
  void violationf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // ---- held copies ----
  void* holdLocked(detail::ThreadState* ts, detail::HeldType type, const ObjPtr& target,
                   const void* data, size_t size, size_t extraZeros);
  // Finds and checks a copy; null (and a violation) when `p` was not handed out as `type`
  // for `target`. Reports an overrun of the guard.
  detail::Held* findHeldLocked(const void* p, detail::HeldType type, const detail::Object* target,
                               const char* fn);
  void freeHeldLocked(const void* p);

  // ---- calls ----
  // Runs a method (body, bound native or nothing) outside the lock; `lock` is held on entry
  // and re-locked on return. Returns the result with objects as pointers.
  // Allocates an object of c, records the constructor's arguments and runs its body like
  // invokeUnlocked. Null when the body threw.
  ObjPtr constructUnlocked(std::unique_lock<std::mutex>& lock, detail::ThreadState* ts,
                           detail::ClassInfo* c, detail::MethodId* ctor, std::vector<Slot> args);
  // Native calls: the frame the JVM pushes around one, and the checks when it returns.
  void beginNativeLocked(detail::ThreadState* ts);
  ObjPtr endNativeLocked(detail::ThreadState* ts, jobject result, const char* what);
  Slot invokeUnlocked(std::unique_lock<std::mutex>& lock, detail::ThreadState* ts,
                      detail::MethodId* m, const ObjPtr& self, detail::ClassInfo* cls,
                      std::vector<Slot> args);
};

namespace detail {
std::u16string utf8ToUtf16(std::string_view s);  // standard or modified UTF-8
std::string utf16ToUtf8(std::u16string_view s);
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list ap);
}  // namespace detail

}  // namespace jnihost

#endif
