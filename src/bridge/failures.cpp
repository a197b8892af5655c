// The failure record of each thread, in two thread local storage slots of the library's own:
// the native (its row, counted from 1 so that 0 is none) and its code. Slots of TlsAlloc
// rather than a thread_local: mingw-w64 emulates those, and its first use on a thread
// allocates, which may fail, and a failure there ends the process.
#include "bridge/failures.h"

#include <winternl.h>

#include <atomic>
#include <cstdint>

#include "bridge/optional.h"
#include "bridge/owners.h"

namespace velonar {
namespace {

// The two slots, allocated by the first failure or query of the process and freed with the
// library (this object's destructor): a library loaded and freed again and again must not
// use up the process's slots.
class RecordSlots {
 public:
  // False when the process has no slot left for it: then nothing is recorded.
  bool ready() {
    if (state_.load(std::memory_order_acquire) != kDone) allocate();
    return native_ && code_;
  }
  DWORD native() const { return native_.get(); }
  DWORD code() const { return code_.get(); }

 private:
  void allocate() {
    int expected = kNotYet;
    if (state_.compare_exchange_strong(expected, kAllocating, std::memory_order_acq_rel)) {
      native_.reset(TlsAlloc());
      code_.reset(TlsAlloc());
      state_.store(kDone, std::memory_order_release);
      return;
    }
    while (state_.load(std::memory_order_acquire) != kDone) SwitchToThread();
  }

  enum : int { kNotYet, kAllocating, kDone };
  std::atomic<int> state_{kNotYet};
  TlsSlot native_;
  TlsSlot code_;
};

constinit RecordSlots slots;

void* asSlotValue(uintptr_t value) {
  return reinterpret_cast<void*>(value);
}

// The API's natives by name, after the interface's rows.
struct ApiName {
  const char* cls;
  const char* method;
};
constexpr ApiName kApiNames[] = {
#define VELONAR_NATIVE(cls, method, signature, registered, kinds, result)
#define VELONAR_API_NATIVE(cls, method, signature, kinds, result) {#cls, #method},
#include "bridge/natives.inc"
#undef VELONAR_NATIVE
};
constexpr size_t kInterfaceRows = 0
#define VELONAR_NATIVE(cls, method, signature, registered, kinds, result) +1
#include "bridge/natives.inc"
#undef VELONAR_NATIVE
    ;

}  // namespace

bool nativeNamed(const wchar_t* name, NativeId& native) {
  size_t row = 0;
  if (interfaceNativeNamed(name, row)) {
    native = static_cast<NativeId>(row);
    return true;
  }
  for (size_t i = 0; i < sizeof kApiNames / sizeof kApiNames[0]; ++i) {
    const wchar_t* at = name;
    if (skipAscii(at, kApiNames[i].cls) && skipAscii(at, ".") &&
        skipAscii(at, kApiNames[i].method) && *at == L'\0') {
      native = static_cast<NativeId>(kInterfaceRows + i);
      return true;
    }
  }
  return false;
}

DWORD ntStatusCode(LONG status) {
  const auto toError = VELONAR_OPTIONAL(RtlNtStatusToDosError).find();
  return toError ? toError(status) : static_cast<DWORD>(status);
}

void recordFailure(NativeId native, DWORD code) {
  const DWORD error = GetLastError();
  if (slots.ready()) {
    TlsSetValue(slots.code(), asSlotValue(code != 0 ? code : ERROR_INTERNAL_ERROR));
    TlsSetValue(slots.native(), asSlotValue(static_cast<uintptr_t>(native) + 1));
  }
  SetLastError(error);
}

void forgetFailure() {
  const DWORD error = GetLastError();
  if (slots.ready()) TlsSetValue(slots.native(), nullptr);
  SetLastError(error);
}

DWORD takeFailure(NativeId native) {
  if (!slots.ready()) return 0;
  const auto recorded = reinterpret_cast<uintptr_t>(TlsGetValue(slots.native()));
  if (recorded == 0) return 0;
  TlsSetValue(slots.native(), nullptr);
  if (recorded != static_cast<uintptr_t>(native) + 1) return 0;
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(TlsGetValue(slots.code())));
}

}  // namespace velonar
