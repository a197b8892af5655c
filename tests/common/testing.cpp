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
