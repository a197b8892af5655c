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

namespace {

// Grows a realloc'd array of `unit`-byte elements to hold `needed`; false when the memory
// cannot be had or the size would overflow.
bool reserve(void** p, size_t unit, size_t& capacity, size_t needed) {
  if (needed <= capacity) return true;
  size_t grown = capacity ? capacity * 2 : 64;
  if (grown < needed || grown < capacity) grown = needed;
  if (grown > SIZE_MAX / unit) return false;
  void* q = std::realloc(*p, grown * unit);
  if (!q) return false;
  *p = q;
  capacity = grown;
  return true;
}

}  // namespace

WideStringList::~WideStringList() {
  std::free(text_);
  std::free(starts_);
}

bool WideStringList::append(const wchar_t* text, size_t length) {
  if (length > SIZE_MAX / 2 - textUsed_) return false;
  if (!reserve(reinterpret_cast<void**>(&text_), sizeof(wchar_t), textCapacity_,
               textUsed_ + length + 1) ||
      !reserve(reinterpret_cast<void**>(&starts_), sizeof(size_t), startsCapacity_, count_ + 2))
    return false;
  if (length) std::memcpy(text_ + textUsed_, text, length * sizeof(wchar_t));
  text_[textUsed_ + length] = L'\0';
  starts_[count_] = textUsed_;
  textUsed_ += length + 1;
  starts_[++count_] = textUsed_;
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
  jobjectArray array = env->NewObjectArray(count, stringClass.get(), nullptr);
  if (!array) return nullptr;
  for (jsize i = 0; i < count; ++i) {
    if (list.length(i) > static_cast<size_t>(INT32_MAX)) {
      env->DeleteLocalRef(array);
      return nullptr;
    }
    LocalRef<jstring> item(env,
                           newJavaString(env, list.text(i), static_cast<jsize>(list.length(i))));
    if (!item) {
      env->DeleteLocalRef(array);
      return nullptr;
    }
    env->SetObjectArrayElement(array, i, item.get());
  }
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

HMODULE loadSystemLibrary(const wchar_t* name) {
  HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Systems without the search flags (Windows 7 before its 2011 loader update) refuse them
  // as an invalid parameter: there the library is named by its full system-directory path.
  if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  wchar_t path[MAX_PATH + 64];
  const UINT n = GetSystemDirectoryW(path, MAX_PATH);
  const size_t nameLength = wcslen(name);
  if (n == 0 || n >= MAX_PATH || n + 1 + nameLength >= MAX_PATH + 64) return nullptr;
  path[n] = L'\\';
  wmemcpy(path + n + 1, name, nameLength + 1);
  return LoadLibraryW(path);
}

}  // namespace velonar
