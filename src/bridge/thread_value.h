// A value of each thread in a thread local storage slot of the library's own (TlsAlloc),
// rather than a thread_local: mingw-w64 emulates those through its threads library, whose
// first use on a thread allocates (a failure there ends the process) and which would be a
// large part of the library.
#ifndef VELONAR_BRIDGE_THREAD_VALUE_H
#define VELONAR_BRIDGE_THREAD_VALUE_H

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "bridge/owners.h"

namespace velonar {

// The slot is allocated by the first use in the process and freed with the library (the
// destructor): a library loaded and freed again and again must not use up the process's
// slots. A thread that never set the value reads 0. Every member keeps GetLastError().
class ThreadValue {
 public:
  constexpr ThreadValue() = default;

  // False when the process has no slot left for it: then the value cannot be kept.
  bool ready() {
    if (state_.load(std::memory_order_acquire) != kDone) allocate();
    return static_cast<bool>(slot_);
  }
  // Only once ready() was true.
  uintptr_t get() const {
    const DWORD error = GetLastError();
    const auto value = reinterpret_cast<uintptr_t>(TlsGetValue(slot_.get()));
    SetLastError(error);
    return value;
  }
  void set(uintptr_t value) const {
    const DWORD error = GetLastError();
    TlsSetValue(slot_.get(), reinterpret_cast<void*>(value));
    SetLastError(error);
  }

 private:
  void allocate() {
    int expected = kNotYet;
    if (state_.compare_exchange_strong(expected, kAllocating, std::memory_order_acq_rel)) {
      const DWORD error = GetLastError();
      slot_.reset(TlsAlloc());
      SetLastError(error);
      state_.store(kDone, std::memory_order_release);
      return;
    }
    while (state_.load(std::memory_order_acquire) != kDone) SwitchToThread();
  }

  enum : int { kNotYet, kAllocating, kDone };
  std::atomic<int> state_{kNotYet};
  TlsSlot slot_;
};

}  // namespace velonar

#endif
