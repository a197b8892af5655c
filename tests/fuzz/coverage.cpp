#include "fuzz/coverage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>

namespace velonar::fuzz {

namespace {

// One stub: `lock inc dword [count]` and `jmp [target]`, which change no register an argument
// travels in. On x86 the operands are absolute addresses, on x64 relative to the next
// instruction.
struct alignas(32) StubBytes {
  unsigned char code[16];
  void* target;
  volatile LONG count;
};
static_assert(offsetof(StubBytes, target) == 16);

constexpr size_t kMaxStubs = 8192;

struct State {
  std::mutex mu;
  StubBytes* stubs = nullptr;
  size_t used = 0;
  std::vector<std::string> names;
  std::map<void*, size_t> byTarget;
  FARPROC(WINAPI* realGetProcAddress)(HMODULE, LPCSTR) = nullptr;
};
State& state() {
  static State s;
  return s;
}

void put32(unsigned char* at, uint32_t v) {
  std::memcpy(at, &v, 4);
}

void writeStub(StubBytes& s, void* target) {
  s.target = target;
  s.count = 0;
  const auto base = reinterpret_cast<uintptr_t>(&s);
  unsigned char* c = s.code;
  c[0] = 0xF0, c[1] = 0xFF, c[2] = 0x05;  // lock inc dword [...]
  c[7] = 0xFF, c[8] = 0x25;               // jmp dword/qword [...]
#ifdef _WIN64
  put32(c + 3, static_cast<uint32_t>(offsetof(StubBytes, count) - 7));
  put32(c + 9, static_cast<uint32_t>(offsetof(StubBytes, target) - 13));
#else
  put32(c + 3, static_cast<uint32_t>(base + offsetof(StubBytes, count)));
  put32(c + 9, static_cast<uint32_t>(base + offsetof(StubBytes, target)));
#endif
  (void)base;
  for (int i = 13; i < 16; ++i) c[i] = 0xCC;
}

bool isCode(void* address) {
  MEMORY_BASIC_INFORMATION info{};
  if (!VirtualQuery(address, &info, sizeof info)) return false;
  return (info.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                          PAGE_EXECUTE_WRITECOPY)) != 0;
}

void store(void** slot, void* value) {
  DWORD old = 0;
  VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old);
  *slot = value;
  VirtualProtect(slot, sizeof(void*), old, &old);
}

// 0, 1, 2-3, 4-7, ...: how many times, roughly.
uint32_t magnitude(uint32_t n) {
  return static_cast<uint32_t>(std::bit_width(n));
}

}  // namespace

struct Coverage::Stub {};

Coverage::Coverage(HMODULE module) {
  State& s = state();
  s.stubs = static_cast<StubBytes*>(VirtualAlloc(nullptr, kMaxStubs * sizeof(StubBytes),
                                                 MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!s.stubs || !dir.VirtualAddress) return;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name;
       ++d) {
    if (!d->OriginalFirstThunk) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char* name = reinterpret_cast<char*>(
          reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
      auto** slot = reinterpret_cast<void**>(&slots->u1.Function);
      if (std::strcmp(name, "GetProcAddress") == 0) {
        s.realGetProcAddress = reinterpret_cast<FARPROC(WINAPI*)(HMODULE, LPCSTR)>(*slot);
        store(slot, reinterpret_cast<void*>(&Coverage::getProcAddress));
        continue;
      }
      if (!isCode(*slot)) continue;  // data (msvcrt's _iob and the like)
      if (void* stub = stubFor(*slot, name)) store(slot, stub);
    }
  }
}

void* Coverage::stubFor(void* target, const std::string& name) {
  State& s = state();
  std::lock_guard lock(s.mu);
  if (auto it = s.byTarget.find(target); it != s.byTarget.end()) return &s.stubs[it->second];
  if (s.used == kMaxStubs) return nullptr;
  writeStub(s.stubs[s.used], target);
  s.names.push_back(name);
  s.byTarget[target] = s.used;
  FlushInstructionCache(GetCurrentProcess(), &s.stubs[s.used], sizeof(StubBytes));
  return &s.stubs[s.used++];
}

FARPROC WINAPI Coverage::getProcAddress(HMODULE module, LPCSTR name) {
  State& s = state();
  FARPROC found = s.realGetProcAddress(module, name);
  if (!found || IS_INTRESOURCE(name) || !isCode(reinterpret_cast<void*>(found))) return found;
  // Through a stub of its own, under its name; the stub keeps the error of the lookup.
  const DWORD error = GetLastError();
  void* stub = stubFor(reinterpret_cast<void*>(found), name);
  SetLastError(error);
  return stub ? reinterpret_cast<FARPROC>(stub) : found;
}

std::vector<uint32_t> Coverage::snapshot() const {
  State& s = state();
  std::lock_guard lock(s.mu);
  std::vector<uint32_t> out(s.used);
  for (size_t i = 0; i < s.used; ++i) out[i] = static_cast<uint32_t>(s.stubs[i].count);
  return out;
}

uint64_t Coverage::path(const std::vector<uint32_t>& before) const {
  const auto now = snapshot();
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < now.size(); ++i) {
    const uint32_t n = now[i] - (i < before.size() ? before[i] : 0);
    if (!n) continue;
    h = (h ^ (i * 64 + magnitude(n))) * 1099511628211ull;
  }
  return h;
}

std::vector<std::string> Coverage::called(const std::vector<uint32_t>& before) const {
  const auto now = snapshot();
  std::vector<std::string> out;
  State& s = state();
  std::lock_guard lock(s.mu);
  for (size_t i = 0; i < now.size(); ++i)
    if (now[i] != (i < before.size() ? before[i] : 0)) out.push_back(s.names[i]);
  return out;
}

size_t Coverage::functions() const {
  State& s = state();
  std::lock_guard lock(s.mu);
  return s.used;
}

}  // namespace velonar::fuzz
