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
#include "velonar/api_codes.h"

namespace velonar {

namespace {

constexpr DWORD kNameUnits = 4096;
// The registry's own limit for value names is 16383 units; one more for the terminator.
constexpr DWORD kValueNameUnits = 16384;
constexpr DWORD kTreeNameUnits = 1024;

constexpr REGSAM viewBits(jint view) {
  return static_cast<REGSAM>(view);
}

// RegOpenKeyExW that leaves the owner empty on failure, whatever the call left in its output.
LONG openSubKey(HKEY parent, const wchar_t* name, DWORD options, REGSAM access, RegKey& key) {
  OutParam opened(key);
  return opened.adoptUnlessError(RegOpenKeyExW(parent, name, options, access, opened));
}

// 0 for a value of the class; else why not: 87 for null, 1629 (ERROR_DATATYPE_MISMATCH) for
// another class, 14 when the class cannot be had.
DWORD mismatchOf(JNIEnv* env, jobject value, KeptClass which) {
  if (!value) return kRefusedArgument;
  const jclass c = keptClass(env, which);
  if (!c) return kVmRefused;
  return env->IsInstanceOf(value, c) ? 0 : ERROR_DATATYPE_MISMATCH;
}

// No object, with the code of why in GetLastError().
jobject noObject(DWORD code) {
  SetLastError(code);
  return nullptr;
}

// REG_SZ and REG_EXPAND_SZ text: whole units only, and one trailing U+0000 dropped.
jstring javaText(JNIEnv* env, const BYTE* data, DWORD size) {
  const wchar_t* text = reinterpret_cast<const wchar_t*>(data);
  DWORD units = size / 2;
  if (units > 0 && text[units - 1] == L'\0') --units;
  return newJavaString(env, text, static_cast<jsize>(units));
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
//
// Returns 0, or the code of the first step that failed (an open, a list that could not be
// kept, a deletion), for the failure record: what else could be deleted is deleted all the
// same.
DWORD deleteKeyTree(HKEY parent, const wchar_t* name, jint view, wchar_t* scratch,
                    NtDeleteKeyFunction deleteKey) {
  RegKey key;
  LONG rc = openSubKey(parent, name, REG_OPTION_OPEN_LINK, KEY_READ | viewBits(view), key);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  DWORD failed = 0;
  if (!isRegistryLink(key.get())) {
    WideStringList children;
    for (DWORD i = 0;; ++i) {
      DWORD count = kTreeNameUnits;
      if (RegEnumKeyExW(key.get(), i, scratch, &count, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      if (!children.append(scratch, count)) {
        failed = ERROR_NOT_ENOUGH_MEMORY;
        break;
      }
    }
    for (size_t i = children.size(); i-- > 0;) {
      const DWORD below = deleteKeyTree(key.get(), children.text(i), view, scratch, deleteKey);
      if (!failed) failed = below;
    }
  }
  // The same key again, now for deletion (the empty name reopens it as itself): the reading
  // handle asks for no DELETE, so that a key that may be read but not deleted still loses
  // what is below it.
  RegKey doomed;
  rc = openSubKey(key.get(), L"", REG_OPTION_OPEN_LINK, DELETE | viewBits(view), doomed);
  if (rc != ERROR_SUCCESS) return failed ? failed : static_cast<DWORD>(rc);
  const LONG status = deleteKey(doomed.get());
  return failed ? failed : status < 0 ? ntStatusCode(status) : 0;
}

// True for a path that is empty once its leading and trailing backslashes are taken away.
bool namesRoot(const wchar_t* path) {
  return path[wcsspn(path, L"\\")] == L'\0';
}

// 0 only when the key `name` below `parent` opened for reading and writing values and holds
// neither subkeys nor values: a key whose content cannot be learnt is not known to be empty.
// Otherwise the code of the open or the query, or 145 (ERROR_DIR_NOT_EMPTY) for a key that
// holds something.
DWORD emptinessOfKey(HKEY parent, const wchar_t* name, jint view) {
  RegKey key;
  LONG rc = openSubKey(parent, name, 0, KEY_READ | KEY_SET_VALUE | viewBits(view), key);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  DWORD subKeys = 0, values = 0;
  rc = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                        nullptr, nullptr, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  return subKeys == 0 && values == 0 ? 0 : ERROR_DIR_NOT_EMPTY;
}

// A value named by its key and its name.
struct ValueOfKey {
  RegKey key;
  StringCopy name;

  // The name first: a refused one opens or creates no key. 0, or the code of why either
  // cannot be had.
  DWORD open(JNIEnv* env, jint root, jstring path, jstring valueName, jint view, KeyMode mode) {
    if (const jint refused = nameRefusal(env, valueName, name)) return static_cast<DWORD>(refused);
    key = openRegistryKey(env, root, path, view, mode);
    return key ? 0 : GetLastError();
  }
};

// The key path and the hive file of saveKey0 and restoreKey0, both taken whole before a
// privilege is enabled or the key opened; false too for a missing file.
// 0, or the code that refuses them (87 for no file).
jint takeHiveNames(JNIEnv* env, jstring path, jstring filePath, StringCopy& keyPath,
                   StringCopy& file) {
  if (jint refused = nameRefusal(env, path, keyPath)) return refused;
  if (jint refused = nameRefusal(env, filePath, file)) return refused;
  return file ? 0 : kRefusedArgument;
}

// ntdll's save of a key into a file by their handles, which the SDK headers do not declare.
using NtSaveKeyFunction = LONG(NTAPI*)(HANDLE key, HANDLE file);

// Saves the key into a new hive file, made in its folder as itself: saved by name (and with
// the backup privilege, which passes any access check on the way), the file would be made
// wherever a link planted on the way leads. A file that is there already is left as it is;
// one made here is deleted again when the save fails.
//
// 0, or the code of the step that failed.
DWORD saveHive(HKEY key, const wchar_t* path) {
  const auto save = VELONAR_OPTIONAL_TYPED(NtSaveKeyFunction, NtSaveKey).find();
  if (!save) return kNoSuchFunction;
  FileInFolder file = openFileInFolder(path, GENERIC_READ | GENERIC_WRITE, Creation::New);
  if (!file) return GetLastError();
  const LONG status = save(key, file.handle.get());
  if (status >= 0) return 0;
  file.discard();
  return ntStatusCode(status);
}

// ---- reading values ----------------------------------------------------------------------

// A value as read: its registry type and its data, held in place when short (most values
// are: a name, a path, a number), so that reading one allocates nothing, and in room of the
// size the registry reports when longer.
struct RegistryValue {
  static constexpr DWORD kInPlaceBytes = 1024;

  DWORD type = REG_NONE;
  DWORD size = 0;  // bytes of data
  InPlaceOrHeap<BYTE, kInPlaceBytes> bytes;
  const BYTE* data() const { return bytes.get(); }

  // Reads the value in place, or, when it is longer, into room of the size the registry
  // reported (again if the value grew in between); 0, or the code of why it cannot be read.
  LONG read(HKEY key, const wchar_t* name) {
    DWORD room = kInPlaceBytes;
    size = room;
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, bytes.room(room), &size);
    while (rc == ERROR_MORE_DATA) {
      if (size <= room) return rc;  // no size to grow to: never loop on it
      room = size;
      if (!bytes.room(room)) return ERROR_NOT_ENOUGH_MEMORY;
      rc = RegQueryValueExW(key, name, nullptr, &type, bytes.get(), &size);
    }
    return rc;
  }
};

// REG_EXPAND_SZ: the unexpanded text in a WinRegistry$ExpandString.
// The Java objects of the values: null, with the code of why in GetLastError() (14 for what the
// virtual machine refused, 8 for the library's own memory), when one cannot be made.
jobject javaExpandString(JNIEnv* env, const RegistryValue& value) {
  LocalRef<jstring> text(env, javaText(env, value.data(), value.size));
  if (!text) return nullptr;
  LocalRef<jclass> expandString(env, env->FindClass(VELONAR_EXPAND_STRING_CLASS));
  if (!expandString) return noObject(kVmRefused);
  jmethodID init =
      env->GetMethodID(expandString.get(), "<init>", VELONAR_EXPAND_STRING_CONSTRUCTOR);
  if (!init) return noObject(kVmRefused);
  jobject made = env->NewObject(expandString.get(), init, text.get());
  return made ? made : noObject(kVmRefused);
}

jbyteArray javaBytes(JNIEnv* env, const RegistryValue& value) {
  jbyteArray bytes = env->NewByteArray(static_cast<jsize>(value.size));
  if (!bytes) {
    SetLastError(kVmRefused);
    return nullptr;
  }
  env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(value.size),
                          reinterpret_cast<const jbyte*>(value.data()));
  return bytes;
}

// REG_DWORD: data shorter than four bytes leave the missing high bytes zero.
jobject javaInteger(JNIEnv* env, const RegistryValue& value) {
  const jclass integer = keptClass(env, KeptClass::Integer);
  if (!integer) return noObject(kVmRefused);
  jmethodID init = env->GetMethodID(integer, "<init>", VELONAR_INTEGER_CONSTRUCTOR);
  if (!init) return noObject(kVmRefused);
  uint32_t number = 0;
  std::memcpy(&number, value.data(), value.size < 4 ? value.size : 4);
  jobject made = env->NewObject(integer, init, static_cast<jint>(number));
  return made ? made : noObject(kVmRefused);
}

// REG_MULTI_SZ: every string up to the final U+0000, empty ones included.
jobjectArray javaStringArray(JNIEnv* env, const RegistryValue& value) {
  const wchar_t* units = reinterpret_cast<const wchar_t*>(value.data());
  const DWORD count = value.size / 2;
  WideStringList items;
  for (DWORD offset = 0; offset + 2 < value.size;) {
    const DWORD first = offset / 2;
    DWORD end = first;
    while (end < count && units[end] != L'\0') ++end;
    if (!items.append(units + first, end - first)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    offset = (end + 1) * 2;
  }
  return newJavaStringArray(env, items);
}

// The Java object of a value by its registry type; null for the types without one.
jobject javaValue(JNIEnv* env, const RegistryValue& value) {
  switch (value.type) {
    case REG_SZ:
      return javaText(env, value.data(), value.size);
    case REG_EXPAND_SZ:
      return javaExpandString(env, value);
    case REG_BINARY:
      return javaBytes(env, value);
    case REG_DWORD:
      return javaInteger(env, value);
    case REG_MULTI_SZ:
      return javaStringArray(env, value);
    default:  // a type without a Java object of its own here
      SetLastError(ERROR_UNSUPPORTED_TYPE);
      return nullptr;
  }
}

// ---- writing values ----------------------------------------------------------------------

// The data of a value to write: its registry type, and its bytes, which point into the
// string's own copy, the number, or a buffer of the data's size filled here.
struct ValueData {
  DWORD type = REG_NONE;
  const BYTE* bytes = nullptr;
  uint64_t size = 0;

  StringCopy text;
  jint number = 0;
  GrowableArray<wchar_t> list;
  Buffer<BYTE> block;
};

// Each reads its Java value into `data`: 0, or the code of why it cannot (mismatchOf's, 87 for
// an element the value must not have, 8 for memory, 14 for what the virtual machine refused).
DWORD takeString(JNIEnv* env, jobject value, ValueData& data) {
  if (const DWORD mismatch = mismatchOf(env, value, KeptClass::String)) return mismatch;
  copyJavaString(env, static_cast<jstring>(value), data.text);
  if (!data.text) return ERROR_NOT_ENOUGH_MEMORY;
  data.bytes = reinterpret_cast<const BYTE*>(data.text.get());
  const uint64_t units = wcslen(data.text.get());  // the size is counted in 64 bits
  data.size = (units + 1) * sizeof(wchar_t);
  return 0;
}

DWORD takeInteger(JNIEnv* env, jobject value, ValueData& data) {
  const jclass integer = keptClass(env, KeptClass::Integer);
  if (!integer) return kVmRefused;
  jmethodID intValue = env->GetMethodID(integer, "intValue", "()I");
  if (!intValue) return kVmRefused;
  if (!value) return kRefusedArgument;
  if (!env->IsInstanceOf(value, integer)) return ERROR_DATATYPE_MISMATCH;
  data.number = env->CallIntMethod(value, intValue);
  if (env->ExceptionCheck()) return kVmRefused;
  data.bytes = reinterpret_cast<const BYTE*>(&data.number);
  data.size = sizeof(data.number);
  return 0;
}

// Each string and its U+0000, then one more; a null or empty string fails the whole list.
DWORD takeStringArray(JNIEnv* env, jobject value, ValueData& data) {
  if (const DWORD mismatch = mismatchOf(env, value, KeptClass::StringArray)) return mismatch;
  auto array = static_cast<jobjectArray>(value);
  const jsize count = env->GetArrayLength(array);
  for (jsize i = 0; i < count; ++i) {
    LocalRef<jstring> element(env, static_cast<jstring>(env->GetObjectArrayElement(array, i)));
    if (env->ExceptionCheck()) return kVmRefused;
    StringCopy copy;
    copyJavaString(env, element.get(), copy);
    if (!element || (copy && copy[0] == L'\0')) return kRefusedArgument;
    if (!copy) return ERROR_NOT_ENOUGH_MEMORY;
    const uint64_t length = wcslen(copy.get());
    if ((data.list.size() + length + 2) * sizeof(wchar_t) > MAXDWORD) return kRefusedArgument;
    if (!data.list.append(copy.get(), static_cast<size_t>(length) + 1))
      return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (!data.list.append(L'\0')) return ERROR_NOT_ENOUGH_MEMORY;
  data.bytes = reinterpret_cast<const BYTE*>(data.list.get());
  data.size = data.list.size() * sizeof(wchar_t);
  return 0;
}

DWORD takeByteArray(JNIEnv* env, jobject value, ValueData& data) {
  if (const DWORD mismatch = mismatchOf(env, value, KeptClass::ByteArray)) return mismatch;
  auto array = static_cast<jbyteArray>(value);
  const jsize length = env->GetArrayLength(array);
  data.block = Buffer<BYTE>::uninitialised(static_cast<size_t>(length));
  if (!data.block) return ERROR_NOT_ENOUGH_MEMORY;
  env->GetByteArrayRegion(array, 0, length, reinterpret_cast<jbyte*>(data.block.get()));
  data.bytes = data.block.get();
  data.size = static_cast<uint64_t>(length);
  return 0;
}

// How each type code of setValue0 (not the registry's own type numbers) is written: its
// registry type and the reader of its Java value.
struct ValueKind {
  jint code;
  DWORD type;
  DWORD (*take)(JNIEnv* env, jobject value, ValueData& data);
};
constexpr ValueKind kValueKinds[] = {
    {api::Registry::WriteType::kString, REG_SZ, takeString},
    {api::Registry::WriteType::kInteger, REG_DWORD, takeInteger},
    {api::Registry::WriteType::kStringArray, REG_MULTI_SZ, takeStringArray},
    {api::Registry::WriteType::kByteArray, REG_BINARY, takeByteArray},
    {api::Registry::WriteType::kExpandString, REG_EXPAND_SZ, takeString},
};

// The data of `value` as its type code asks: 0, or the code of why not (87 for another type
// code, the reader's for a value it cannot take).
DWORD takeValueData(JNIEnv* env, jobject value, jint typeCode, ValueData& data) {
  for (const ValueKind& kind : kValueKinds) {
    if (kind.code != typeCode) continue;
    data.type = kind.type;
    return kind.take(env, value, data);
  }
  return kRefusedArgument;
}

// ---- listing names -----------------------------------------------------------------------

// The names that `enumerate(index, name, &count)` (RegEnumKeyExW or RegEnumValueW) gives for
// the indexes 0, 1, 2, ... until it fails, each read into `name`, `units` long. A name that
// cannot be kept fails the call: a list with names missing would pass for the whole key.
template <class Enumerate>
jobjectArray listNames(JNIEnv* env, wchar_t* name, DWORD units, Enumerate enumerate) {
  WideStringList names;
  for (DWORD i = 0;; ++i) {
    DWORD count = units;
    if (enumerate(i, name, &count) != ERROR_SUCCESS) break;
    if (!names.append(name, count)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  return newJavaStringArray(env, names);
}

}  // namespace

RegKey openRegistryKey(jint root, const wchar_t* path, jint view, KeyMode mode) {
  RegKey key;
  HKEY base = predefinedKeyFor(root);
  if (!base) {
    SetLastError(kRefusedArgument);
    return key;
  }
  if (!path) path = L"";
  LONG rc = ERROR_SUCCESS;
  switch (mode) {
    case KeyMode::Read:
      rc = openSubKey(base, path, 0, KEY_READ | viewBits(view), key);
      break;
    case KeyMode::ReadWrite:
      rc = openSubKey(base, path, 0, KEY_READ | KEY_SET_VALUE | viewBits(view), key);
      break;
    case KeyMode::Create: {
      OutParam created(key);
      rc = created.adoptUnlessError(RegCreateKeyExW(base, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                    KEY_ALL_ACCESS | viewBits(view), nullptr,
                                                    created, nullptr));
      break;
    }
  }
  if (rc != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(rc));
  return key;
}

RegKey openRegistryKey(JNIEnv* env, jint root, jstring path, jint view, KeyMode mode) {
  if (!predefinedKeyFor(root)) {
    SetLastError(kRefusedArgument);
    return RegKey();
  }
  // A refused copy must not pass for the null that names the root, nor a path cut at a
  // U+0000 for the key above the one named.
  StringCopy pathCopy;
  if (jint refused = nameRefusal(env, path, pathCopy)) {
    SetLastError(static_cast<DWORD>(refused));
    return RegKey();
  }
  return openRegistryKey(root, pathCopy.get(), view, mode);
}

}  // namespace velonar

using namespace velonar;

extern "C" jboolean JNICALL VELONAR_JNI(Registry, keyExists0)(JNIEnv* env, jclass, jint root,
                                                              jstring path, jint view) {
  return openRegistryKey(env, root, path, view, KeyMode::Read)
             ? JNI_TRUE
             : VELONAR_FAILED(lastError(), JNI_FALSE);
}

extern "C" jboolean JNICALL VELONAR_JNI(Registry, createKey0)(JNIEnv* env, jclass, jint root,
                                                              jstring path, jint view) {
  return openRegistryKey(env, root, path, view, KeyMode::Create)
             ? JNI_TRUE
             : VELONAR_FAILED(lastError(), JNI_FALSE);
}

extern "C" void JNICALL VELONAR_JNI(Registry, deleteValue0)(JNIEnv* env, jclass, jint root,
                                                            jstring path, jstring valueName,
                                                            jint view) {
  ValueOfKey value;
  if (const DWORD failed = value.open(env, root, path, valueName, view, KeyMode::ReadWrite))
    return VELONAR_RECORD(failed);
  const LONG rc = RegDeleteValueW(value.key.get(), value.name.get());
  if (rc != ERROR_SUCCESS) VELONAR_RECORD(rc);
}

extern "C" void JNICALL VELONAR_JNI(Registry, deleteKey0)(JNIEnv* env, jclass, jint root,
                                                          jstring path, jboolean onlyIfEmpty,
                                                          jint view) {
  HKEY base = predefinedKeyFor(root);
  if (!base) return VELONAR_RECORD(kRefusedArgument);
  // A path of nothing but backslashes names the root itself, as an empty one does (below
  // HKEY_CLASSES_ROOT Windows skips a leading backslash): never a tree to delete. A path whose
  // copy was refused is not known, and one cut at a U+0000 would name a key above the one
  // meant, so nothing is deleted either.
  StringCopy pathCopy;
  if (const jint refused = nameRefusal(env, path, pathCopy)) return VELONAR_RECORD(refused);
  if (!pathCopy || namesRoot(pathCopy.get())) return VELONAR_RECORD(kRefusedArgument);
  // The keys above the one named, each as itself: a link among them deletes nothing, as the
  // tree below it is another key's.
  KeyWalk walk;
  if (const LONG rc = walk.toParent(base, pathCopy.get(), viewBits(view), false))
    return VELONAR_RECORD(rc);
  if (onlyIfEmpty) {
    if (const DWORD held = emptinessOfKey(walk.parent(), walk.last(), view))
      return VELONAR_RECORD(held);
  }
  // The deletion by handle, which a link does not redirect.
  auto deleteKey = VELONAR_OPTIONAL_TYPED(NtDeleteKeyFunction, NtDeleteKey).find();
  if (!deleteKey) return VELONAR_RECORD(kNoSuchFunction);
  wchar_t scratch[kTreeNameUnits];
  if (const DWORD failed = deleteKeyTree(walk.parent(), walk.last(), view, scratch, deleteKey))
    VELONAR_RECORD(failed);
}

extern "C" jboolean JNICALL VELONAR_JNI(Registry, saveKey0)(JNIEnv* env, jclass, jint root,
                                                            jstring path, jstring filePath,
                                                            jint view) {
  StringCopy keyPath, file;
  if (jint refused = takeHiveNames(env, path, filePath, keyPath, file))
    return VELONAR_FAILED(refused, JNI_FALSE);
  if (!enablePrivilege(L"SeBackupPrivilege", true)) return VELONAR_FAILED(lastError(), JNI_FALSE);
  HKEY base = predefinedKeyFor(root);
  if (!base) return VELONAR_FAILED(kRefusedArgument, JNI_FALSE);
  RegKey key;
  if (const LONG rc =
          openKeyAsItself(base, keyPath.get(), KEY_READ | KEY_SET_VALUE, viewBits(view), key))
    return VELONAR_FAILED(rc, JNI_FALSE);
  if (const DWORD failed = saveHive(key.get(), file.get()))
    return VELONAR_FAILED(failed, JNI_FALSE);
  return JNI_TRUE;
}

extern "C" jboolean JNICALL VELONAR_JNI(Registry, restoreKey0)(JNIEnv* env, jclass, jint root,
                                                               jstring path, jstring filePath,
                                                               jint view) {
  StringCopy keyPath, file;
  if (jint refused = takeHiveNames(env, path, filePath, keyPath, file))
    return VELONAR_FAILED(refused, JNI_FALSE);
  if (!enablePrivilege(L"SeBackupPrivilege", true) || !enablePrivilege(L"SeRestorePrivilege", true))
    return VELONAR_FAILED(lastError(), JNI_FALSE);
  HKEY base = predefinedKeyFor(root);
  if (!base) return VELONAR_FAILED(kRefusedArgument, JNI_FALSE);
  RegKey key;
  if (const LONG rc = createKeyAsItself(base, keyPath.get(), KEY_ALL_ACCESS, viewBits(view), key))
    return VELONAR_FAILED(rc, JNI_FALSE);
  const LONG rc = RegRestoreKeyW(key.get(), file.get(), 0);
  return rc == ERROR_SUCCESS ? JNI_TRUE : VELONAR_FAILED(rc, JNI_FALSE);
}

extern "C" void JNICALL VELONAR_JNI(Registry, changeNotifyAssociations0)(JNIEnv*, jclass) {
  // A notice that cannot fail: nothing to record.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

extern "C" jobject JNICALL VELONAR_JNI(Registry, getValue0)(JNIEnv* env, jclass, jint root,
                                                            jstring path, jstring valueName,
                                                            jint view) {
  ValueOfKey named;
  if (const DWORD failed = named.open(env, root, path, valueName, view, KeyMode::Read))
    return VELONAR_FAILED(failed, nullptr);
  RegistryValue value;
  if (const LONG rc = value.read(named.key.get(), named.name.get()))
    return VELONAR_FAILED(rc, nullptr);
  jobject result = javaValue(env, value);
  return result ? result : VELONAR_FAILED(lastError(), nullptr);
}

extern "C" jboolean JNICALL VELONAR_JNI(Registry, setValue0)(JNIEnv* env, jclass, jint root,
                                                             jstring path, jstring valueName,
                                                             jobject value, jint typeCode,
                                                             jint view) {
  // The key is created before the value is looked at, whatever it turns out to be.
  ValueOfKey named;
  if (const DWORD failed = named.open(env, root, path, valueName, view, KeyMode::Create))
    return VELONAR_FAILED(failed, JNI_FALSE);
  ValueData data;
  if (const DWORD refused = takeValueData(env, value, typeCode, data))
    return VELONAR_FAILED(refused, JNI_FALSE);
  if (data.size > MAXDWORD) return VELONAR_FAILED(kRefusedArgument, JNI_FALSE);
  const LONG rc = RegSetValueExW(named.key.get(), named.name.get(), 0, data.type, data.bytes,
                                 static_cast<DWORD>(data.size));
  if (rc != ERROR_SUCCESS) {
    diag("no success %d\n", static_cast<int>(rc));
    return VELONAR_FAILED(rc, JNI_FALSE);
  }
  return JNI_TRUE;
}

extern "C" jobjectArray JNICALL VELONAR_JNI(Registry, enumSubKeys0)(JNIEnv* env, jclass, jint root,
                                                                    jstring path, jint view) {
  RegKey key = openRegistryKey(env, root, path, view, KeyMode::Read);
  if (!key) return VELONAR_FAILED(lastError(), nullptr);
  wchar_t name[kNameUnits];
  jobjectArray names =
      listNames(env, name, kNameUnits, [&key](DWORD i, wchar_t* into, DWORD* count) {
        return RegEnumKeyExW(key.get(), i, into, count, nullptr, nullptr, nullptr, nullptr);
      });
  return names ? names : VELONAR_FAILED(lastError(), nullptr);
}

extern "C" jobjectArray JNICALL VELONAR_JNI(Registry, enumValues0)(JNIEnv* env, jclass, jint root,
                                                                   jstring path, jint view) {
  RegKey key = openRegistryKey(env, root, path, view, KeyMode::Read);
  if (!key) return VELONAR_FAILED(lastError(), nullptr);
  Buffer<wchar_t> name = Buffer<wchar_t>::uninitialised(kValueNameUnits);
  if (!name) return VELONAR_FAILED(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  jobjectArray names =
      listNames(env, name.get(), kValueNameUnits, [&key](DWORD i, wchar_t* into, DWORD* count) {
        return RegEnumValueW(key.get(), i, into, count, nullptr, nullptr, nullptr, nullptr);
      });
  return names ? names : VELONAR_FAILED(lastError(), nullptr);
}
