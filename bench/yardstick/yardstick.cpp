// yardstick.dll: the benchmarks' fair yardstick. Each native here does the work a correct
// native of the library must do for the case a benchmark times, and nothing more: it takes
// its strings (GetStringLength and GetStringRegion into a buffer of its own, on the stack when
// short, checked for U+0000), makes the Windows calls the interface fixes (the lookups it
// makes again on every call included), and builds its result. Called through the same JNI
// host and the same virtual machine as velonar.dll, the difference between the two is the
// library's own cost. Bench-only: never shipped, never tested against the interface beyond the
// cases timed (getValue0 reads REG_SZ and REG_DWORD only).
//
// Its Java class is Yardstick (bench/yardstick/Yardstick.java); the exports carry the plain JNI
// names on both bitnesses (linked with --kill-at), which the JNI host looks up and which Avian
// finds first.
#include <windows.h>
#include <jni.h>
#include <sddl.h>
#include <winver.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>

#define YARDSTICK(method) Java_com_vandrelix_runtime_installer_platform_win32_Yardstick_##method

namespace {

static_assert(sizeof(wchar_t) == sizeof(jchar));

// A Java string's units and a U+0000, on the stack when short.
class Text {
 public:
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { std::free(heap_); }

  // False when the text holds U+0000 or memory is short; a null string is taken as null.
  bool take(JNIEnv* env, jstring s) {
    if (!s) return true;
    const jsize n = env->GetStringLength(s);
    wchar_t* into = static_cast<size_t>(n) < kUnits
                        ? units_
                        : (heap_ = static_cast<wchar_t*>(
                               std::malloc((static_cast<size_t>(n) + 1) * sizeof(wchar_t))));
    if (!into) return false;
    env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(into));
    into[n] = L'\0';
    if (wcslen(into) != static_cast<size_t>(n)) return false;
    text_ = into;
    return true;
  }
  const wchar_t* get() const { return text_; }

 private:
  static constexpr size_t kUnits = 256;
  wchar_t units_[kUnits];
  wchar_t* heap_ = nullptr;
  const wchar_t* text_ = nullptr;
};

// A block on the stack when the work is small, else on the heap.
template <size_t kBytes>
class Block {
 public:
  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { std::free(heap_); }
  // Room for `bytes`; null when memory is short.
  BYTE* room(size_t bytes) {
    if (bytes <= kBytes) return stack_;
    std::free(heap_);
    heap_ = static_cast<BYTE*>(std::malloc(bytes));
    return heap_;
  }

 private:
  alignas(8) BYTE stack_[kBytes];
  BYTE* heap_ = nullptr;
};

HKEY rootKey(jint root) {
  switch (root) {
    case 1:
      return HKEY_CLASSES_ROOT;
    case 2:
      return HKEY_CURRENT_USER;
    case 3:
      return HKEY_LOCAL_MACHINE;
    case 4:
      return HKEY_USERS;
    case 5:
      return HKEY_CURRENT_CONFIG;
    default:
      return nullptr;
  }
}

// The key named by root, path and view, opened for reading; null when it cannot be.
HKEY openKey(JNIEnv* env, jint root, jstring path, jint view) {
  const HKEY base = rootKey(root);
  Text name;
  if (!base || !name.take(env, path)) return nullptr;
  HKEY key = nullptr;
  if (RegOpenKeyExW(base, name.get() ? name.get() : L"", 0, KEY_READ | static_cast<REGSAM>(view),
                    &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

jstring javaString(JNIEnv* env, const wchar_t* text, size_t units) {
  return env->NewString(reinterpret_cast<const jchar*>(text), static_cast<jsize>(units));
}

// The names of a key, gathered as text and made into a String[] one at a time.
class Names {
 public:
  Names() = default;
  Names(const Names&) = delete;
  Names& operator=(const Names&) = delete;
  ~Names() {
    std::free(text_);
    std::free(ends_);
  }
  bool add(const wchar_t* name, size_t units) {
    if (!grow(reinterpret_cast<void*&>(text_), textCapacity_, used_ + units, sizeof(wchar_t)) ||
        !grow(reinterpret_cast<void*&>(ends_), endsCapacity_, count_ + 1, sizeof(size_t)))
      return false;
    std::memcpy(text_ + used_, name, units * sizeof(wchar_t));
    used_ += units;
    ends_[count_++] = used_;
    return true;
  }
  jobjectArray array(JNIEnv* env) const {
    jclass stringClass = env->FindClass("java/lang/String");
    if (!stringClass) return nullptr;
    jobjectArray result = env->NewObjectArray(static_cast<jsize>(count_), stringClass, nullptr);
    env->DeleteLocalRef(stringClass);
    for (size_t i = 0, start = 0; result && i < count_; start = ends_[i++]) {
      jstring item = javaString(env, text_ + start, ends_[i] - start);
      if (!item) return nullptr;
      env->SetObjectArrayElement(result, static_cast<jsize>(i), item);
      env->DeleteLocalRef(item);
    }
    return result;
  }

 private:
  static bool grow(void*& items, size_t& capacity, size_t needed, size_t size) {
    if (needed <= capacity) return true;
    const size_t grown = needed > capacity * 2 ? needed + 64 : capacity * 2;
    void* p = std::realloc(items, grown * size);
    if (!p) return false;
    items = p;
    capacity = grown;
    return true;
  }
  wchar_t* text_ = nullptr;
  size_t* ends_ = nullptr;
  size_t used_ = 0, textCapacity_ = 0, count_ = 0, endsCapacity_ = 0;
};

// The key's names, each read by `next(index, buffer, &units)` into a buffer that grows to
// the size a longer name needs.
template <class Next>
jobjectArray listNames(JNIEnv* env, HKEY key, DWORD largest, Next next) {
  Names names;
  wchar_t stack[256];
  wchar_t* buffer = stack;
  wchar_t* heap = nullptr;
  DWORD units = 256;
  for (DWORD i = 0;; ++i) {
    DWORD count = units;
    LONG rc = next(key, i, buffer, &count);
    if (rc == ERROR_MORE_DATA && units < largest) {
      heap = static_cast<wchar_t*>(std::malloc(largest * sizeof(wchar_t)));
      if (!heap) break;
      buffer = heap;
      units = largest;
      count = units;
      rc = next(key, i, buffer, &count);
    }
    if (rc != ERROR_SUCCESS || !names.add(buffer, count)) break;
  }
  std::free(heap);
  RegCloseKey(key);
  return names.array(env);
}

bool readVersion(const wchar_t* path, VS_FIXEDFILEINFO& record) {
  if (!path) return false;
  DWORD unused = 0;
  const auto size = static_cast<LONG>(GetFileVersionInfoSizeW(path, &unused));
  if (size <= 0) return false;
  Block<4096> block;
  BYTE* info = block.room(static_cast<size_t>(size));
  if (!info || !GetFileVersionInfoW(path, 0, static_cast<DWORD>(size), info)) return false;
  void* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info, L"\\", &fixed, &length) || !fixed || length < sizeof record)
    return false;
  std::memcpy(&record, fixed, sizeof record);
  return true;
}

// The text a directory function writes (its length, or the units it needs), in a stack
// buffer or one of the size it asks for.
template <class Read>
jstring directory(JNIEnv* env, Read read) {
  wchar_t stack[MAX_PATH];
  UINT n = read(stack, MAX_PATH);
  if (n == 0) return nullptr;
  if (n < MAX_PATH) return javaString(env, stack, n);
  auto* heap = static_cast<wchar_t*>(std::malloc(n * sizeof(wchar_t)));
  if (!heap) return nullptr;
  const UINT m = read(heap, n);
  jstring result = m > 0 && m < n ? javaString(env, heap, m) : nullptr;
  std::free(heap);
  return result;
}

void createValues(HKEY key, int count) {
  for (int i = 0; i < count; ++i) {
    wchar_t name[32];
    swprintf(name, 32, L"value%d", i);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i);
  }
}

void createSubkeys(HKEY key, int count) {
  for (int i = 0; i < count; ++i) {
    wchar_t name[32];
    swprintf(name, 32, L"subkey%d", i);
    HKEY sub = nullptr;
    if (RegCreateKeyExW(key, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) ==
        ERROR_SUCCESS)
      RegCloseKey(sub);
  }
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL YARDSTICK(nothing0)(JNIEnv*, jclass) {
  return 0;
}

JNIEXPORT jlong JNICALL YARDSTICK(ticks0)(JNIEnv*, jclass) {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

JNIEXPORT jlong JNICALL YARDSTICK(tickFrequency0)(JNIEnv*, jclass) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return f.QuadPart;
}

JNIEXPORT jboolean JNICALL YARDSTICK(keyExists0)(JNIEnv* env, jclass, jint root, jstring path,
                                                 jint view) {
  HKEY key = openKey(env, root, path, view);
  if (!key) return JNI_FALSE;
  RegCloseKey(key);
  return JNI_TRUE;
}

JNIEXPORT jobject JNICALL YARDSTICK(getValue0)(JNIEnv* env, jclass, jint root, jstring path,
                                               jstring valueName, jint view) {
  Text name;
  if (!name.take(env, valueName)) return nullptr;
  HKEY key = openKey(env, root, path, view);
  if (!key) return nullptr;
  Block<1024> block;
  BYTE* data = block.room(0);
  DWORD type = REG_NONE, size = 1024;
  LONG rc = RegQueryValueExW(key, name.get(), nullptr, &type, data, &size);
  while (rc == ERROR_MORE_DATA && (data = block.room(size)) != nullptr)
    rc = RegQueryValueExW(key, name.get(), nullptr, &type, data, &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return nullptr;
  if (type == REG_SZ) {
    const auto* text = reinterpret_cast<const wchar_t*>(data);
    size_t units = size / 2;
    if (units > 0 && text[units - 1] == L'\0') --units;
    return javaString(env, text, units);
  }
  if (type != REG_DWORD) return nullptr;
  jclass integer = env->FindClass("java/lang/Integer");
  if (!integer) return nullptr;
  jmethodID init = env->GetMethodID(integer, "<init>", "(I)V");
  uint32_t number = 0;
  std::memcpy(&number, data, size < 4 ? size : 4);
  jobject result = init ? env->NewObject(integer, init, static_cast<jint>(number)) : nullptr;
  env->DeleteLocalRef(integer);
  return result;
}

// With the lookups the interface makes on every call: the five token functions and the SID's
// conversion, in advapi32 as it is loaded.
JNIEXPORT jstring JNICALL YARDSTICK(getUserSid0)(JNIEnv* env, jclass) {
  const HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
  if (!advapi) return nullptr;
  const char* const kNames[] = {"AllocateAndInitializeSid", "EqualSid",
                                "GetTokenInformation",      "OpenProcessToken",
                                "OpenThreadToken",          "ConvertSidToStringSidW"};
  FARPROC found[6];
  for (int i = 0; i < 6; ++i)
    if (!(found[i] = GetProcAddress(advapi, kNames[i]))) return nullptr;
  auto getInformation = reinterpret_cast<decltype(&GetTokenInformation)>(found[2]);
  auto openProcess = reinterpret_cast<decltype(&OpenProcessToken)>(found[3]);
  auto openThread = reinterpret_cast<decltype(&OpenThreadToken)>(found[4]);
  auto toText = reinterpret_cast<decltype(&ConvertSidToStringSidW)>(found[5]);
  HANDLE token = nullptr;
  if (!openThread(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !openProcess(GetCurrentProcess(), TOKEN_QUERY, &token))
    return nullptr;
  union {
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } info;
  DWORD size = 0;
  const BOOL read = getInformation(token, TokenUser, &info, sizeof info, &size);
  CloseHandle(token);
  wchar_t* text = nullptr;
  if (!read || !toText(info.user.User.Sid, &text) || !text) return nullptr;
  jstring result = javaString(env, text, wcslen(text));
  LocalFree(text);
  return result;
}

JNIEXPORT jint JNICALL YARDSTICK(compare0)(JNIEnv* env, jclass, jstring first, jstring second) {
  Text a, b;
  VS_FIXEDFILEINFO x, y;
  if (!a.take(env, first) || !b.take(env, second) || !readVersion(a.get(), x) ||
      !readVersion(b.get(), y))
    return 3;
  const uint64_t p = (uint64_t{x.dwFileVersionMS} << 32) | x.dwFileVersionLS;
  const uint64_t q = (uint64_t{y.dwFileVersionMS} << 32) | y.dwFileVersionLS;
  return p == q ? 0 : p > q ? 1 : 2;
}

JNIEXPORT jstring JNICALL YARDSTICK(getSystemDirectory0)(JNIEnv* env, jclass) {
  return directory(env, [](wchar_t* into, UINT units) { return GetSystemDirectoryW(into, units); });
}

// With the lookup the interface makes on every call, in kernel32 as it is loaded.
JNIEXPORT jstring JNICALL YARDSTICK(getWindowsDirectory0)(JNIEnv* env, jclass) {
  using Function = decltype(&GetSystemWindowsDirectoryW);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto found = reinterpret_cast<Function>(
      kernel ? GetProcAddress(kernel, "GetSystemWindowsDirectoryW") : nullptr);
  if (found)
    return directory(env, [found](wchar_t* into, UINT units) { return found(into, units); });
  return directory(env,
                   [](wchar_t* into, UINT units) { return GetWindowsDirectoryW(into, units); });
}

JNIEXPORT jint JNICALL YARDSTICK(getDriveType0)(JNIEnv* env, jclass, jstring rootPath) {
  Text root;
  if (!root.take(env, rootPath)) return DRIVE_UNKNOWN;
  return static_cast<jint>(GetDriveTypeW(root.get()));
}

JNIEXPORT jobjectArray JNICALL YARDSTICK(enumValues0)(JNIEnv* env, jclass, jint root, jstring path,
                                                      jint view) {
  HKEY key = openKey(env, root, path, view);
  if (!key) return nullptr;
  return listNames(env, key, 16384, [](HKEY k, DWORD i, wchar_t* into, DWORD* units) {
    return RegEnumValueW(k, i, into, units, nullptr, nullptr, nullptr, nullptr);
  });
}

JNIEXPORT jobjectArray JNICALL YARDSTICK(enumSubKeys0)(JNIEnv* env, jclass, jint root, jstring path,
                                                       jint view) {
  HKEY key = openKey(env, root, path, view);
  if (!key) return nullptr;
  return listNames(env, key, 4096, [](HKEY k, DWORD i, wchar_t* into, DWORD* units) {
    return RegEnumKeyExW(k, i, into, units, nullptr, nullptr, nullptr, nullptr);
  });
}

// `times` lookups of a bootstrap class (0 String, 1 Integer), each reference deleted again.
JNIEXPORT void JNICALL YARDSTICK(findClass0)(JNIEnv* env, jclass, jint which, jint times) {
  const char* name = which == 0 ? "java/lang/String" : "java/lang/Integer";
  for (jint i = 0; i < times; ++i) {
    jclass found = env->FindClass(name);
    if (!found) return;
    env->DeleteLocalRef(found);
  }
}

// The benchmarks' keys below HKEY_CURRENT_USER\<key>: "small" with a short REG_SZ "name" and a
// REG_DWORD "number", "values" with `items` values and "subkeys" with `items` subkeys.
JNIEXPORT jboolean JNICALL YARDSTICK(prepare0)(JNIEnv* env, jclass, jstring keyPath, jint items) {
  Text path;
  if (!path.take(env, keyPath) || !path.get()) return JNI_FALSE;
  HKEY base = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.get(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &base,
                      nullptr) != ERROR_SUCCESS)
    return JNI_FALSE;
  HKEY shortKey = nullptr, values = nullptr, subkeys = nullptr;
  const DWORD number = 42;
  const bool made =
      RegCreateKeyExW(base, L"small", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &shortKey, nullptr) ==
          ERROR_SUCCESS &&
      RegSetValueExW(shortKey, L"name", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"short text"),
                     22) == ERROR_SUCCESS &&
      RegSetValueExW(shortKey, L"number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                     4) == ERROR_SUCCESS &&
      RegCreateKeyExW(base, L"values", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &values, nullptr) ==
          ERROR_SUCCESS &&
      RegCreateKeyExW(base, L"subkeys", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &subkeys,
                      nullptr) == ERROR_SUCCESS;
  if (made) {
    createValues(values, items);
    createSubkeys(subkeys, items);
  }
  for (HKEY k : {shortKey, values, subkeys, base})
    if (k) RegCloseKey(k);
  return made ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL YARDSTICK(remove0)(JNIEnv* env, jclass, jstring keyPath) {
  Text path;
  if (path.take(env, keyPath) && path.get()) RegDeleteTreeW(HKEY_CURRENT_USER, path.get());
}

}  // extern "C"
