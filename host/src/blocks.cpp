#include "blocks.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace jnihost::detail {

namespace {

constexpr size_t kHeader = 16;  // keeps the payload 16-byte aligned after an aligned malloc
constexpr size_t kLargeBlock = 64 * 1024;
constexpr size_t kMaxKept = 256u * 1024 * 1024;

struct Pool {
  std::mutex mu;
  std::multimap<size_t, unsigned char*> free;  // capacity -> raw block
  size_t kept = 0;
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: blocks may be freed during static teardown
  return *p;
}

size_t& capacityOf(unsigned char* raw) {
  return *reinterpret_cast<size_t*>(raw);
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
      unsigned char* raw = it->second;
      p.kept -= it->first;
      p.free.erase(it);
      return raw + kHeader;
    }
  }
  auto* raw = static_cast<unsigned char*>(std::malloc(capacity + kHeader));
  if (!raw) return nullptr;
  capacityOf(raw) = capacity;
  return raw + kHeader;
}

void freeBlock(void* p) {
  if (!p) return;
  unsigned char* raw = static_cast<unsigned char*>(p) - kHeader;
  const size_t capacity = capacityOf(raw);
  if (capacity >= kLargeBlock) {
    Pool& pl = pool();
    std::lock_guard lock(pl.mu);
    if (pl.kept + capacity <= kMaxKept) {
      pl.free.emplace(capacity, raw);
      pl.kept += capacity;
      return;
    }
  }
  std::free(raw);
}

}  // namespace jnihost::detail
