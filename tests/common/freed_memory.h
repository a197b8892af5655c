// What a block of velonar.dll's own memory held when the library freed it: while a
// FreedMemory lives, the library's free (msvcrt's, through its imports) copies the watched
// block before freeing it. The seam that shows a secret (a password's copy) was wiped before
// its memory went back to the heap, where the next allocation would find it. One at a time
// per process, one block at a time.
#ifndef VELONAR_TESTS_COMMON_FREED_MEMORY_H
#define VELONAR_TESTS_COMMON_FREED_MEMORY_H

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <optional>
#include <vector>

#include "common/import_hook.h"
#include "common/testing.h"

namespace velonar::testing {

class FreedMemory {
 public:
  FreedMemory() {
    state() = State{};
    hook_.emplace(library().module(), "msvcrt.dll", "free", reinterpret_cast<void*>(&free_));
    state().real = hook_->original<void(__cdecl*)(void*)>();
  }
  ~FreedMemory() {
    hook_.reset();
    state() = State{};
  }
  FreedMemory(const FreedMemory&) = delete;
  FreedMemory& operator=(const FreedMemory&) = delete;

  bool installed() const { return hook_->installed(); }

  // From now on, when the library frees `block`, its first `bytes` bytes are kept first.
  static void watch(const void* block, size_t bytes) {
    state().block = block;
    state().bytes = bytes;
    state().ofSize = 0;
    state().freed = false;
    state().contents.clear();
  }
  // The same for the first block of `bytes` bytes the library frees: one whose address the
  // test never saw.
  static void watchSize(size_t bytes) {
    watch(nullptr, bytes);
    state().ofSize = bytes;
  }
  static bool freed() { return state().freed; }
  // The bytes the block held when it was freed.
  static const std::vector<BYTE>& contents() { return state().contents; }
  static bool freedWiped() {
    const auto& c = state().contents;
    return state().freed && std::all_of(c.begin(), c.end(), [](BYTE b) { return b == 0; });
  }

 private:
  struct State {
    void(__cdecl* real)(void*) = nullptr;
    const void* block = nullptr;
    size_t bytes = 0;
    size_t ofSize = 0;  // watching the first block of this size instead
    bool freed = false;
    std::vector<BYTE> contents;
  };
  static State& state() {
    static State s;
    return s;
  }
  static void __cdecl free_(void* p) {
    State& s = state();
    if (p && (p == s.block || (s.ofSize && _msize(p) == s.ofSize))) {
      const auto* bytes = static_cast<const BYTE*>(p);
      s.contents.assign(bytes, bytes + s.bytes);
      s.freed = true;
      s.block = nullptr;
      s.ofSize = 0;
    }
    s.real(p);
  }

  std::optional<ImportHook> hook_;
};

}  // namespace velonar::testing

#endif
