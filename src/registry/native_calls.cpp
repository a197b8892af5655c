// NativeCalls, the public API's own natives, of the registry's part: a value's type, and
// REG_QWORD values, which Registry.getValue0 and setValue0 do not take.
#include <cstdint>

#include "bridge/bridge.h"
#include "bridge/failures.h"
#include "registry/registry.h"

namespace velonar {
namespace {

// A value's name and its key, the name taken first, as Registry's natives take them: a name
// refused opens or creates no key. 0, or the code of why either cannot be had.
DWORD openValue(JNIEnv* env, jint root, jstring path, jstring valueName, jint view, KeyMode mode,
                RegKey& key, StringCopy& name) {
  if (const jint refused = nameRefusal(env, valueName, name)) return static_cast<DWORD>(refused);
  key = openRegistryKey(env, root, path, view, mode);
  return key ? 0 : GetLastError();
}

}  // namespace
}  // namespace velonar

using namespace velonar;

extern "C" jint JNICALL VELONAR_JNI(NativeCalls, valueType0)(JNIEnv* env, jclass, jint root,
                                                             jstring path, jstring valueName,
                                                             jint view) {
  forgetFailure();
  RegKey key;
  StringCopy name;
  if (const DWORD failed = openValue(env, root, path, valueName, view, KeyMode::Read, key, name))
    return VELONAR_FAILED(failed, -1);
  DWORD type = REG_NONE;
  const LONG rc = RegQueryValueExW(key.get(), name.get(), nullptr, &type, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return VELONAR_FAILED(rc, -1);
  return static_cast<jint>(type);
}

extern "C" jlong JNICALL VELONAR_JNI(NativeCalls, getQword0)(JNIEnv* env, jclass, jint root,
                                                             jstring path, jstring valueName,
                                                             jint view) {
  forgetFailure();
  RegKey key;
  StringCopy name;
  if (const DWORD failed = openValue(env, root, path, valueName, view, KeyMode::Read, key, name))
    return VELONAR_FAILED(failed, 0);
  // Read into 8 bytes: a longer value of any type is no REG_QWORD of 8 bytes either.
  DWORD type = REG_NONE;
  uint64_t number = 0;
  DWORD size = sizeof number;
  const LONG rc = RegQueryValueExW(key.get(), name.get(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(&number), &size);
  if (rc == ERROR_MORE_DATA) return VELONAR_FAILED(ERROR_INVALID_DATA, 0);
  if (rc != ERROR_SUCCESS) return VELONAR_FAILED(rc, 0);
  if (type != REG_QWORD || size != sizeof number) return VELONAR_FAILED(ERROR_INVALID_DATA, 0);
  return static_cast<jlong>(number);
}

extern "C" jboolean JNICALL VELONAR_JNI(NativeCalls, setQword0)(JNIEnv* env, jclass, jint root,
                                                                jstring path, jstring valueName,
                                                                jlong value, jint view) {
  forgetFailure();
  RegKey key;
  StringCopy name;
  if (const DWORD failed = openValue(env, root, path, valueName, view, KeyMode::Create, key, name))
    return VELONAR_FAILED(failed, JNI_FALSE);
  const auto number = static_cast<uint64_t>(value);
  const LONG rc = RegSetValueExW(key.get(), name.get(), 0, REG_QWORD,
                                 reinterpret_cast<const BYTE*>(&number), sizeof number);
  if (rc != ERROR_SUCCESS) return VELONAR_FAILED(rc, JNI_FALSE);
  return JNI_TRUE;
}
