// Makes the first shell calls of a fresh process, for what happens only once per process:
//   shell_child race <first> <second>   16 threads make their first compare0 call at once
//   shell_child folders                 every folder code, both ways, with getSpecialFolder0
//   shell_child loads <versioned file>  the first call of each native that loads a library,
//                                       with every load request velonar.dll makes
// Output lines are read by the suites.
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/import_hook.h"
#include "jnihost/host.h"

namespace {

// Cuts the executable's full path at its last separator, so "C:\t\child.exe" gives "C:\t" with no
// trailing slash; wmain adds the separator itself before the DLL's name.
std::wstring programDirectory() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L"\\/"));
}

int race(jnihost::Vm& vm, jnihost::Library& lib, const wchar_t* first, const wchar_t* second) {
  auto compare = JNIHOST_NATIVE(lib, FileVersion, compare0);
  jclass cls = vm.findClass(VELONAR_PACKAGE_PATH "FileVersion");
  // The event is manual-reset, so one SetEvent releases all the waiting threads and it stays
  // signalled for a thread that has reported ready but not yet reached its wait.
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  constexpr int kThreads = 16;
  std::vector<jint> results(kThreads, -1);
  std::vector<HANDLE> ready;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    HANDLE r = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ready.push_back(r);
    // i and r are copied into the thread because they belong to one pass of the loop; everything
    // held by reference stays alive until the joins below.
    threads.emplace_back([&, i, r] {
      // The strings are made before the thread reports ready, so that after the start signal
      // nothing but the native call is left to do.
      jstring a = vm.newString(std::wstring_view(first));
      jstring b = vm.newString(std::wstring_view(second));
      SetEvent(r);
      WaitForSingleObject(go, INFINITE);
      results[i] = vm.call(compare, cls, a, b);
    });
  }
  // One wait covers all 16 events, which is within the 64 handles that WaitForMultipleObjects
  // accepts.
  WaitForMultipleObjects(kThreads, ready.data(), TRUE, INFINITE);
  SetEvent(go);
  for (auto& t : threads) t.join();
  // Printing waits until the threads are joined, so each slot is final and the lines come out in
  // thread order.
  for (int i = 0; i < kThreads; ++i) std::printf("result %d\n", static_cast<int>(results[i]));
  for (HANDLE r : ready) CloseHandle(r);
  CloseHandle(go);
  return 0;
}

int folders(jnihost::Vm& vm, jnihost::Library& lib) {
  auto special = JNIHOST_NATIVE(lib, FolderInfo, getSpecialFolder0);
  jclass cls = vm.findClass(VELONAR_PACKAGE_PATH "FolderInfo");
  // 0, 12 and -1 lie outside the run from 1 to 11. 1 comes again at the end, so its answer after
  // all the others can be compared with its first.
  const int codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 12, -1, 1};
  for (int code : codes) {
    for (int allUsers = 0; allUsers < 2; ++allUsers) {
      jstring s = vm.call(special, cls, code, static_cast<jboolean>(allUsers));
      std::string text = s ? vm.utf8Value(s) : std::string("null");
      std::printf("%d %d %s\n", code, allUsers, text.c_str());
    }
  }
  return 0;
}

// velonar.dll's load requests, recorded and passed on: "<function> <name> <flags in hex>".
std::vector<std::string> loadRequests;
decltype(&LoadLibraryA) realLoadA = nullptr;
decltype(&LoadLibraryW) realLoadW = nullptr;
decltype(&LoadLibraryExW) realLoadExW = nullptr;

// Units from 0x80 up become '?', which keeps the output plain ASCII; a null pointer gives an empty
// string.
std::string narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out += static_cast<char>(*text < 0x80 ? *text : '?');
  return out;
}
void recordLoad(const char* function, const std::string& name, DWORD flags) {
  char line[1024];
  // A line longer than the buffer is cut at 1023 characters and still ends with a zero.
  std::snprintf(line, sizeof(line), "%s %s %lx", function, name.c_str(),
                static_cast<unsigned long>(flags));
  loadRequests.push_back(line);
}
HMODULE WINAPI loadA(LPCSTR name) {
  recordLoad("LoadLibraryA", name ? name : "", 0);
  return realLoadA(name);
}
HMODULE WINAPI loadW(LPCWSTR name) {
  recordLoad("LoadLibraryW", narrow(name), 0);
  return realLoadW(name);
}
HMODULE WINAPI loadExW(LPCWSTR name, HANDLE file, DWORD flags) {
  recordLoad("LoadLibraryExW", narrow(name), flags);
  return realLoadExW(name, file, flags);
}

int loads(jnihost::Vm& vm, jnihost::Library& lib, const wchar_t* versioned) {
  using velonar::testing::ImportHook;
  // The hooks go in before the first native call, because a load request made earlier would not be
  // recorded.
  ImportHook a(lib.module(), "kernel32.dll", "LoadLibraryA", reinterpret_cast<void*>(&loadA));
  ImportHook w(lib.module(), "kernel32.dll", "LoadLibraryW", reinterpret_cast<void*>(&loadW));
  ImportHook ex(lib.module(), "kernel32.dll", "LoadLibraryExW", reinterpret_cast<void*>(&loadExW));
  // The replacements call through these pointers, so they must be filled before a native can reach
  // a hooked function.
  realLoadA = a.original<decltype(&LoadLibraryA)>();
  realLoadW = w.original<decltype(&LoadLibraryW)>();
  realLoadExW = ex.original<decltype(&LoadLibraryExW)>();
  jclass version = vm.findClass(VELONAR_PACKAGE_PATH "FileVersion");
  jclass folders = vm.findClass(VELONAR_PACKAGE_PATH "FolderInfo");
  jstring path = vm.newString(std::wstring_view(versioned));
  // Comparing the file with itself keeps the answer independent of which version it holds.
  std::printf("compare %d\n", static_cast<int>(vm.call(JNIHOST_NATIVE(lib, FileVersion, compare0),
                                                       version, path, path)));
  jstring s = vm.call(JNIHOST_NATIVE(lib, FolderInfo, getSpecialFolder0), folders, 1, JNI_FALSE);
  std::printf("special %s\n", s ? "found" : "null");
  s = vm.call(JNIHOST_NATIVE(lib, FolderInfo, getDownloadsDirectory0), folders);
  std::printf("downloads %s\n", s ? "found" : "null");
  s = vm.call(JNIHOST_NATIVE(lib, FolderInfo, getWindowsDirectory0), folders);
  std::printf("windows %s\n", s ? "found" : "null");
  // The record is printed after the four natives have run, so it covers the requests of all of
  // them, in the order made.
  for (const auto& line : loadRequests) std::printf("load %s\n", line.c_str());
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  jnihost::Vm vm;
  jnihost::declarePlatformClasses(vm);
  jnihost::Library lib(programDirectory() + L"\\velonar.dll");
  if (!lib.loaded()) {
    std::printf("velonar.dll did not load\n");
    return 2;
  }
  // 2 stays the exit code for an unknown mode or a wrong number of arguments. argc counts the
  // program itself, so race with its two versions needs 4.
  int rc = 2;
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"race" && argc == 4) rc = race(vm, lib, argv[2], argv[3]);
  if (mode == L"folders") rc = folders(vm, lib);
  if (mode == L"loads" && argc == 3) rc = loads(vm, lib, argv[2]);
  for (const auto& v : vm.violations()) std::printf("violation %s\n", v.c_str());
  std::fflush(stdout);
  // A broken JNI rule outranks the mode's own result: the exit code is then 3 even if the mode
  // returned 0.
  return vm.violations().empty() ? rc : 3;
}
