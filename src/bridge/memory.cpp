// The library's own allocation operators: plain malloc and free. Nothing in the library
// throws, and this keeps the C++ runtime's exception and terminate machinery (and its
// demangler) out of the DLL.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size) {
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size) {
  return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
