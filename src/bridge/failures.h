// The failure record: on each thread, the Windows code with which a native of the library
// last failed, and which native it was, for NativeCalls.failureOf0. The record is the
// library's own (thread local storage slots it allocates), so the virtual machine cannot
// overwrite it between the native and the query as it may overwrite GetLastError().
//
// Every failure path of a native records its code as it returns its failure value; a native
// that succeeds records nothing, so the cost of a call that succeeds does not change:
//
//   if (!key) return VELONAR_FAILED(lastError(), JNI_FALSE);
//   return VELONAR_FAILED(ERROR_INVALID_PARAMETER, nullptr);
//
// The macros name the native they stand in by its C name (__func__), found among the list's
// rows when the native compiles: one used outside a native's own body does not compile.
#ifndef VELONAR_BRIDGE_FAILURES_H
#define VELONAR_BRIDGE_FAILURES_H

#include <windows.h>

#include <cstddef>

#include "velonar/natives.h"  // generated: VELONAR_JNI_NAME

namespace velonar {

// Every native by its row in natives.inc: the interface's, then the API's.
enum class NativeId : unsigned char {
#define VELONAR_NATIVE(cls, method, signature, registered, kinds, result) cls##_##method,
#define VELONAR_API_NATIVE(cls, method, signature, kinds, result) cls##_##method,
#include "bridge/natives.inc"
#undef VELONAR_NATIVE
};

// The codes the library records where a failure has no Windows code of its own, beside those
// of copyJavaName's refusals (nameErrorCode: 123 and 8).
constexpr DWORD kVmRefused = ERROR_OUTOFMEMORY;              // 14: the virtual machine refused, its
                                                             // exception pending
constexpr DWORD kRefusedArgument = ERROR_INVALID_PARAMETER;  // 87: an argument refused here
constexpr DWORD kNoSuchFunction = ERROR_PROC_NOT_FOUND;      // 127: the system lacks it

// The code a failed Windows function left, for a failure path's record.
inline DWORD lastError() {
  return GetLastError();
}

// The Windows code an HRESULT carries: its low word for one of the Win32 facility, else the
// HRESULT itself.
constexpr DWORD codeOfHresult(HRESULT hr) {
  return HRESULT_FACILITY(hr) == FACILITY_WIN32 ? static_cast<DWORD>(HRESULT_CODE(hr))
                                                : static_cast<DWORD>(hr);
}

// The Windows code of a failed NTSTATUS (RtlNtStatusToDosError), or the status itself where
// the function is missing.
DWORD ntStatusCode(LONG status);

namespace failure_list {

// The natives' C names, for the compiler alone: nativeOfFunction is evaluated while a native
// compiles, and nothing of it reaches the library.
consteval bool sameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
void notTheBodyOfANativeOfTheList();  // not defined: named by a compile error

consteval NativeId nativeOfFunction(const char* function) {
  constexpr const char* kNames[] = {
#define VELONAR_NATIVE(cls, method, signature, registered, kinds, result) \
  VELONAR_JNI_NAME(cls, method),
#define VELONAR_API_NATIVE(cls, method, signature, kinds, result) VELONAR_JNI_NAME(cls, method),
#include "bridge/natives.inc"
#undef VELONAR_NATIVE
  };
  for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
    if (sameText(kNames[i], function)) return static_cast<NativeId>(i);
  notTheBodyOfANativeOfTheList();
  return NativeId{};
}

}  // namespace failure_list

// Records on the calling thread that `native` failed with `code`, replacing what was recorded;
// a code of 0 (a Windows function that failed without saying why) is recorded as 1359,
// ERROR_INTERNAL_ERROR, since 0 reads as no failure. Out of line: only failure paths reach it.
// Keeps GetLastError().
void recordFailure(NativeId native, DWORD code);

// Forgets the calling thread's record (the natives of NativeCalls do so when they start).
void forgetFailure();

// The code recorded on the calling thread when it is a failure of `native`, else 0; forgets
// the record, whoever it named.
DWORD takeFailure(NativeId native);

// The native a Java name names: its class's simple name, a dot and its method
// ("Registry.getValue0", "NativeCalls.failureOf0"); false for none.
bool nativeNamed(const wchar_t* name, NativeId& native);
// The interface's part of it, by the registration table's names (registration.cpp).
bool interfaceNativeNamed(const wchar_t* name, size_t& row);

// Whether the UTF-16 text at `at` begins with the ASCII `text`; moves `at` past it when it
// does.
inline bool skipAscii(const wchar_t*& at, const char* text) {
  const wchar_t* p = at;
  for (; *text; ++text, ++p)
    if (*p != static_cast<unsigned char>(*text)) return false;
  at = p;
  return true;
}

// Each native's result type, by its row: what its failure value is given back as.
template <class R, class... A>
R resultOf(R(JNICALL*)(A...));
template <NativeId>
struct NativeResult;
#define VELONAR_NATIVE(cls, method, signature, registered, kinds, result) \
  template <>                                                             \
  struct NativeResult<NativeId::cls##_##method> {                         \
    using type = decltype(resultOf(&VELONAR_JNI(cls, method)));           \
  };
#define VELONAR_API_NATIVE(cls, method, signature, kinds, result) \
  VELONAR_NATIVE(cls, method, signature, 0, kinds, result)
#include "bridge/natives.inc"
#undef VELONAR_NATIVE

// For the macros: records the code, and gives back the failure value as the native's result.
template <NativeId kNative, class Code>
inline void recordCode(Code code) {
  recordFailure(kNative, static_cast<DWORD>(code));
}
template <NativeId kNative, class Code, class T>
inline typename NativeResult<kNative>::type failedWith(Code code, T result) {
  recordFailure(kNative, static_cast<DWORD>(code));
  return static_cast<typename NativeResult<kNative>::type>(result);
}

}  // namespace velonar

// The native whose body this stands in.
#define VELONAR_THIS_NATIVE (::velonar::failure_list::nativeOfFunction(__func__))
// In a native's body: `result`, its failure value, with `code` recorded for the native.
#define VELONAR_FAILED(code, result) (::velonar::failedWith<VELONAR_THIS_NATIVE>(code, result))
// In a native's body: records `code` for the native (a void native's failure, or a result
// computed apart).
#define VELONAR_RECORD(code) (::velonar::recordCode<VELONAR_THIS_NATIVE>(code))

#endif
