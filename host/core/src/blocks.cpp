#include "blocks.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>

namespace jnihost::detail {

namespace {

// Payloads start on a 64-byte boundary: under Wine a pipe write from a buffer at 16 bytes
// past such a boundary runs about a third slower than from an aligned one, and the host's
// copies must not make a native look slower than the same calls on the caller's own buffer.
constexpr size_t kAlign = 64;
constexpr size_t kLargeBlock = 64 * 1024;
constexpr size_t kMaxKept = 256u * 1024 * 1024;

// Just before each payload: where its malloc block starts and how much it can hold.
struct Header {
  void* raw;
  size_t capacity;
};

struct Pool {
  std::mutex mu;
  std::multimap<size_t, unsigned char*> free;  // capacity -> payload
  size_t kept = 0;
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: blocks may be freed during static teardown
  return *p;
}

Header& headerOf(void* payload) {
  return *(reinterpret_cast<Header*>(payload) - 1);
}

}  // namespace

void* allocateBlock(size_t bytes) {
  size_t capacity = bytes;
  if (bytes >= kLargeBlock) {
    capacity = (bytes + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
    Pool& p = pool();
    std::lock_guard lock(p.mu);
    auto it = p.free.lower_bound(capacity);
    if (it != p.free.end() && it->first <= 2 * capacity) {
      unsigned char* payload = it->second;
      p.kept -= it->first;
      p.free.erase(it);
      return payload;
    }
  }
  void* raw = std::malloc(capacity + sizeof(Header) + kAlign);
  if (!raw) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(Header);
  void* payload = reinterpret_cast<void*>((start + kAlign - 1) & ~(kAlign - 1));
  headerOf(payload) = {raw, capacity};
  return payload;
}

void freeBlock(void* p) {
  if (!p) return;
  const Header header = headerOf(p);
  if (header.capacity >= kLargeBlock) {
    Pool& pl = pool();
    std::lock_guard lock(pl.mu);
    if (pl.kept + header.capacity <= kMaxKept) {
      pl.free.emplace(header.capacity, static_cast<unsigned char*>(p));
      pl.kept += header.capacity;
      return;
    }
  }
  std::free(header.raw);
}

}  // namespace jnihost::detail
