// The helpers every native shares: Java strings in and out, String[] results, process
// privileges, diagnostic lines and run-time lookups of optional Windows functions.
#ifndef VELONAR_BRIDGE_BRIDGE_H
#define VELONAR_BRIDGE_BRIDGE_H

#include <windows.h>
#include <jni.h>

#include <memory>

#include "bridge/natives.h"
#include "bridge/owners.h"

namespace velonar {

// A NUL-terminated UTF-16 copy of a Java string, owned by the native that made it.
using OwnedWideString = std::unique_ptr<wchar_t[]>;

// Null for a null string (and when the chars or the copy cannot be had). The copy ends at
// the first U+0000 of the Java text; the rest of its n + 1 units are U+0000.
OwnedWideString copyJavaString(JNIEnv* env, jstring s);

// A non-null Java string whose copy could not be made: its chars were refused (the virtual
// machine's exception is then pending, so no further JNI call may follow) or memory ran
// short. A null string is no failure: natives that accept one give it its meaning.
inline bool copyFailed(jstring s, const wchar_t* copy) {
  return s && !copy;
}
inline bool copyFailed(jstring s, const OwnedWideString& copy) {
  return copyFailed(s, copy.get());
}

// NewString of exactly `length` units; null (with the VM's exception pending) on failure.
jstring newJavaString(JNIEnv* env, const wchar_t* text, jsize length);
jstring newJavaString(JNIEnv* env, const wchar_t* text);  // length by wcslen

// The items of a String[] result in the order found. Never throws: an append that cannot
// grow the list returns false.
class WideStringList {
 public:
  WideStringList() = default;
  WideStringList(const WideStringList&) = delete;
  WideStringList& operator=(const WideStringList&) = delete;
  ~WideStringList();

  // Appends a non-null reference; a null one is ignored (and reported as appended).
  bool append(jstring item);
  jsize size() const { return size_; }
  jstring operator[](jsize i) const { return items_[i]; }

 private:
  jstring* items_ = nullptr;
  jsize size_ = 0;
  jsize capacity_ = 0;
};

// A String[] of the list's items in order, or null when the class or array cannot be had.
jobjectArray newJavaStringArray(JNIEnv* env, const WideStringList& list);

// Enables or disables one privilege of the process token; true when it is now in that state.
bool enablePrivilege(const wchar_t* name, bool enable);

// One diagnostic line on standard output through msvcrt's printf (%d, %u, %p, and %S for a
// UTF-16 string), flushed so that it stays in order with the host's own output. Natives
// print only through this: C++ headers route printf to mingw's own implementation.
void diag(const char* format, ...);

// Address of an optional function, cast to its type; null when the module or function is
// missing.
template <class F>
F lookup(HMODULE module, const char* name) {
  return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

}  // namespace velonar

#endif
