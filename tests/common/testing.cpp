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

long processHandleCount() {
  // A process always holds handles: 0 is a platform that does not count them.
  DWORD counted = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &counted) && counted > 0) return counted;
  // Otherwise each handle value of this process is asked about, from the lowest up. Handles
  // take the lowest free value, so a leak fills the table from below; the count ends after
  // 1024 free values in a row. The system's handle list would say the same, but reading it
  // walks every process's table, and Wine 8's server can fault there while others run.
  constexpr ULONG_PTR kFreeRun = 1024;
  long count = 0;
  for (ULONG_PTR value = 4, free = 0; free < kFreeRun; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++count;
      free = 0;
    } else {
      ++free;
    }
  }
  return count;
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
