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

std::wstring copiedOnTheHeap(std::wstring_view text, size_t units, wchar_t pad) {
  std::wstring longer(text);
  if (longer.size() < units) longer.append(units - longer.size(), pad);
  return longer;
}

std::wstring throughSteps(std::wstring_view path, size_t extra) {
  const size_t slash = path.find_last_of(L'\\');
  const size_t split = slash == std::wstring_view::npos ? 0 : slash + 1;
  std::wstring stepped(path.substr(0, split));
  for (size_t i = 0; i < kHeapCopyUnits / 2 + extra; ++i) stepped += L".\\";
  return stepped + std::wstring(path.substr(split));
}

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                      nullptr, nullptr);
  return bytes;
}

std::wstring programDirectory() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L"\\/"));
}

namespace {

// A directory named by an environment variable: a Unix path (as the scripts set it) becomes
// the Windows path Wine gives it.
std::wstring directoryFromEnvironment(const char* name) {
  char value[4096];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  if (n == 0 || n >= sizeof value) return L"";
  if (value[0] == '/') {
    using DosName = WCHAR*(CDECL*)(const char*);
    auto toDos = reinterpret_cast<DosName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    WCHAR* dos = toDos ? toDos(value) : nullptr;
    if (!dos) return L"";
    std::wstring path(dos);
    HeapFree(GetProcessHeap(), 0, dos);
    return path;
  }
  return std::wstring(value, value + n);
}

// Milliseconds left until `end` (a GetTickCount64 time), 0 once it has passed.
DWORD remainingUntil(ULONGLONG end) {
  const ULONGLONG now = GetTickCount64();
  return now < end ? static_cast<DWORD>(end - now) : 0;
}

// Reads `pipe` (opened for overlapped reads) into `output` until every writer has closed it
// or `end` has passed: a child, or a program it started, that keeps its end open cannot hold
// the caller past the time limit.
void readUntil(HANDLE pipe, ULONGLONG end, std::string& output) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!overlapped.hEvent) return;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    ResetEvent(overlapped.hEvent);
    if (!ReadFile(pipe, buffer, sizeof(buffer), &got, &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) break;  // ERROR_BROKEN_PIPE: every writer left
      if (WaitForSingleObject(overlapped.hEvent, remainingUntil(end)) != WAIT_OBJECT_0) {
        CancelIo(pipe);
        GetOverlappedResult(pipe, &overlapped, &got, TRUE);
        break;
      }
      if (!GetOverlappedResult(pipe, &overlapped, &got, FALSE)) break;
    }
    if (got == 0) break;
    output.append(buffer, got);
  }
  CloseHandle(overlapped.hEvent);
}

}  // namespace

std::wstring otherBuildDirectory(std::string* why) {
#ifdef _WIN64
  const char* variable = "VELONAR_BUILD";
  const wchar_t* sibling = L"\\build";
#else
  const char* variable = "VELONAR_BUILD_X64";
  const wchar_t* sibling = L"\\build-x64";
#endif
  std::wstring dir = directoryFromEnvironment(variable);
  if (dir.empty()) {
    const std::wstring own = programDirectory();
    dir = own.substr(0, own.find_last_of(L"\\/")) + sibling;
  }
  while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  if (GetFileAttributesW((dir + L"\\velonar.dll").c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (why)
      *why = "the library of the other bitness is not built in " +
             std::string(dir.begin(), dir.end()) + " (" + variable + " names its build directory)";
    return L"";
  }
  return dir;
}

ProcessResult runProcess(const std::wstring& commandLine, DWORD timeoutMs,
                         const std::wstring& directory) {
  ProcessResult result;
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  // A named pipe, since an anonymous one cannot be read with a time limit.
  const std::wstring pipeName = L"\\\\.\\pipe\\" + uniqueName(L"velonar_run_output");
  HANDLE readEnd = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                    PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  if (readEnd == INVALID_HANDLE_VALUE) return result;
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE writeEnd = CreateFileW(pipeName.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, 0, nullptr);
  if (writeEnd == INVALID_HANDLE_VALUE) {
    CloseHandle(readEnd);
    return result;
  }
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
  readUntil(readEnd, end, result.output);
  CloseHandle(readEnd);
  if (WaitForSingleObject(pi.hProcess, remainingUntil(end)) == WAIT_OBJECT_0)
    GetExitCodeProcess(pi.hProcess, &result.exitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return result;
}

SIZE_T committedPrivateBytes() {
  SIZE_T total = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (auto* at = static_cast<char*>(nullptr);
       VirtualQuery(at, &region, sizeof region) == sizeof region;
       at = static_cast<char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    if (static_cast<char*>(region.BaseAddress) + region.RegionSize < at) break;
  }
  return total;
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
  // The interface's classes, and the public API's own class of natives in its package.
  if (jclass found = vm.findClass(std::string(VELONAR_PACKAGE_PATH) + simpleName)) return found;
  return vm.findClass(std::string(VELONAR_API_PACKAGE_PATH) + simpleName);
}

}  // namespace velonar::testing
