// Storage for array contents and for the copies handed to natives. A virtual machine takes
// arrays from a heap that is already mapped; taking and returning every large block through
// the C heap would make each large array pay for fresh pages (about 1 ms per MiB under Wine),
// a cost no real virtual machine has, and benchmarks would measure that instead of the
// natives. Large blocks are therefore kept for reuse, up to a bound.
#ifndef JNIHOST_BLOCKS_H
#define JNIHOST_BLOCKS_H

#include <cstddef>
#include <new>

namespace jnihost::detail {

void* allocateBlock(size_t bytes);  // null when out of memory
void freeBlock(void* p);

template <class T>
struct BlockAllocator {
  using value_type = T;
  BlockAllocator() = default;
  template <class U>
  BlockAllocator(const BlockAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = allocateBlock(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { freeBlock(p); }
  template <class U>
  bool operator==(const BlockAllocator<U>&) const {
    return true;
  }
};

}  // namespace jnihost::detail

#endif
