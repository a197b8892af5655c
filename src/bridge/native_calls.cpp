// NativeCalls, the public API's own natives, of the bridge's part: the failure record, the
// system's message texts and the system's bitness.
#include "bridge/bridge.h"
#include "bridge/failures.h"

#include <cwchar>

namespace velonar {
namespace {

// The code FormatMessageW is asked for: an HRESULT of the Win32 facility as the code it
// carries, since the system's texts are those of the codes.
DWORD messageCode(jint code) {
  const auto hr = static_cast<HRESULT>(code);
  return hr < 0 && HRESULT_FACILITY(hr) == FACILITY_WIN32 ? static_cast<DWORD>(HRESULT_CODE(hr))
                                                          : static_cast<DWORD>(code);
}

// The length of a message without its trailing blanks and line ends.
jsize trimmedLength(const wchar_t* text, DWORD units) {
  while (units > 0 && (text[units - 1] == L' ' || text[units - 1] == L'\t' ||
                       text[units - 1] == L'\r' || text[units - 1] == L'\n'))
    --units;
  return static_cast<jsize>(units);
}

}  // namespace
}  // namespace velonar

using namespace velonar;

extern "C" jint JNICALL VELONAR_JNI(NativeCalls, failureOf0)(JNIEnv* env, jclass,
                                                             jstring nativeName) {
  // The record is read, and forgotten, whatever the name turns out to be; a name is taken
  // whole, as the one of no native when it holds U+0000.
  StringCopy name;
  NativeId native{};
  const bool named = copyJavaName(env, nativeName, name) == NameCopy::Copied && name &&
                     nativeNamed(name.get(), native);
  const DWORD code = takeFailure(native);
  return named ? static_cast<jint>(code) : 0;
}

extern "C" jstring JNICALL VELONAR_JNI(NativeCalls, messageOf0)(JNIEnv* env, jclass, jint code) {
  forgetFailure();
  // In the user's language, else the system's (language 0); on one line, as the message
  // tables' own line breaks are only for their width.
  constexpr DWORD kFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
  LocalMemory<wchar_t*> text;
  OutParam made(text);
  const DWORD units =
      FormatMessageW(kFlags, nullptr, messageCode(code), 0,
                     reinterpret_cast<wchar_t*>(static_cast<wchar_t**>(made)), 0, nullptr);
  if (!made.adoptIf(units != 0)) return VELONAR_FAILED(lastError(), nullptr);
  jstring message = newJavaString(env, text.get(), trimmedLength(text.get(), units));
  return message ? message : VELONAR_FAILED(kVmRefused, nullptr);
}

extern "C" jboolean JNICALL VELONAR_JNI(NativeCalls, is64BitSystem0)(JNIEnv*, jclass) {
  forgetFailure();
#ifdef _WIN64
  return JNI_TRUE;  // a 64-bit process runs on 64-bit Windows only
#else
  BOOL underWow64 = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &underWow64))
    return VELONAR_FAILED(lastError(), JNI_FALSE);
  return underWow64 ? JNI_TRUE : JNI_FALSE;
#endif
}
