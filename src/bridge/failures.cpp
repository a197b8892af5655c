// The failure record of each thread, in two thread values of the library's own: the native
// (its row, counted from 1 so that 0 is none) and its code.
#include "bridge/failures.h"

#include <winternl.h>

#include <cstdint>

#include "bridge/optional.h"
#include "bridge/thread_value.h"

namespace velonar {
namespace {

constinit ThreadValue recordedNative;
constinit ThreadValue recordedCode;

// False when the process has no slot left for the record: then nothing is recorded.
bool recordReady() {
  return recordedNative.ready() && recordedCode.ready();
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
  if (!recordReady()) return;
  recordedCode.set(code != 0 ? code : ERROR_INTERNAL_ERROR);
  recordedNative.set(static_cast<uintptr_t>(native) + 1);
}

void forgetFailure() {
  if (recordReady()) recordedNative.set(0);
}

DWORD takeFailure(NativeId native) {
  if (!recordReady()) return 0;
  const uintptr_t recorded = recordedNative.get();
  if (recorded == 0) return 0;
  recordedNative.set(0);
  if (recorded != static_cast<uintptr_t>(native) + 1) return 0;
  return static_cast<DWORD>(recordedCode.get());
}

}  // namespace velonar
