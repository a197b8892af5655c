// Threads, references and local frames, and the JavaVM invoke interface.
//
// A reference is a base + 4 * serial. Serials are never reused, so a deleted reference or one
// of a popped frame stays recognisable, and the values lie where nothing can be mapped: in
// the upper half of the address space, which a 32-bit process that is not large-address-aware
// cannot map, and in the non-canonical range of a 64-bit one. A native that dereferences one
// faults at once instead of reading host memory.
#include "env.h"

#include <algorithm>

namespace jnihost {

using namespace detail;

namespace {

#ifdef _WIN64
constexpr uintptr_t kRefBase = 0x8000000000000000u;
#else
constexpr uintptr_t kRefBase = 0x80000000u;
#endif
constexpr uint32_t kMaxSerial = 0x1FFFFFFFu;

// This thread's env of each Vm it uses. Vm ids are never reused (and 0 is none), so an entry
// of a destroyed Vm can never match again and may be overwritten. Plain data only: a
// thread_local with a destructor is run at thread exit by the C++ runtime, and with
// mingw-w64's emulated TLS that can call through a null pointer when many threads end.
struct TlsEntry {
  uint64_t vm;
  ThreadState* ts;
};
constexpr size_t kTlsEntries = 32;
thread_local TlsEntry tlsEnvs[kTlsEntries];
thread_local size_t tlsNext;

ThreadState* tlsFind(uint64_t vm) {
  for (const TlsEntry& e : tlsEnvs)
    if (e.vm == vm) return e.ts;
  return nullptr;
}

void tlsAdd(uint64_t vm, ThreadState* ts) {
  // The oldest entry goes: a thread uses few live Vms at once.
  tlsEnvs[tlsNext] = {vm, ts};
  tlsNext = (tlsNext + 1) % kTlsEntries;
}

void tlsErase(uint64_t vm) {
  for (TlsEntry& e : tlsEnvs)
    if (e.vm == vm) e = {0, nullptr};
}

}  // namespace

void Vm::Impl::forgetThisThread() {
  tlsErase(id);
}

ThreadState* Vm::Impl::currentThread() {
  if (ThreadState* ts = tlsFind(id)) return ts;
  std::lock_guard lock(mu);
  return currentThreadLocked();
}

ThreadState* Vm::Impl::currentThreadLocked() {
  if (ThreadState* ts = tlsFind(id)) return ts;
  auto ts = std::make_unique<ThreadState>();
  ts->tid = GetCurrentThreadId();
  ts->env = HostEnv{table, this, ts.get()};
  ts->frames.emplace_back();
  ts->frames.back().capacity = 16;
  ThreadState* raw = ts.get();
  threads.push_back(std::move(ts));
  tlsAdd(id, raw);
  return raw;
}

ThreadState* Vm::Impl::thisThread() {
  return tlsFind(id);
}

void Vm::Impl::detachLocked(ThreadState* ts) {
  while (!ts->frames.empty()) popFrame(ts);
  ts->pending.reset();
  ts->detached = true;
  if (ts->tid == GetCurrentThreadId()) tlsErase(id);
}

jobject Vm::Impl::newLocal(ThreadState* ts, const ObjPtr& o) {
  if (!o) return nullptr;
  if (nextSerial > kMaxSerial) {
    violation("reference serials exhausted");
    return nullptr;
  }
  const uint32_t serial = nextSerial++;
  RefEntry& e = refs[serial];
  e.strong = o;
  e.kind = RefKind::Local;
  e.thread = ts;
  e.frame = ts->frames.size() - 1;
  Frame& f = ts->frames.back();
  f.refs.push_back(serial);
  // As a virtual machine under -Xcheck:jni warns: a native may hold as many live local
  // references as its frame has room for (16, or what it reserved), no more.
  if (++f.live > static_cast<size_t>(f.capacity) && f.limited && !f.overReported) {
    f.overReported = true;
    violationf("a native holds more than %ld live local references in one frame", f.capacity);
  }
  return reinterpret_cast<jobject>(kRefBase + 4 * uintptr_t{serial});
}

jobject Vm::Impl::newGlobal(const ObjPtr& o, bool weak, bool viaEnv) {
  if (!o) return nullptr;
  if (nextSerial > kMaxSerial) {
    violation("reference serials exhausted");
    return nullptr;
  }
  const uint32_t serial = nextSerial++;
  RefEntry& e = refs[serial];
  if (weak)
    e.weak = o;
  else
    e.strong = o;
  e.kind = weak ? RefKind::Weak : RefKind::Global;
  e.viaEnv = viaEnv;
  return reinterpret_cast<jobject>(kRefBase + 4 * uintptr_t{serial});
}

RefEntry* Vm::Impl::entry(jobject ref) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(ref);
  if (v < kRefBase || (v - kRefBase) % 4 != 0) return nullptr;
  // Beyond the last serial (on 64-bit Windows, a reference with high bits changed) it is no
  // reference, rather than the one whose serial its low bits hold.
  const uintptr_t serial = (v - kRefBase) / 4;
  if (serial > kMaxSerial) return nullptr;
  auto it = refs.find(static_cast<uint32_t>(serial));
  return it == refs.end() ? nullptr : &it->second;
}

bool Vm::Impl::resolve(ThreadState* ts, jobject ref, const char* fn, const char* what,
                       bool allowNull, ObjPtr& out) {
  out.reset();
  if (!ref) {
    if (allowNull) return true;
    violationf("%s: %s is null", fn, what);
    return false;
  }
  RefEntry* e = entry(ref);
  if (!e) {
    violationf("%s: %s %p is not a live reference (deleted, of a popped frame, or never made)", fn,
               what, static_cast<void*>(ref));
    return false;
  }
  if (e->kind == RefKind::Local && e->thread != ts) {
    violationf("%s: %s %p is a local reference of another thread", fn, what,
               static_cast<void*>(ref));
    return false;
  }
  out = e->kind == RefKind::Weak ? e->weak.lock() : e->strong;
  if (!out && !allowNull) {
    violationf("%s: %s %p is a weak reference to a collected object", fn, what,
               static_cast<void*>(ref));
    return false;
  }
  return true;
}

void Vm::Impl::deleteRef(ThreadState* ts, jobject ref, RefKind kind, const char* fn) {
  if (!ref) return;
  RefEntry* e = entry(ref);
  if (!e) {
    violationf("%s: %p is not a live reference (deleted twice, or of a popped frame)", fn,
               static_cast<void*>(ref));
    return;
  }
  static const char* const kNames[] = {"local", "global", "weak global"};
  if (e->kind != kind) {
    violationf("%s: %p is a %s reference", fn, static_cast<void*>(ref),
               kNames[static_cast<int>(e->kind)]);
    return;
  }
  if (kind == RefKind::Local) {
    if (e->thread != ts) {
      violationf("%s: %p is a local reference of another thread", fn, static_cast<void*>(ref));
      return;
    }
    --ts->frames[e->frame].live;
  }
  refs.erase(static_cast<uint32_t>((reinterpret_cast<uintptr_t>(ref) - kRefBase) / 4));
}

void Vm::Impl::pushFrame(ThreadState* ts, jint capacity, FrameRole role) {
  Frame& f = ts->frames.emplace_back();
  f.capacity = capacity;
  f.native = role == FrameRole::NativeCall;
  f.limited =
      role == FrameRole::NativeCall || (role == FrameRole::LocalFrame && ts->nativeDepth > 0);
}

void Vm::Impl::popFrame(ThreadState* ts) {
  if (ts->frames.empty()) return;
  for (uint32_t serial : ts->frames.back().refs) refs.erase(serial);
  ts->frames.pop_back();
}

size_t Vm::Impl::localCount(ThreadState* ts) {
  size_t n = 0;
  for (const Frame& f : ts->frames) n += f.live;
  return n;
}

// ---- JavaVM ----------------------------------------------------------------------------

namespace {

// Nothing calls the JavaVM's functions but the host's own tests: the library only keys what
// it keeps by the JavaVM's address, and a native's thread is attached by Vm::env().
const JNIInvokeInterface_ kInvoke = {
    .reserved0 = nullptr,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .DestroyJavaVM = JNIHOST_REFUSED_VM(DestroyJavaVM),
    .AttachCurrentThread = JNIHOST_REFUSED_VM(AttachCurrentThread),
    .DetachCurrentThread = JNIHOST_REFUSED_VM(DetachCurrentThread),
    .GetEnv = JNIHOST_REFUSED_VM(GetEnv),
    .AttachCurrentThreadAsDaemon = JNIHOST_REFUSED_VM(AttachCurrentThreadAsDaemon),
};

}  // namespace

void detail::refuse(JavaVM* vm, const char* fn) {
  Vm::Impl* impl = reinterpret_cast<HostJavaVM*>(vm)->impl;
  if (!impl) return;  // its Vm is gone
  std::lock_guard lock(impl->mu);
  impl->violationf("%s: not a JavaVM function the host serves (host/core/src/refs.cpp)", fn);
}

const JNIInvokeInterface_* detail::invokeTable() {
  return &kInvoke;
}

}  // namespace jnihost
