// The bootstrap classes the natives use on every call, kept per virtual machine. A real
// virtual machine finds a class by name far more slowly than a short native runs (tens of
// microseconds each time, measured), and a bootstrap class is never unloaded, so one global
// reference to it serves the life of its virtual machine.
#include "bridge/bridge.h"

#include <atomic>
#include <memory>
#include <new>

namespace velonar {
namespace {

constexpr const char* kClassPaths[] = {
    "java/lang/String",          // KeptClass::String
    VELONAR_INTEGER_CLASS,       // KeptClass::Integer
    "[Ljava/lang/String;",       // KeptClass::StringArray
    "[B",                        // KeptClass::ByteArray
    "java/lang/reflect/Method",  // KeptClass::Method
};
static_assert(sizeof kClassPaths / sizeof kClassPaths[0] == kKeptClassCount);

// The classes kept for one virtual machine. A process has one; a host that makes a machine
// per test gives each a JavaVM of its own. Records are only ever added, at the head, and never
// freed, since a thread of a machine may be reading its record: a few bytes per machine.
struct VmClasses {
  JavaVM* vm;
  VmClasses* next;
  std::atomic<jclass> classes[kKeptClassCount];
};

constinit std::atomic<VmClasses*> seen{nullptr};

VmClasses* findRecord(VmClasses* from, VmClasses* to, JavaVM* vm) {
  for (VmClasses* r = from; r != to; r = r->next)
    if (r->vm == vm) return r;
  return nullptr;
}

// The record of the caller's virtual machine, added when the machine is first seen; null when
// it cannot be known or made.
VmClasses* classesOf(JNIEnv* env) {
  JavaVM* vm = nullptr;
  if (env->GetJavaVM(&vm) != JNI_OK || !vm) return nullptr;
  VmClasses* head = seen.load(std::memory_order_acquire);
  if (VmClasses* found = findRecord(head, nullptr, vm)) return found;
  std::unique_ptr<VmClasses> fresh(new (std::nothrow) VmClasses{vm, head, {}});
  if (!fresh) return nullptr;
  while (!seen.compare_exchange_weak(fresh->next, fresh.get(), std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
    // Records added meanwhile: one may be this machine's, added by a call of the same moment.
    if (VmClasses* found = findRecord(fresh->next, head, vm)) return found;
    head = fresh->next;
  }
  return fresh.release();  // kept for the life of the process
}

}  // namespace

jclass keptClass(JNIEnv* env, KeptClass which) {
  VmClasses* kept = classesOf(env);
  if (!kept) return nullptr;
  std::atomic<jclass>& slot = kept->classes[static_cast<int>(which)];
  if (jclass found = slot.load(std::memory_order_acquire)) return found;
  // Racing first calls each look it up; the first to store it wins, the others give theirs
  // back. A lookup that fails is made again by the next call.
  LocalRef<jclass> local(env, env->FindClass(kClassPaths[static_cast<int>(which)]));
  if (!local) return nullptr;
  GlobalRef<jclass> global(env, static_cast<jclass>(env->NewGlobalRef(local.get())));
  if (!global) return nullptr;
  jclass expected = nullptr;
  if (slot.compare_exchange_strong(expected, global.get(), std::memory_order_acq_rel))
    return global.release();
  return expected;  // another call's was kept first: this one's goes with `global`
}

}  // namespace velonar
