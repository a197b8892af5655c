// registerNatives: binds the natives to their classes for a launcher that loaded the
// library itself. The table is the natives list, in class order and table order.
#include "bridge/bridge.h"

namespace {

using velonar::LocalRef;
using LogCallback = void(__cdecl*)(const wchar_t* format, ...);

#define VELONAR_PACKAGE "com/vandrelix/runtime/installer/platform/win32/"
#define VELONAR_SHORT_NAME(cls, method) \
  "Java_com_vandrelix_runtime_installer_platform_win32_" #cls "_" #method
// The export's name: decorated stdcall on 32-bit Windows, the plain JNI name on 64-bit.
#ifdef _WIN64
#define VELONAR_EXPORT_NAME(cls, method, bytes) VELONAR_SHORT_NAME(cls, method)
#else
#define VELONAR_EXPORT_NAME(cls, method, bytes) "_" VELONAR_SHORT_NAME(cls, method) "@" #bytes
#endif

struct Entry {
  const char* classPath;
  const wchar_t* classNotFound;
  const wchar_t* registerFailed;
  const char* method;
  const char* signature;
  const char* exportName;
  const wchar_t* exportNotFound;
  bool registered;
};

constexpr Entry kEntries[] = {
#define VELONAR_NATIVE(cls, method, signature, bytes, registered) \
  {VELONAR_PACKAGE #cls,                                          \
   L"could not load class " VELONAR_PACKAGE #cls,                 \
   L"register " VELONAR_PACKAGE #cls " failed %d",                \
   #method,                                                       \
   signature,                                                     \
   VELONAR_EXPORT_NAME(cls, method, bytes),                       \
   L"did not find " VELONAR_SHORT_NAME(cls, method),              \
   registered != 0},
#include "bridge/natives.inc"
#undef VELONAR_NATIVE
};
constexpr size_t kEntryCount = sizeof(kEntries) / sizeof(kEntries[0]);
constexpr size_t kMaxPerClass = 16;

bool sameClass(const Entry& a, const Entry& b) {
  return a.classPath == b.classPath || __builtin_strcmp(a.classPath, b.classPath) == 0;
}

// Registers the class whose entries are [first, last); false after logging the failure.
bool registerClass(JNIEnv* env, HMODULE module, LogCallback log, size_t first, size_t last) {
  const Entry& head = kEntries[first];
  LocalRef<jclass> cls(env, env->FindClass(head.classPath));
  if (!cls) {
    log(head.classNotFound);
    return false;
  }
  JNINativeMethod methods[kMaxPerClass];
  jint count = 0;
  for (size_t i = first; i < last; ++i) {
    const Entry& e = kEntries[i];
    if (!e.registered) continue;
    FARPROC fn = GetProcAddress(module, e.exportName);
    if (!fn) {
      log(e.exportNotFound);
      return false;
    }
    methods[count++] = {const_cast<char*>(e.method), const_cast<char*>(e.signature),
                        reinterpret_cast<void*>(fn)};
  }
  const jint result = env->RegisterNatives(cls.get(), methods, count);
  if (result != 0) {
    log(head.registerFailed, static_cast<int>(result));
    return false;
  }
  return true;
}

}  // namespace

extern "C" bool __cdecl registerNatives(JNIEnv* env, HMODULE module, LogCallback log) {
  for (size_t first = 0; first < kEntryCount;) {
    size_t last = first + 1;
    while (last < kEntryCount && sameClass(kEntries[first], kEntries[last])) ++last;
    if (!registerClass(env, module, log, first, last)) return false;
    first = last;
  }
  return true;
}
