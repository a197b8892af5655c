#include "common/testing.h"

#include <atomic>

namespace velonar::testing {

bool isWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring uniqueName(std::wstring_view prefix) {
  static std::atomic<unsigned> counter{0};
  return std::wstring(prefix) + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(GetTickCount()) + L"_" + std::to_wstring(++counter);
}

std::wstring programDirectory() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L"\\/"));
}

ProcessResult runProcess(const std::wstring& commandLine, DWORD timeoutMs,
                         const std::wstring& directory) {
  ProcessResult result;
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return result;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{sizeof(si)};
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  std::wstring line = commandLine;
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                directory.empty() ? nullptr : directory.c_str(), &si, &pi);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return result;
  }
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0)
    result.output.append(buffer, got);
  CloseHandle(readEnd);
  if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0)
    GetExitCodeProcess(pi.hProcess, &result.exitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return result;
}

namespace {

// SystemExtendedHandleInformation: pointer-sized process ids and handle values on either
// bitness, where the older class cuts process ids to 16 bits.
constexpr ULONG kExtendedHandleInformation = 64;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

struct HandleEntry {
  void* object;
  ULONG_PTR processId;
  ULONG_PTR handleValue;
  ULONG grantedAccess;
  USHORT creatorBackTraceIndex;
  USHORT objectTypeIndex;
  ULONG attributes;
  ULONG reserved;
};
struct HandleList {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};

using QuerySystemInformation = LONG(NTAPI*)(ULONG, void*, ULONG, ULONG*);

}  // namespace

long processHandleCount() {
  static const auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return -1;
  // Pages of their own, given back whole: a heap block would stay with the heap and read as
  // private bytes of whatever is measured next.
  SIZE_T size = 256 * 1024;
  for (int attempt = 0; attempt < 8; ++attempt) {
    void* buffer = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!buffer) return -1;
    ULONG needed = 0;
    const LONG status =
        query(kExtendedHandleInformation, buffer, static_cast<ULONG>(size), &needed);
    long count = -1;
    if (status == 0) {
      const auto* list = static_cast<const HandleList*>(buffer);
      const ULONG_PTR self = GetCurrentProcessId();
      count = 0;
      for (ULONG_PTR i = 0; i < list->count; ++i)
        if (list->entries[i].processId == self) ++count;
    }
    VirtualFree(buffer, 0, MEM_RELEASE);
    if (status != kInfoLengthMismatch) return count;
    // The list may grow between two calls: room for more than it needed.
    size = needed > size ? needed + 64 * 1024 : size * 2;
  }
  return -1;
}

jnihost::Library& library() {
  static jnihost::Library lib(programDirectory() + L"\\velonar.dll");
  return lib;
}

void NativeTest::SetUp() {
  ASSERT_TRUE(library().loaded()) << "velonar.dll did not load";
  jnihost::declarePlatformClasses(vm);
}

void NativeTest::TearDown() {
  EXPECT_THAT(vm.violations(), ::testing::IsEmpty()) << "JNI violations";
  EXPECT_EQ(vm.heldElements(), 0u) << "array elements or string chars still held";
}

jclass NativeTest::cls(const char* simpleName) {
  return vm.findClass(std::string("com/vandrelix/runtime/installer/platform/win32/") + simpleName);
}

}  // namespace velonar::testing
