// Natives of the Java class Registry: keys named by root code, path and view; their values
// read into and written from Java objects; names listed; keys saved to and restored from
// hive files.
#include "registry/registry.h"

#include <shlobj.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <utility>

#include "bridge/bridge.h"

namespace velonar {

namespace {

constexpr DWORD kValueBufferBytes = 100000;
constexpr DWORD kNameUnits = 4096;
// The registry's own limit for value names is 16383 units; one more for the terminator.
constexpr DWORD kValueNameUnits = 16384;
constexpr DWORD kTreeNameUnits = 1024;

constexpr REGSAM viewBits(jint view) {
  return static_cast<REGSAM>(view);
}

// RegOpenKeyExW that leaves the owner empty on failure, whatever the call left in its output.
LONG openSubKey(HKEY parent, const wchar_t* name, DWORD options, REGSAM access, RegKey& key) {
  LONG rc = RegOpenKeyExW(parent, name, options, access, key.put());
  if (rc != ERROR_SUCCESS) key.release();
  return rc;
}

bool isInstance(JNIEnv* env, jobject value, const char* classPath) {
  if (!value) return false;
  LocalRef<jclass> c(env, env->FindClass(classPath));
  return c && env->IsInstanceOf(value, c.get());
}

// REG_SZ and REG_EXPAND_SZ text: whole units only, and one trailing U+0000 dropped.
jstring javaText(JNIEnv* env, const BYTE* data, DWORD size) {
  const wchar_t* text = reinterpret_cast<const wchar_t*>(data);
  DWORD units = size / 2;
  if (units > 0 && text[units - 1] == L'\0') --units;
  return newJavaString(env, text, static_cast<jsize>(units));
}

// A registry symbolic link, read on a handle opened with REG_OPTION_OPEN_LINK: its own
// "SymbolicLinkValue" is a REG_LINK. A plain key holding such a value passes for one, which
// at worst leaves it in place.
bool isLink(HKEY key) {
  DWORD type = REG_NONE;
  return RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) ==
             ERROR_SUCCESS &&
         type == REG_LINK;
}

// ntdll's deletion of a key by its handle, which the SDK headers do not declare.
using NtDeleteKeyFunction = LONG(NTAPI*)(HANDLE);

// Deletes a key and everything below it, leaves first. A branch that cannot be opened for
// reading stays, and with it every key above it. Every key is opened as itself
// (REG_OPTION_OPEN_LINK) and deleted through a handle of its own, never again by name: a
// link is a leaf of the tree, deleted as a link, and its target (anywhere in the registry)
// is neither listed nor deleted. A name below a link would resolve into the target, so a
// link's own subkeys are not listed. `scratch` holds kTreeNameUnits units and is shared by
// the whole recursion: names are copied out of it before anything below is visited.
void deleteKeyTree(HKEY parent, const wchar_t* name, jint view, wchar_t* scratch,
                   NtDeleteKeyFunction deleteKey) {
  RegKey key;
  if (openSubKey(parent, name, REG_OPTION_OPEN_LINK, KEY_READ | viewBits(view), key) !=
      ERROR_SUCCESS)
    return;
  if (!isLink(key.get())) {
    WideStringList children;
    for (DWORD i = 0;; ++i) {
      DWORD count = kTreeNameUnits;
      if (RegEnumKeyExW(key.get(), i, scratch, &count, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      if (!children.append(scratch, count)) break;
    }
    for (size_t i = children.size(); i-- > 0;)
      deleteKeyTree(key.get(), children.text(i), view, scratch, deleteKey);
  }
  // The same key again, now for deletion (the empty name reopens it as itself): the reading
  // handle asks for no DELETE, so that a key that may be read but not deleted still loses
  // what is below it.
  RegKey doomed;
  if (openSubKey(key.get(), L"", REG_OPTION_OPEN_LINK, DELETE | viewBits(view), doomed) ==
      ERROR_SUCCESS)
    deleteKey(doomed.get());
}

// True only when the key opened for reading and writing values and holds neither subkeys
// nor values: a key whose content cannot be learnt is not known to be empty.
bool isEmptyKey(jint root, const wchar_t* path, jint view) {
  RegKey key = openRegistryKey(root, path, view, KeyMode::ReadWrite);
  if (!key) return false;
  DWORD subKeys = 0, values = 0;
  return RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                          nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
         subKeys == 0 && values == 0;
}

}  // namespace

HKEY predefinedKeyFor(jint root) {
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

RegKey openRegistryKey(jint root, const wchar_t* path, jint view, KeyMode mode) {
  RegKey key;
  HKEY base = predefinedKeyFor(root);
  if (!base) return key;
  if (!path) path = L"";
  LONG rc;
  switch (mode) {
    case KeyMode::Read:
      rc = openSubKey(base, path, 0, KEY_READ | viewBits(view), key);
      break;
    case KeyMode::ReadWrite:
      rc = openSubKey(base, path, 0, KEY_READ | KEY_SET_VALUE | viewBits(view), key);
      break;
    case KeyMode::Create:
      rc = RegCreateKeyExW(base, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS | viewBits(view), nullptr, key.put(), nullptr);
      if (rc != ERROR_SUCCESS) key.release();
      break;
  }
  return key;
}

RegKey openRegistryKey(JNIEnv* env, jint root, jstring path, jint view, KeyMode mode) {
  if (!predefinedKeyFor(root)) return RegKey();
  // A refused copy must not pass for the null that names the root, nor a path cut at a
  // U+0000 for the key above the one named.
  OwnedWideString pathCopy;
  if (!takeJavaName(env, path, pathCopy)) return RegKey();
  return openRegistryKey(root, pathCopy.get(), view, mode);
}

}  // namespace velonar

using namespace velonar;

extern "C" jboolean JNICALL VELONAR_JNI(Registry, keyExists0)(JNIEnv* env, jclass, jint root,
                                                              jstring path, jint view) {
  return openRegistryKey(env, root, path, view, KeyMode::Read) ? JNI_TRUE : JNI_FALSE;
}

extern "C" jboolean JNICALL VELONAR_JNI(Registry, createKey0)(JNIEnv* env, jclass, jint root,
                                                              jstring path, jint view) {
  return openRegistryKey(env, root, path, view, KeyMode::Create) ? JNI_TRUE : JNI_FALSE;
}

extern "C" void JNICALL VELONAR_JNI(Registry, deleteValue0)(JNIEnv* env, jclass, jint root,
                                                            jstring path, jstring valueName,
                                                            jint view) {
  OwnedWideString name;
  if (!takeJavaName(env, valueName, name)) return;
  RegKey key = openRegistryKey(env, root, path, view, KeyMode::ReadWrite);
  if (!key) return;
  RegDeleteValueW(key.get(), name.get());
}

extern "C" void JNICALL VELONAR_JNI(Registry, deleteKey0)(JNIEnv* env, jclass, jint root,
                                                          jstring path, jboolean onlyIfEmpty,
                                                          jint view) {
  HKEY base = predefinedKeyFor(root);
  if (!base) return;
  // An empty path would name the root itself: never a tree to delete. A path whose copy was
  // refused is not known, and one cut at a U+0000 would name a key above the one meant, so
  // nothing is deleted either.
  OwnedWideString pathCopy;
  if (!takeJavaName(env, path, pathCopy) || !pathCopy || pathCopy[0] == L'\0') return;
  if (onlyIfEmpty && !isEmptyKey(root, pathCopy.get(), view)) return;
  // The deletion by handle, which a link does not redirect. ntdll is in every process.
  auto deleteKey =
      OptionalFunction<NtDeleteKeyFunction>("NtDeleteKey").in(GetModuleHandleW(L"ntdll.dll"));
  if (!deleteKey) return;
  wchar_t scratch[kTreeNameUnits];
  deleteKeyTree(base, pathCopy.get(), view, scratch, deleteKey);
}

// saveKey0 and restoreKey0 take both names before they enable a privilege or open the key.
extern "C" jboolean JNICALL VELONAR_JNI(Registry, saveKey0)(JNIEnv* env, jclass, jint root,
                                                            jstring path, jstring filePath,
                                                            jint view) {
  OwnedWideString keyPath, file;
  if (!takeJavaName(env, path, keyPath) || !takeJavaName(env, filePath, file) || !file)
    return JNI_FALSE;
  if (!enablePrivilege(L"SeBackupPrivilege", true)) return JNI_FALSE;
  RegKey key = openRegistryKey(root, keyPath.get(), view, KeyMode::ReadWrite);
  if (!key) return JNI_FALSE;
  return RegSaveKeyW(key.get(), file.get(), nullptr) == ERROR_SUCCESS ? JNI_TRUE : JNI_FALSE;
}

extern "C" jboolean JNICALL VELONAR_JNI(Registry, restoreKey0)(JNIEnv* env, jclass, jint root,
                                                               jstring path, jstring filePath,
                                                               jint view) {
  OwnedWideString keyPath, file;
  if (!takeJavaName(env, path, keyPath) || !takeJavaName(env, filePath, file) || !file)
    return JNI_FALSE;
  if (!enablePrivilege(L"SeBackupPrivilege", true) || !enablePrivilege(L"SeRestorePrivilege", true))
    return JNI_FALSE;
  RegKey key = openRegistryKey(root, keyPath.get(), view, KeyMode::Create);
  if (!key) return JNI_FALSE;
  return RegRestoreKeyW(key.get(), file.get(), 0) == ERROR_SUCCESS ? JNI_TRUE : JNI_FALSE;
}

extern "C" void JNICALL VELONAR_JNI(Registry, changeNotifyAssociations0)(JNIEnv*, jclass) {
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

extern "C" jobject JNICALL VELONAR_JNI(Registry, getValue0)(JNIEnv* env, jclass, jint root,
                                                            jstring path, jstring valueName,
                                                            jint view) {
  OwnedWideString name;
  if (!takeJavaName(env, valueName, name)) return nullptr;
  RegKey key = openRegistryKey(env, root, path, view, KeyMode::Read);
  if (!key) return nullptr;

  Buffer<BYTE> data = Buffer<BYTE>::uninitialised(kValueBufferBytes);
  if (!data) return nullptr;
  DWORD type = REG_NONE;
  DWORD size = kValueBufferBytes;
  LONG rc = RegQueryValueExW(key.get(), name.get(), nullptr, &type, data.get(), &size);
  // Longer than the common buffer: read again into one of the size the registry reported
  // (again if the value grew in between).
  while (rc == ERROR_MORE_DATA) {
    if (size <= data.size()) return nullptr;  // no size to grow to: never loop on it
    data = Buffer<BYTE>::uninitialised(size);
    if (!data) return nullptr;
    size = static_cast<DWORD>(data.size());
    rc = RegQueryValueExW(key.get(), name.get(), nullptr, &type, data.get(), &size);
  }
  if (rc != ERROR_SUCCESS) return nullptr;

  switch (type) {
    case REG_SZ:
      return javaText(env, data.get(), size);
    case REG_EXPAND_SZ: {
      jstring text = javaText(env, data.get(), size);
      if (!text) return nullptr;
      jclass expandString = env->FindClass("com/vandrelix/api/windows/WinRegistry$ExpandString");
      if (!expandString) return nullptr;
      jmethodID init = env->GetMethodID(expandString, "<init>", "(Ljava/lang/String;)V");
      if (!init) return nullptr;
      return env->NewObject(expandString, init, text);
    }
    case REG_BINARY: {
      jbyteArray bytes = env->NewByteArray(static_cast<jsize>(size));
      if (!bytes) return nullptr;
      env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(size),
                              reinterpret_cast<const jbyte*>(data.get()));
      return bytes;
    }
    case REG_DWORD: {
      jclass integer = env->FindClass("java/lang/Integer");
      if (!integer) return nullptr;
      jmethodID init = env->GetMethodID(integer, "<init>", "(I)V");
      if (!init) return nullptr;
      // Data shorter than four bytes leave the missing high bytes zero.
      uint32_t number = 0;
      std::memcpy(&number, data.get(), size < 4 ? size : 4);
      return env->NewObject(integer, init, static_cast<jint>(number));
    }
    case REG_MULTI_SZ: {
      const wchar_t* units = reinterpret_cast<const wchar_t*>(data.get());
      const DWORD count = size / 2;
      WideStringList items;
      for (DWORD offset = 0; offset + 2 < size;) {
        const DWORD first = offset / 2;
        DWORD end = first;
        while (end < count && units[end] != L'\0') ++end;
        if (!items.append(units + first, end - first)) return nullptr;
        offset = (end + 1) * 2;
      }
      return newJavaStringArray(env, items);
    }
    default:
      return nullptr;
  }
}

extern "C" jboolean JNICALL VELONAR_JNI(Registry, setValue0)(JNIEnv* env, jclass, jint root,
                                                             jstring path, jstring valueName,
                                                             jobject value, jint typeCode,
                                                             jint view) {
  // The name first: a refused one creates no key.
  OwnedWideString name;
  if (!takeJavaName(env, valueName, name)) return JNI_FALSE;
  RegKey key = openRegistryKey(env, root, path, view, KeyMode::Create);
  if (!key) return JNI_FALSE;

  // Where the data come from: the string's own copy, the number, or a buffer filled here
  // (100000 bytes, or the data's size when they are longer).
  DWORD type = REG_NONE;
  const BYTE* bytes = nullptr;
  uint64_t size = 0;
  OwnedWideString text;
  jint number = 0;
  Buffer<BYTE> block;
  GrowableArray<wchar_t> list;
  switch (typeCode) {
    case 1:
    case 5: {
      type = typeCode == 1 ? REG_SZ : REG_EXPAND_SZ;
      if (!isInstance(env, value, "java/lang/String")) return JNI_FALSE;
      text = copyJavaString(env, static_cast<jstring>(value));
      if (!text) return JNI_FALSE;
      bytes = reinterpret_cast<const BYTE*>(text.get());
      size = (static_cast<uint64_t>(wcslen(text.get())) + 1) * sizeof(wchar_t);
      break;
    }
    case 2: {
      type = REG_DWORD;
      LocalRef<jclass> integer(env, env->FindClass("java/lang/Integer"));
      if (!integer) return JNI_FALSE;
      jmethodID intValue = env->GetMethodID(integer.get(), "intValue", "()I");
      if (!intValue || !value || !env->IsInstanceOf(value, integer.get())) return JNI_FALSE;
      number = env->CallIntMethod(value, intValue);
      if (env->ExceptionCheck()) return JNI_FALSE;
      bytes = reinterpret_cast<const BYTE*>(&number);
      size = sizeof(number);
      break;
    }
    case 3: {
      type = REG_MULTI_SZ;
      if (!isInstance(env, value, "[Ljava/lang/String;")) return JNI_FALSE;
      jobjectArray array = static_cast<jobjectArray>(value);
      const jsize count = env->GetArrayLength(array);
      if (!list.reserve(kValueBufferBytes / sizeof(wchar_t))) return JNI_FALSE;
      for (jsize i = 0; i < count; ++i) {
        LocalRef<jstring> element(env, static_cast<jstring>(env->GetObjectArrayElement(array, i)));
        OwnedWideString copy = copyJavaString(env, element.get());
        if (!copy || copy[0] == L'\0') return JNI_FALSE;
        const uint64_t length = wcslen(copy.get());
        if ((list.size() + length + 2) * sizeof(wchar_t) > MAXDWORD ||
            !list.append(copy.get(), static_cast<size_t>(length) + 1))
          return JNI_FALSE;
      }
      if (!list.append(L'\0')) return JNI_FALSE;
      bytes = reinterpret_cast<const BYTE*>(list.get());
      size = list.size() * sizeof(wchar_t);
      break;
    }
    case 4: {
      type = REG_BINARY;
      if (!isInstance(env, value, "[B")) return JNI_FALSE;
      jbyteArray array = static_cast<jbyteArray>(value);
      const jsize length = env->GetArrayLength(array);
      block = Buffer<BYTE>::uninitialised(length > static_cast<jsize>(kValueBufferBytes)
                                              ? static_cast<size_t>(length)
                                              : kValueBufferBytes);
      if (!block) return JNI_FALSE;
      env->GetByteArrayRegion(array, 0, length, reinterpret_cast<jbyte*>(block.get()));
      bytes = block.get();
      size = static_cast<uint64_t>(length);
      break;
    }
    default:
      return JNI_FALSE;
  }
  if (size > MAXDWORD) return JNI_FALSE;

  LONG rc = RegSetValueExW(key.get(), name.get(), 0, type, bytes, static_cast<DWORD>(size));
  if (rc != ERROR_SUCCESS) {
    diag("no success %d\n", static_cast<int>(rc));
    return JNI_FALSE;
  }
  return JNI_TRUE;
}

extern "C" jobjectArray JNICALL VELONAR_JNI(Registry, enumSubKeys0)(JNIEnv* env, jclass, jint root,
                                                                    jstring path, jint view) {
  RegKey key = openRegistryKey(env, root, path, view, KeyMode::Read);
  if (!key) return nullptr;
  WideStringList names;
  wchar_t name[kNameUnits];
  for (DWORD i = 0;; ++i) {
    DWORD count = kNameUnits;
    if (RegEnumKeyExW(key.get(), i, name, &count, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    // A name that cannot be kept fails the call: a list with names missing would pass for
    // the whole key.
    if (!names.append(name, count)) return nullptr;
  }
  return newJavaStringArray(env, names);
}

extern "C" jobjectArray JNICALL VELONAR_JNI(Registry, enumValues0)(JNIEnv* env, jclass, jint root,
                                                                   jstring path, jint view) {
  RegKey key = openRegistryKey(env, root, path, view, KeyMode::Read);
  if (!key) return nullptr;
  Buffer<wchar_t> name = Buffer<wchar_t>::uninitialised(kValueNameUnits);
  if (!name) return nullptr;
  WideStringList names;
  for (DWORD i = 0;; ++i) {
    DWORD count = kValueNameUnits;
    if (RegEnumValueW(key.get(), i, name.get(), &count, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    if (!names.append(name.get(), count)) return nullptr;
  }
  return newJavaStringArray(env, names);
}
