// The testing part of the JNI host, which the tests, and the fixtures that need it, link
// beside the core (jnihost/host.h): a TestVm is a Vm that also serves the JNI functions only
// tests call, makes chosen JNI operations fail, holds a call on its way out, and counts and
// records what natives did. velonar-call links none of it.
#ifndef JNIHOST_TESTING_H
#define JNIHOST_TESTING_H

#include "jnihost/host.h"

#include <string>
#include <string_view>
#include <vector>

namespace jnihost {

// JNI operations a test can make fail on purpose, to reach a native's failure paths. A
// failing operation returns null (or a negative code) with the exception the JVM would
// raise pending (OutOfMemoryError for allocations, NoClassDefFoundError for FindClass,
// NoSuchMethodError for GetMethodID).
//
// StringCopy is no JNI failure but the native's own: a native copies a string with
// GetStringLength and GetStringRegion into memory of its own, which the virtual machine
// cannot refuse, and memory may run short there. After GetStringLength of a matching string,
// the allocation of the string's units and a terminator that the calling module makes next on
// that thread (its malloc, through its imports), before any other JNI call, fails with nothing
// raised; refusedCopies() counts it. A copy short enough to be held on the stack allocates
// nothing, and the refusal lapses at the next JNI call or when the native returns.
enum class Fault {
  FindClass,
  GetMethodID,
  NewString,
  NewObject,
  NewObjectArray,
  NewPrimitiveArray,
  GetStringChars,
  GetArrayElements,
  StringCopy,
};

// What RegisterNatives was asked to bind, in call order.
struct RegisterCall {
  std::string classPath;
  std::vector<JNINativeMethod> methods;  // names and signatures copied into the strings below
  std::vector<std::string> names;
  std::vector<std::string> signatures;
  jint result = 0;
};

class TestVm : public Vm {
 public:
  // Besides the core's JNI functions, its env serves what only tests call (the string
  // functions of modified UTF-8 and GetStringChars, weak references, local frames,
  // IsSameObject and GetObjectRefType, ThrowNew, static calls, int arrays, and the JavaVM's
  // GetEnv and DetachCurrentThread). Those are the test program's own: a call of one from any
  // other module (velonar.dll) is a violation, since velonar-call's core would refuse it.
  TestVm();

  JavaVM* javaVm();

  // ---- values and exceptions, made as the core's are ----
  jstring newStringUtf8(std::string_view text);  // ASCII/UTF-8 convenience
  void deleteGlobal(jobject o);
  void throwNew(const std::string& classPath, const std::string& message);

  // ---- fault injection (process-wide) ----
  // The next `count` operations of the kind fail; with `match`, only those whose class path
  // (FindClass, NewObject, NewObjectArray element class), method name (GetMethodID) or string
  // text in UTF-8 (GetStringChars, GetStringUTFChars, StringCopy) equals it.
  void failNext(Fault fault, int count = 1, const std::string& match = "");
  void clearFaults();
  // The copies Fault::StringCopy refused: a test passes only when the shortage was met.
  int refusedCopies();
  // The copies begun (GetStringLength of a matching string) that Fault::StringCopy was to
  // refuse: a native that stops before it copies an argument begins none.
  int armedCopies();
  // Primitive arrays of more bytes than this fail with OutOfMemoryError (default 512 MiB).
  void setMaxArrayBytes(size_t bytes);

  // ---- interleavings (off until asked) ----
  // The next call of the JNI function `jniFunction` ("NewGlobalRef"), on whichever thread,
  // does its work and then waits before it returns, outside the host's lock so that other
  // threads go on, until releaseHeldCall() or for `limitMs` at most (so that a test that goes
  // wrong cannot hang); the calls after it are not held. For a test that forces two threads'
  // calls of the library to interleave at one point.
  void holdNextCall(const std::string& jniFunction, DWORD limitMs = 30000);
  // True once the call is held, false when none was within `ms`.
  bool waitForHeldCall(DWORD ms);
  void releaseHeldCall();

  // ---- what natives did ----
  std::vector<RegisterCall> registerCalls();
  void clearRegisterCalls();
  // Address bound by RegisterNatives to a native method, or null.
  void* boundNative(const std::string& classPath, const std::string& name,
                    const std::string& signature);
  // JNI function calls made so far, by function name ("FindClass", "NewString", ...).
  int callCount(const std::string& jniFunction);
  // Live counts, to prove nothing is left behind.
  size_t localRefs();     // in this thread's frames
  size_t globalRefs();    // created through the env (not the host's own)
  size_t heldElements();  // array elements and string chars not released
};

}  // namespace jnihost

#endif
