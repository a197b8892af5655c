// The helpers every native shares: Java strings in and out, String[] results, process
// privileges, diagnostic lines, and (optional.h) the libraries and optional Windows functions
// found at run time.
#ifndef VELONAR_BRIDGE_BRIDGE_H
#define VELONAR_BRIDGE_BRIDGE_H

#include <windows.h>
#include <jni.h>

#include "velonar/natives.h"  // generated: javac's prototypes, VELONAR_JNI, the package path
#include "bridge/diag.h"
#include "bridge/failures.h"
#include "bridge/key_paths.h"
#include "bridge/optional.h"
#include "bridge/owners.h"
#include "bridge/paths.h"
#include "bridge/programs.h"

namespace velonar {

// ---- Java strings in: which helper for which text ----------------------------------------
// A Java string is copied once, with GetStringLength and GetStringRegion, into the library's
// own memory: a StringCopy (in place when short), or an OwnedWideString on the heap for a copy
// that must outlive its scope or be wiped (a secret's). The virtual machine allocates nothing
// for it and cannot refuse it; a copy whose memory cannot be had is refused with nothing
// pending, and the native returns its failure value.
//
// A text that names or runs something (a key path or value name, a file or folder, an
// account or SID text, a right, a service, a pipe, a program or command line) is taken whole
// or not at all, by one of three that differ only in what they answer:
//   takeJavaName    true or false, for a native that only goes on or stops;
//   nameRefusal     0 or the Windows error that refuses the name, for a status-returning one;
//   copyJavaName    the NameCopy outcome itself, for a native that answers a refused copy and a
//                   text holding U+0000 differently.
// A data text (a value's data, a description, a title, a dialog text) is copied as it is by
// copyJavaString, and copyFailed then tells a copy that could not be made from a null string.
// A native of several texts takes them all in one step with JavaTexts (below).

// The copy of a Java string as it is: null for a null string (and when the copy cannot be
// made). The copy ends at the first U+0000 of the Java text; the rest of its n + 1 units are
// U+0000.
void copyJavaString(JNIEnv* env, jstring s, StringCopy& out);
OwnedWideString copyJavaString(JNIEnv* env, jstring s);

// A non-null Java string whose copy could not be made: memory ran short. A null string is no
// failure: natives that accept one give it its meaning.
inline bool copyFailed(jstring s, const wchar_t* copy) {
  return s && !copy;
}
inline bool copyFailed(jstring s, const OwnedWideString& copy) {
  return copyFailed(s, copy.get());
}
inline bool copyFailed(jstring s, const StringCopy& copy) {
  return copyFailed(s, copy.get());
}

// How the copy of a Java string that names or runs something went.
enum class NameCopy {
  Copied,    // the whole text, or null for a null string
  Refused,   // the memory for the copy could not be had (see copyFailed)
  HoldsNul,  // the text holds U+0000: Windows would read a shorter name up to it
};

// The copy of a Java string that names or runs something: a key path or value name, a file
// or folder, an account or SID text, a right, a service, a pipe, a program or command line.
// Such a text is taken whole or not at all, before anything is touched: cut at a U+0000,
// "Software\\Vendor\u0000\\App" would name the vendor's whole key. Null stays null. A text
// holding U+0000 is that, whether or not there was memory for its copy.
// GetLastError() stays as it was: a refusal touches nothing, and a native that records it
// names its code (nameRefusal, nameErrorCode).
NameCopy copyJavaName(JNIEnv* env, jstring s, StringCopy& out);
NameCopy copyJavaName(JNIEnv* env, jstring s, OwnedWideString& out);

// The Windows error code by which status-returning natives refuse a name: 8 for a refused
// copy (ERROR_NOT_ENOUGH_MEMORY), 123 for a text holding U+0000 (ERROR_INVALID_NAME).
constexpr jint nameErrorCode(NameCopy result) {
  return result == NameCopy::HoldsNul ? ERROR_INVALID_NAME : ERROR_NOT_ENOUGH_MEMORY;
}

// copyJavaName for natives that only go on or stop: false when the text holds U+0000 or its
// copy was refused.
template <class Copy>
bool takeJavaName(JNIEnv* env, jstring s, Copy& out) {
  return copyJavaName(env, s, out) == NameCopy::Copied;
}

// copyJavaName for status-returning natives: 0 when the name was taken, else the code that
// refuses it (nameErrorCode).
template <class Copy>
jint nameRefusal(JNIEnv* env, jstring s, Copy& out) {
  const NameCopy result = copyJavaName(env, s, out);
  return result == NameCopy::Copied ? 0 : nameErrorCode(result);
}

// ---- every text of a native, taken at once ------------------------------------------------
// A native that takes several texts takes them all in one step before it touches anything,
// each by its kind (the row's in natives.inc): a name whole or not at all (copyJavaName), a
// text as it is (copyJavaString), a secret on the heap, wiped when the texts go.
enum class TextKind { Name, Text, Secret };

struct JavaText {
  jstring text;
  TextKind kind;
};

// One text by its kind into `copy`, or a secret into `secret`: 0, or the Windows code that
// refuses it (nameErrorCode for a name; 8, ERROR_NOT_ENOUGH_MEMORY, for a text or secret
// whose copy could not be had). A null string is null.
jint takeJavaText(JNIEnv* env, const JavaText& text, StringCopy& copy, SecretWideString& secret);

// The texts, taken in order: take() stops at the first refusal and gives its code (0 when
// all were taken); text(i) is the copy of the i-th, null for a null string. The copies live
// as long as the JavaTexts.
template <size_t N>
class JavaTexts {
 public:
  jint take(JNIEnv* env, const JavaText (&texts)[N]) {
    for (size_t i = 0; i < N; ++i)
      if (const jint refused = takeJavaText(env, texts[i], copies_[i], secrets_[i])) return refused;
    return 0;
  }
  wchar_t* text(size_t i) const { return secrets_[i] ? secrets_[i].get() : copies_[i].get(); }

 private:
  StringCopy copies_[N];
  SecretWideString secrets_[N];
};

// ---- classes -----------------------------------------------------------------------------

// The bootstrap classes that natives construct or test against on every call.
enum class KeptClass : int { String, Integer, StringArray, ByteArray, Method };
constexpr int kKeptClassCount = 5;

// The class, as a global reference kept for the life of the caller's virtual machine (never
// deleted by the caller): looked up by the first call of each virtual machine that needs it,
// and again after a lookup that failed. Null when it cannot be had, with the virtual
// machine's exception pending when FindClass failed.
jclass keptClass(JNIEnv* env, KeptClass which);

// NewString of exactly `length` units; null (with the VM's exception pending, and kVmRefused
// in GetLastError()) on failure.
jstring newJavaString(JNIEnv* env, const wchar_t* text, jsize length);
jstring newJavaString(JNIEnv* env, const wchar_t* text);  // length by wcslen

inline jstring noPathString(DWORD code) {
  SetLastError(code);
  return nullptr;
}

// The path that a Windows function writes, as a Java string; null when it fails or the path
// does not fit the longest. `write(into, units)` answers as GetSystemDirectoryW does: the
// units written without the terminator, or the units needed when there is no room, or 0 on
// failure. A path up to MAX_PATH is written on the stack; room for the longest is had only
// for a function that asks for more, and is never zeroed, since the function fills it.
// Null leaves the code in GetLastError(): the function's own, 8 for the room, 206
// (ERROR_FILENAME_EXCED_RANGE) for a path longer than the longest, 14 for the string.
template <class Write>
jstring newJavaPathString(JNIEnv* env, Write write) {
  wchar_t shortPath[MAX_PATH + 1];
  UINT units = write(shortPath, static_cast<UINT>(MAX_PATH + 1));
  if (units == 0) return nullptr;
  if (units <= MAX_PATH) return newJavaString(env, shortPath, static_cast<jsize>(units));
  Buffer<wchar_t> longPath = Buffer<wchar_t>::uninitialised(kPathUnits);
  if (!longPath) return noPathString(ERROR_NOT_ENOUGH_MEMORY);
  units = write(longPath.get(), static_cast<UINT>(kPathUnits - 1));
  if (units == 0) return nullptr;
  if (units >= kPathUnits - 1) return noPathString(ERROR_FILENAME_EXCED_RANGE);
  return newJavaString(env, longPath.get(), static_cast<jsize>(units));
}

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
// pending, and kVmRefused in GetLastError(); 8 for a list no Java array holds) when the
// class, the array or one of its strings cannot be made. Each element's
// local reference is deleted once stored, so the call holds three at most.
jobjectArray newJavaStringArray(JNIEnv* env, const WideStringList& list);

// Enables or disables one privilege of the process token; true when it is now in that state.
bool enablePrivilege(const wchar_t* name, bool enable);

}  // namespace velonar

#endif
