#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>

#include "bridge/bridge.h"

namespace velonar {

OwnedWideString copyJavaString(JNIEnv* env, jstring s) {
  if (!s) return nullptr;
  JavaStringChars chars(env, s);
  if (!chars) return nullptr;
  const jsize n = chars.length();
  OwnedWideString copy(new (std::nothrow) wchar_t[static_cast<size_t>(n) + 1]);
  if (!copy) return nullptr;
  jsize i = 0;
  for (; i < n && chars.get()[i] != 0; ++i) copy[i] = static_cast<wchar_t>(chars.get()[i]);
  for (; i <= n; ++i) copy[i] = L'\0';
  return copy;
}

jstring newJavaString(JNIEnv* env, const wchar_t* text, jsize length) {
  return env->NewString(reinterpret_cast<const jchar*>(text), length);
}

jstring newJavaString(JNIEnv* env, const wchar_t* text) {
  return newJavaString(env, text, static_cast<jsize>(wcslen(text)));
}

NameCopy copyJavaName(JNIEnv* env, jstring s, OwnedWideString& out) {
  out.reset();
  if (!s) return NameCopy::Copied;
  JavaStringChars chars(env, s);
  if (!chars) return NameCopy::Refused;
  const jsize n = chars.length();
  for (jsize i = 0; i < n; ++i)
    if (chars.get()[i] == 0) return NameCopy::HoldsNul;
  OwnedWideString copy(new (std::nothrow) wchar_t[static_cast<size_t>(n) + 1]);
  if (!copy) return NameCopy::Refused;
  for (jsize i = 0; i < n; ++i) copy[i] = static_cast<wchar_t>(chars.get()[i]);
  copy[n] = L'\0';
  out = std::move(copy);
  return NameCopy::Copied;
}

bool WideStringList::append(const wchar_t* text, size_t length) {
  // Room in both arrays first, so that a failed append leaves the list as it was.
  if (length > SIZE_MAX / 2 - text_.size() || !text_.reserve(text_.size() + length + 1) ||
      !starts_.reserve(size() + 2))
    return false;
  if (starts_.size() == 0) starts_.append(0);
  text_.append(text, length);
  text_.append(L'\0');
  starts_.append(text_.size());
  return true;
}

bool WideStringList::append(const wchar_t* text) {
  return append(text, wcslen(text));
}

jobjectArray newJavaStringArray(JNIEnv* env, const WideStringList& list) {
  if (list.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  const auto count = static_cast<jsize>(list.size());
  LocalRef<jclass> stringClass(env, env->FindClass("java/lang/String"));
  if (!stringClass) return nullptr;
  LocalRef<jobjectArray> array(env, env->NewObjectArray(count, stringClass.get(), nullptr));
  if (!array) return nullptr;
  for (jsize i = 0; i < count; ++i) {
    if (list.length(i) > static_cast<size_t>(INT32_MAX)) return nullptr;
    LocalRef<jstring> item(env,
                           newJavaString(env, list.text(i), static_cast<jsize>(list.length(i))));
    if (!item) return nullptr;
    env->SetObjectArrayElement(array.get(), i, item.get());
  }
  return array.release();
}

bool enablePrivilege(const wchar_t* name, bool enable) {
  Handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put()))
    return false;
  TOKEN_PRIVILEGES privileges{};
  if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) return false;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
  return GetLastError() == ERROR_SUCCESS;
}

}  // namespace velonar
