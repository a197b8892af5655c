// Memory running short inside the library, where the virtual machine raises nothing, which
// the host's fault injection cannot make: while it lives, velonar.dll's own malloc or realloc
// (msvcrt's, through its imports) fails, either for allocations of one byte size or after a
// number of calls that succeed. One at a time per process.
#ifndef VELONAR_TESTS_COMMON_SHORT_MEMORY_H
#define VELONAR_TESTS_COMMON_SHORT_MEMORY_H

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <optional>

#include "common/import_hook.h"
#include "common/testing.h"

namespace velonar::testing {

class ShortMemory {
 public:
  enum class Function { Malloc, Realloc };

  // Every malloc of exactly `bytes` fails.
  struct OfSize {
    size_t bytes;
  };
  explicit ShortMemory(OfSize size) {
    bytes_ = size.bytes;
    allowed_ = -1;
    refused_ = 0;
    hook_.emplace(library().module(), "msvcrt.dll", "malloc", reinterpret_cast<void*>(&malloc_));
  }
  // Calls of `function` fail once `allowed` of them have succeeded.
  ShortMemory(Function function, int allowed) {
    bytes_ = 0;
    allowed_ = allowed;
    refused_ = 0;
    if (function == Function::Malloc)
      hook_.emplace(library().module(), "msvcrt.dll", "malloc", reinterpret_cast<void*>(&malloc_));
    else
      hook_.emplace(library().module(), "msvcrt.dll", "realloc",
                    reinterpret_cast<void*>(&realloc_));
  }

  // The bytes the library's copy of a Java string of `units` units asks for.
  static constexpr size_t copyOf(size_t units) { return (units + 1) * sizeof(wchar_t); }

  bool installed() const { return hook_->installed(); }
  // How many calls failed: a test passes only when the shortage was met.
  int refused() const { return refused_; }

 private:
  static bool grant(size_t bytes) {
    if (bytes_ ? bytes != bytes_ : allowed_.fetch_sub(1) > 0) return true;
    ++refused_;
    return false;
  }
  static void* __cdecl malloc_(size_t n) { return grant(n) ? std::malloc(n) : nullptr; }
  static void* __cdecl realloc_(void* p, size_t n) {
    return grant(n) ? std::realloc(p, n) : nullptr;
  }

  static inline size_t bytes_ = 0;
  static inline std::atomic<int> allowed_{0};
  static inline std::atomic<int> refused_{0};
  std::optional<ImportHook> hook_;
};

}  // namespace velonar::testing

#endif
