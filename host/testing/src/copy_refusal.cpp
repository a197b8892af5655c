// Fault::StringCopy: the copy a native makes of a Java string into its own memory (after
// GetStringLength, an allocation of its units and a terminator) refused as memory running
// short in that native's module would refuse it. The virtual machine raises nothing for it.
// While a refusal is armed, the calling module's malloc (msvcrt's, through its imports) goes
// through refusingMalloc, which refuses that one allocation on the armed thread and passes
// every other on; the import is restored at the thread's next JNI call, or when the native
// returns. One refusal at a time per process.
#include "state.h"

#include "jnihost/import_hook.h"

#include <atomic>
#include <optional>

namespace jnihost::detail {

namespace {

using Malloc = void*(__cdecl*)(size_t);

std::mutex armMutex;
std::atomic<DWORD> armedThread{0};
std::atomic<size_t> armedBytes{0};
std::atomic<std::atomic<int>*> armedCount{nullptr};
std::atomic<Malloc> originalMalloc{nullptr};

std::optional<ImportHook>& armedHook() {
  static std::optional<ImportHook> hook;
  return hook;
}

void* __cdecl refusingMalloc(size_t bytes) {
  size_t expected = bytes;
  if (bytes != 0 && armedThread.load() == GetCurrentThreadId() &&
      armedBytes.compare_exchange_strong(expected, 0)) {
    ++*armedCount.load();
    return nullptr;
  }
  return originalMalloc.load()(bytes);
}

void disarmLocked() {
  armedThread = 0;
  armedBytes = 0;
  armedCount = nullptr;
  armedHook().reset();
}

}  // namespace

void armCopyRefusal(const void* caller, size_t bytes, std::atomic<int>* refused) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(caller), &module))
    return;
  std::lock_guard lock(armMutex);
  disarmLocked();
  armedHook().emplace(module, "msvcrt.dll", "malloc", reinterpret_cast<void*>(&refusingMalloc));
  if (!armedHook()->installed()) {
    armedHook().reset();
    return;
  }
  originalMalloc = armedHook()->original<Malloc>();
  armedCount = refused;
  armedBytes = bytes;
  armedThread = GetCurrentThreadId();
}

void dropCopyRefusal(const std::atomic<int>* refused, bool onThisThreadOnly) {
  if (armedCount.load() != refused) return;
  if (onThisThreadOnly && armedThread.load() != GetCurrentThreadId()) return;
  std::lock_guard lock(armMutex);
  if (armedCount.load() == refused) disarmLocked();
}

}  // namespace jnihost::detail
