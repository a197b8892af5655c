// registerNatives: binds the natives to their classes for a launcher that loaded the
// library itself. The table is the natives list, in class order and table order.
#include "bridge/bridge.h"
#include "velonar.h"

namespace velonar {
namespace {
using LogCallback = velonar_log_callback;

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
#define VELONAR_NATIVE(cls, method, signature, registered) \
  {VELONAR_PACKAGE_PATH #cls,                              \
   L"could not load class " VELONAR_PACKAGE_PATH #cls,     \
   L"register " VELONAR_PACKAGE_PATH #cls " failed %d",    \
   #method,                                                \
   signature,                                              \
   VELONAR_EXPORT_NAME(cls, method),                       \
   L"did not find " VELONAR_JNI_NAME(cls, method),         \
   registered != 0},
#include "bridge/natives.inc"
#undef VELONAR_NATIVE
};
constexpr size_t kEntryCount = sizeof(kEntries) / sizeof(kEntries[0]);

constexpr bool sameClass(const Entry& a, const Entry& b) {
  return __builtin_strcmp(a.classPath, b.classPath) == 0;
}

// A class is registered in one call, from the run of its rows: no class may come back after
// another.
constexpr bool eachClassIsOneRun() {
  for (size_t i = 1; i < kEntryCount; ++i) {
    if (sameClass(kEntries[i - 1], kEntries[i])) continue;
    for (size_t j = 0; j + 1 < i; ++j)
      if (sameClass(kEntries[j], kEntries[i])) return false;
  }
  return true;
}
static_assert(eachClassIsOneRun(),
              "natives.inc: the rows of a class must follow each other, or its natives are "
              "registered in two calls and the second replaces the first");

// The most rows of one class: what registerClass's method table must hold.
constexpr size_t longestRun() {
  size_t longest = 0;
  for (size_t first = 0, i = 0; i < kEntryCount; ++i) {
    if (!sameClass(kEntries[first], kEntries[i])) first = i;
    if (i + 1 - first > longest) longest = i + 1 - first;
  }
  return longest;
}
constexpr size_t kMaxPerClass = 16;
static_assert(longestRun() <= kMaxPerClass,
              "natives.inc: a class has more natives than registerClass binds in one call; "
              "raise kMaxPerClass");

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
}  // namespace velonar

using namespace velonar;

// The library's one export of its own (listed in the .def), for launchers that bind the
// natives themselves; declared in the shipped include/velonar.h.
extern "C" bool __cdecl registerNatives(JNIEnv* env, HMODULE module, LogCallback log) {
  for (size_t first = 0; first < kEntryCount;) {
    size_t last = first + 1;
    while (last < kEntryCount && sameClass(kEntries[first], kEntries[last])) ++last;
    if (!registerClass(env, module, log, first, last)) return false;
    first = last;
  }
  return true;
}
