#include <cstdlib>
#include <cwchar>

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

WideStringList::~WideStringList() {
  std::free(items_);
}

bool WideStringList::append(jstring item) {
  if (!item) return true;
  if (size_ == capacity_) {
    const jsize grown = capacity_ ? capacity_ * 2 : 16;
    void* p = std::realloc(items_, static_cast<size_t>(grown) * sizeof(jstring));
    if (!p) return false;
    items_ = static_cast<jstring*>(p);
    capacity_ = grown;
  }
  items_[size_++] = item;
  return true;
}

jobjectArray newJavaStringArray(JNIEnv* env, const WideStringList& list) {
  jclass stringClass = env->FindClass("java/lang/String");
  if (!stringClass) return nullptr;
  jobjectArray array = env->NewObjectArray(list.size(), stringClass, nullptr);
  if (!array) return nullptr;
  for (jsize i = 0; i < list.size(); ++i) env->SetObjectArrayElement(array, i, list[i]);
  return array;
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
