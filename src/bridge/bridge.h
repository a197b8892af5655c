// The helpers every native shares: Java strings in and out, String[] results, process
// privileges, diagnostic lines, and (optional.h) the libraries and optional Windows functions
// found at run time.
#ifndef VELONAR_BRIDGE_BRIDGE_H
#define VELONAR_BRIDGE_BRIDGE_H

#include <windows.h>
#include <jni.h>

#include "velonar/natives.h"  // generated: javac's prototypes, VELONAR_JNI, the package path
#include "bridge/diag.h"
#include "bridge/optional.h"
#include "bridge/owners.h"
#include "bridge/paths.h"
#include "bridge/programs.h"

namespace velonar {

// ---- Java strings in: which helper for which text ----------------------------------------
// A text that names or runs something (a key path or value name, a file or folder, an
// account or SID text, a right, a service, a pipe, a program or command line) is taken whole
// or not at all, by one of three that differ only in what they answer:
//   takeJavaName    true or false, for a native that only goes on or stops;
//   nameRefusal     0 or the Windows error that refuses the name, for a status-returning one;
//   copyJavaName    the NameCopy outcome itself, for a native that answers a refused copy and a
//                   text holding U+0000 differently.
// A data text (a value's data, a description, a title, a dialog text) is copied as it is by
// copyJavaString, and copyFailed then tells a copy that could not be made from a null string.
// In any case a refused copy may leave the virtual machine's exception pending: no further JNI
// call may follow it.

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

// How the copy of a Java string that names or runs something went.
enum class NameCopy {
  Copied,    // the whole text, or null for a null string
  Refused,   // the chars or the memory could not be had (see copyFailed)
  HoldsNul,  // the text holds U+0000: Windows would read a shorter name up to it
};

// The copy of a Java string that names or runs something: a key path or value name, a file
// or folder, an account or SID text, a right, a service, a pipe, a program or command line.
// Such a text is taken whole or not at all, before anything is touched: cut at a U+0000,
// "Software\\Vendor\u0000\\App" would name the vendor's whole key. Null stays null.
NameCopy copyJavaName(JNIEnv* env, jstring s, OwnedWideString& out);

// The Windows error code by which status-returning natives refuse a name: 8 for a refused
// copy (ERROR_NOT_ENOUGH_MEMORY), 123 for a text holding U+0000 (ERROR_INVALID_NAME).
constexpr jint nameErrorCode(NameCopy result) {
  return result == NameCopy::HoldsNul ? ERROR_INVALID_NAME : ERROR_NOT_ENOUGH_MEMORY;
}

// copyJavaName for natives that only go on or stop: false when the text holds U+0000 or its
// copy was refused (the VM's exception may then be pending, so no further JNI call may
// follow).
inline bool takeJavaName(JNIEnv* env, jstring s, OwnedWideString& out) {
  return copyJavaName(env, s, out) == NameCopy::Copied;
}

// copyJavaName for status-returning natives: 0 when the name was taken, else the code that
// refuses it (nameErrorCode).
inline jint nameRefusal(JNIEnv* env, jstring s, OwnedWideString& out) {
  const NameCopy result = copyJavaName(env, s, out);
  return result == NameCopy::Copied ? 0 : nameErrorCode(result);
}

// NewString of exactly `length` units; null (with the VM's exception pending) on failure.
jstring newJavaString(JNIEnv* env, const wchar_t* text, jsize length);
jstring newJavaString(JNIEnv* env, const wchar_t* text);  // length by wcslen

// The items of a String[] result, gathered as native text in the order found and made into
// Java strings only by newJavaStringArray, one at a time: a Java string per item found would
// hold a local reference each until the native returns, and a virtual machine promises 16.
// Never throws: an append that cannot grow the list returns false.
class WideStringList {
 public:
  // Appends `length` units of `text` (which may hold U+0000) as the next item.
  bool append(const wchar_t* text, size_t length);
  bool append(const wchar_t* text);  // up to its first U+0000
  size_t size() const { return starts_.size() ? starts_.size() - 1 : 0; }
  // Item i, terminated by U+0000 after its length units.
  const wchar_t* text(size_t i) const { return text_.get() + starts_[i]; }
  size_t length(size_t i) const { return starts_[i + 1] - starts_[i] - 1; }

 private:
  GrowableArray<wchar_t> text_;   // the items, each followed by U+0000
  GrowableArray<size_t> starts_;  // size() + 1 entries once anything was appended
};

// A String[] of the list's items in order, or null (with the virtual machine's exception
// pending) when the class, the array or one of its strings cannot be made. Each element's
// local reference is deleted once stored, so the call holds three at most.
jobjectArray newJavaStringArray(JNIEnv* env, const WideStringList& list);

// Enables or disables one privilege of the process token; true when it is now in that state.
bool enablePrivilege(const wchar_t* name, bool enable);

}  // namespace velonar

#endif
