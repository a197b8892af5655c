#include "fuzz/fault.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace velonar::fuzz {

namespace {

// Made before the fault: the filter allocates nothing (the heap may be what broke) and keeps
// its text off the stack (the stack may be what ran out).
wchar_t g_file[MAX_PATH * 2];
HANDLE g_out = INVALID_HANDLE_VALUE;
volatile LONG g_entered = 0;

// Text appended to a fixed buffer, cut at its end.
struct Text {
  char data[8192];
  size_t used = 0;
  // Written as it grows: a fault in the filter itself leaves what came before it.
  void flush() {
    DWORD written = 0;
    if (g_out != INVALID_HANDLE_VALUE)
      WriteFile(g_out, data + flushed, used - flushed, &written, nullptr);
    flushed = used;
  }
  size_t flushed = 0;
  void add(const char* format, ...) {
    if (used + 1 >= sizeof data) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(data + used, sizeof data - used, format, args);
    va_end(args);
    if (n > 0) used += static_cast<size_t>(n) < sizeof data - used ? n : sizeof data - used - 1;
  }
};

// "module+offset" of a code address, or false when no module holds it.
bool where(uintptr_t address, char* out, size_t size) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(address), &module))
    return false;
  char path[MAX_PATH] = "";
  GetModuleFileNameA(module, path, MAX_PATH);
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  std::snprintf(out, size, "%s+0x%lx", name,
                static_cast<unsigned long>(address - reinterpret_cast<uintptr_t>(module)));
  return true;
}

bool executable(uintptr_t address) {
  MEMORY_BASIC_INFORMATION info{};
  if (!VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info)) return false;
  return info.State == MEM_COMMIT &&
         (info.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                          PAGE_EXECUTE_WRITECOPY)) != 0;
}

// The code addresses on the stack from `sp` up: return addresses, most of them.
void stackCode(Text& t, uintptr_t sp, uintptr_t base) {
  constexpr int kMost = 48;
  int found = 0;
  for (uintptr_t at = sp; at + sizeof(uintptr_t) <= base && found < kMost;
       at += sizeof(uintptr_t)) {
    const uintptr_t value = *reinterpret_cast<const uintptr_t*>(at);
    char name[MAX_PATH + 32];
    if (!executable(value) || !where(value, name, sizeof name)) continue;
    t.add("  [sp+0x%lx] %s\n", static_cast<unsigned long>(at - sp), name);
    t.flush();
    ++found;
  }
}

LONG WINAPI onFault(EXCEPTION_POINTERS* e) {
  static Text t;
  // A fault in the filter ends the process with what was written.
  if (InterlockedExchange(&g_entered, 1)) return EXCEPTION_CONTINUE_SEARCH;
  g_out = CreateFileW(g_file, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  const EXCEPTION_RECORD& r = *e->ExceptionRecord;
  const auto pc = reinterpret_cast<uintptr_t>(r.ExceptionAddress);
  char at[MAX_PATH + 32] = "?";
  where(pc, at, sizeof at);
  t.add("0x%08lX at 0x%p", static_cast<unsigned long>(r.ExceptionCode), r.ExceptionAddress);
  t.flush();
  t.add(" %s", at);
  if (r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r.NumberParameters >= 2)
    t.add(" %s 0x%p",
          r.ExceptionInformation[0] == 1   ? "writing"
          : r.ExceptionInformation[0] == 8 ? "executing"
                                           : "reading",
          reinterpret_cast<void*>(r.ExceptionInformation[1]));
#ifdef _WIN64
  const uintptr_t sp = e->ContextRecord->Rsp;
#else
  const uintptr_t sp = e->ContextRecord->Esp;
#endif
  // The stack's committed part, as far as it reaches from sp, and its reservation.
  MEMORY_BASIC_INFORMATION stack{};
  VirtualQuery(reinterpret_cast<void*>(sp), &stack, sizeof stack);
  const uintptr_t base = reinterpret_cast<uintptr_t>(stack.BaseAddress) + stack.RegionSize;
  t.add("\n  thread %lu, stack reserved from 0x%p, committed 0x%p-0x%p, sp 0x%p\n",
        GetCurrentThreadId(), stack.AllocationBase, stack.BaseAddress,
        reinterpret_cast<void*>(base), reinterpret_cast<void*>(sp));
  const auto* words = reinterpret_cast<const uintptr_t*>(sp);
  t.add("  sp words:");
  for (int i = 0; i < 8 && sp + (i + 1) * sizeof(uintptr_t) <= base; ++i)
    t.add(" %p", reinterpret_cast<void*>(words[i]));
  t.add("\n");
  t.flush();
  stackCode(t, sp, base);
  t.flush();
  if (g_out != INVALID_HANDLE_VALUE) CloseHandle(g_out);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void reportFaultsTo(const std::wstring& file) {
  lstrcpynW(g_file, file.c_str(), static_cast<int>(sizeof g_file / sizeof g_file[0]));
  SetUnhandledExceptionFilter(&onFault);
}

}  // namespace velonar::fuzz
