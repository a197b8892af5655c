#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>

#include "bridge/bridge.h"

namespace velonar {

static_assert(sizeof(wchar_t) == sizeof(jchar), "Java text is UTF-16 units, as Windows text is");

namespace {

// The units of `s`, not null, copied once into the room `room(n)` gives for its n units, and a
// U+0000 after them; null when there is no room. GetStringRegion copies into memory of the
// library's own: the virtual machine allocates nothing and cannot refuse.
template <class Room>
wchar_t* copyUnits(JNIEnv* env, jstring s, Room room, jsize& n) {
  n = env->GetStringLength(s);
  wchar_t* into = n >= 0 ? room(static_cast<size_t>(n)) : nullptr;
  if (!into) return nullptr;
  env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(into));
  into[n] = L'\0';
  return into;
}

// Whether `s` (n units) holds U+0000, read in pieces on the stack, for a copy that found no
// memory.
bool holdsNul(JNIEnv* env, jstring s, jsize n) {
  constexpr jsize kPiece = 128;
  jchar piece[kPiece];
  for (jsize at = 0; at < n; at += kPiece) {
    const jsize units = n - at < kPiece ? n - at : kPiece;
    env->GetStringRegion(s, at, units, piece);
    for (jsize i = 0; i < units; ++i)
      if (piece[i] == 0) return true;
  }
  return false;
}

// The rest of the copy after its first U+0000 made U+0000, so that it ends there.
void endAtFirstNul(wchar_t* copy, jsize n) {
  const size_t kept = wcslen(copy);
  wmemset(copy + kept, L'\0', static_cast<size_t>(n) - kept);
}

// The room of a copy on the heap.
auto heapRoom(OwnedWideString& out) {
  return [&out](size_t units) {
    out.reset(units < PTRDIFF_MAX / sizeof(wchar_t) ? new (std::nothrow) wchar_t[units + 1]
                                                    : nullptr);
    return out.get();
  };
}

// The copy of a name, or why there is none. One refused for the U+0000 it holds is wiped
// before its memory goes, since it may be a secret's (a password taken whole); one whose
// memory could not be had is still refused first for what it holds.
template <class Room>
NameCopy copyName(JNIEnv* env, jstring s, Room room) {
  jsize n = 0;
  wchar_t* copy = copyUnits(env, s, room, n);
  if (!copy) return n > 0 && holdsNul(env, s, n) ? NameCopy::HoldsNul : NameCopy::Refused;
  if (wcslen(copy) == static_cast<size_t>(n)) return NameCopy::Copied;
  SecureZeroMemory(copy, static_cast<size_t>(n) * sizeof(wchar_t));
  return NameCopy::HoldsNul;
}

// No array, with the code of why in GetLastError().
jobjectArray refusedAs(DWORD code) {
  SetLastError(code);
  return nullptr;
}

}  // namespace

void copyJavaString(JNIEnv* env, jstring s, StringCopy& out) {
  out.reset();
  if (!s) return;
  jsize n = 0;
  if (wchar_t* copy = copyUnits(
          env, s, [&out](size_t units) { return out.room(units + 1); }, n))
    endAtFirstNul(copy, n);
}

OwnedWideString copyJavaString(JNIEnv* env, jstring s) {
  OwnedWideString out;
  if (!s) return out;
  jsize n = 0;
  if (wchar_t* copy = copyUnits(env, s, heapRoom(out), n)) endAtFirstNul(copy, n);
  return out;
}

jstring newJavaString(JNIEnv* env, const wchar_t* text, jsize length) {
  jstring s = env->NewString(reinterpret_cast<const jchar*>(text), length);
  if (!s) SetLastError(kVmRefused);
  return s;
}

jstring newJavaString(JNIEnv* env, const wchar_t* text) {
  return newJavaString(env, text, static_cast<jsize>(wcslen(text)));
}

NameCopy copyJavaName(JNIEnv* env, jstring s, StringCopy& out) {
  out.reset();
  if (!s) return NameCopy::Copied;
  const NameCopy result = copyName(env, s, [&out](size_t units) { return out.room(units + 1); });
  if (result != NameCopy::Copied) out.reset();
  return result;
}

NameCopy copyJavaName(JNIEnv* env, jstring s, OwnedWideString& out) {
  out.reset();
  if (!s) return NameCopy::Copied;
  const NameCopy result = copyName(env, s, heapRoom(out));
  if (result != NameCopy::Copied) out.reset();
  return result;
}

jint takeJavaText(JNIEnv* env, const JavaText& text, StringCopy& copy, SecretWideString& secret) {
  switch (text.kind) {
    case TextKind::Name:
      return nameRefusal(env, text.text, copy);
    case TextKind::Text:
      copyJavaString(env, text.text, copy);
      return copyFailed(text.text, copy) ? ERROR_NOT_ENOUGH_MEMORY : 0;
    case TextKind::Secret:
      // On the heap, so that its one copy is wiped before its memory goes.
      secret.put() = copyJavaString(env, text.text);
      return copyFailed(text.text, secret.get()) ? ERROR_NOT_ENOUGH_MEMORY : 0;
  }
  return ERROR_INVALID_PARAMETER;
}

bool WideStringList::append(const wchar_t* text, size_t length) {
  // Room in both arrays first, so that a failed append leaves the list as it was.
  if (length > SIZE_MAX / 2 - text_.size() || !text_.reserve(text_.size() + length + 1) ||
      !starts_.reserve(size() + 2))
    return false;
  // The leading 0 makes each item's end the next one's start: "ab" then "c" gives 0, 3, 5, so
  // length(0) is 3 - 0 - 1 = 2.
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
  // What a Java array or string cannot hold is refused as memory that cannot be had.
  if (list.size() > static_cast<size_t>(INT32_MAX)) return refusedAs(ERROR_NOT_ENOUGH_MEMORY);
  const auto count = static_cast<jsize>(list.size());
  const jclass stringClass = keptClass(env, KeptClass::String);
  if (!stringClass) return refusedAs(kVmRefused);
  LocalRef<jobjectArray> array(env, env->NewObjectArray(count, stringClass, nullptr));
  if (!array) return refusedAs(kVmRefused);
  for (jsize i = 0; i < count; ++i) {
    if (list.length(i) > static_cast<size_t>(INT32_MAX)) return refusedAs(ERROR_NOT_ENOUGH_MEMORY);
    LocalRef<jstring> item(env,
                           newJavaString(env, list.text(i), static_cast<jsize>(list.length(i))));
    if (!item) return nullptr;
    env->SetObjectArrayElement(array.get(), i, item.get());
  }
  return array.release();
}

bool enablePrivilege(const wchar_t* name, bool enable) {
  Handle token;
  OutParam opened(token);
  if (!opened.adoptIf(
          OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, opened)))
    return false;
  TOKEN_PRIVILEGES privileges{};
  if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) return false;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
  return GetLastError() == ERROR_SUCCESS;
}

}  // namespace velonar
