// registerNatives: binds the natives to their classes for a launcher that loaded the
// library itself. The table is the natives list, in class order and table order.
#include "bridge/bridge.h"
#include "bridge/failures.h"
#include "velonar.h"

namespace velonar {
namespace {
using LogCallback = velonar_log_callback;

// A row of the natives list. The names registerNatives asks for and reports (the class's path,
// the export's name, the messages) are put together from the row when they are needed, so that
// the library holds the package's names once rather than in every row.
struct Entry {
  const char* cls;  // its simple name
  const char* method;
  const char* signature;
  unsigned bytes;  // its argument bytes, which the 32-bit export name carries
  bool registered;
};

constexpr Entry kEntries[] = {
#define VELONAR_NATIVE(cls, method, signature, registered, kinds, result) \
  {#cls, #method, signature, VELONAR_ARGUMENT_BYTES(cls, method), registered != 0},
#include "bridge/natives.inc"
#undef VELONAR_NATIVE
};
constexpr size_t kEntryCount = sizeof(kEntries) / sizeof(kEntries[0]);

// A text put together from pieces, as narrow or wide units; the names here fit their room
// with room to spare, and a longer one would be cut, never overrun.
template <class Unit, size_t kRoom>
class Text {
 public:
  Text& operator<<(const char* piece) {
    while (*piece && length_ + 1 < kRoom) units_[length_++] = static_cast<Unit>(*piece++);
    units_[length_] = 0;
    return *this;
  }
  Text& operator<<(unsigned number) {
    char digits[12];
    char* at = digits + sizeof digits - 1;
    *at = '\0';
    do *--at = static_cast<char>('0' + number % 10);
    while (number /= 10);
    return *this << at;
  }
  const Unit* get() const { return units_; }

 private:
  Unit units_[kRoom] = {};
  size_t length_ = 0;
};
constexpr size_t kNameRoom = 256;

// The class path of a row, "com/.../Registry", and the export name of its native: the
// decorated standard-call name on 32-bit Windows, the JNI name on 64-bit Windows.
Text<char, kNameRoom> classPathOf(const Entry& e) {
  Text<char, kNameRoom> path;
  path << VELONAR_PACKAGE_PATH << e.cls;
  return path;
}
Text<char, kNameRoom> exportNameOf(const Entry& e) {
  Text<char, kNameRoom> name;
#ifdef _WIN64
  name << VELONAR_JNI_PREFIX_TEXT << e.cls << "_" << e.method;
#else
  name << "_" << VELONAR_JNI_PREFIX_TEXT << e.cls << "_" << e.method << "@" << e.bytes;
#endif
  return name;
}

constexpr bool sameClass(const Entry& a, const Entry& b) {
  return __builtin_strcmp(a.cls, b.cls) == 0;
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
  LocalRef<jclass> cls(env, env->FindClass(classPathOf(head).get()));
  if (!cls) {
    log((Text<wchar_t, kNameRoom>() << "could not load class " << VELONAR_PACKAGE_PATH << head.cls)
            .get());
    return false;
  }
  JNINativeMethod methods[kMaxPerClass];
  jint count = 0;
  for (size_t i = first; i < last; ++i) {
    const Entry& e = kEntries[i];
    if (!e.registered) continue;
    FARPROC fn = GetProcAddress(module, exportNameOf(e).get());
    if (!fn) {
      log((Text<wchar_t, kNameRoom>()
           << "did not find " << VELONAR_JNI_PREFIX_TEXT << e.cls << "_" << e.method)
              .get());
      return false;
    }
    methods[count++] = {const_cast<char*>(e.method), const_cast<char*>(e.signature),
                        reinterpret_cast<void*>(fn)};
  }
  const jint result = env->RegisterNatives(cls.get(), methods, count);
  if (result != 0) {
    log((Text<wchar_t, kNameRoom>()
         << "register " << VELONAR_PACKAGE_PATH << head.cls << " failed %d")
            .get(),
        static_cast<int>(result));
    return false;
  }
  return true;
}

}  // namespace

// The interface's part of nativeNamed (failures.h), from this table, which holds the names
// already.
bool interfaceNativeNamed(const wchar_t* name, size_t& row) {
  for (size_t i = 0; i < kEntryCount; ++i) {
    const wchar_t* at = name;
    if (skipAscii(at, kEntries[i].cls) && skipAscii(at, ".") && skipAscii(at, kEntries[i].method) &&
        *at == L'\0') {
      row = i;
      return true;
    }
  }
  return false;
}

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
