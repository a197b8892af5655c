// The cost of one call through the JNI host, for three natives: one that does almost nothing
// (getInvalidHandle0) and two registry reads (keyExists0, getValue0). Each is timed over runs
// of many calls; the median per call is printed as "CASE <name> <microseconds>", the lines
// CallBench prints for the same calls from Java code in Avian (scripts/bench shows both).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "jnihost/host.h"

namespace {

double now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void measure(const char* name, int runs, int iterations, const std::function<void()>& call) {
  for (int i = 0; i < iterations; ++i) call();  // warm, as the Java side warms its JIT
  std::vector<double> perCall;
  for (int r = 0; r < runs; ++r) {
    const double start = now();
    for (int i = 0; i < iterations; ++i) call();
    perCall.push_back((now() - start) * 1e6 / iterations);
  }
  std::sort(perCall.begin(), perCall.end());
  std::printf("CASE %s %g\n", name, perCall[perCall.size() / 2]);
}

}  // namespace

int main() {
  jnihost::Library lib;
  if (!lib.loaded()) {
    std::printf("velonar.dll did not load\n");
    return 1;
  }
  jnihost::Vm vm;
  jnihost::declarePlatformClasses(vm);
  jclass registry = vm.findClass(VELONAR_PACKAGE_PATH "Registry");
  jclass backend = vm.findClass(VELONAR_PACKAGE_PATH "Win32CommunicationBackend");
  auto invalid = JNIHOST_NATIVE(lib, Win32CommunicationBackend, getInvalidHandle0);
  auto exists = JNIHOST_NATIVE(lib, Registry, keyExists0);
  auto get = JNIHOST_NATIVE(lib, Registry, getValue0);
  auto set = JNIHOST_NATIVE(lib, Registry, setValue0);
  auto remove = JNIHOST_NATIVE(lib, Registry, deleteKey0);
  const wchar_t* key = L"Software\\velonar-bench-call-host";
  jstring path = static_cast<jstring>(vm.newGlobal(vm.newString(std::wstring_view(key))));
  jstring name = static_cast<jstring>(vm.newGlobal(vm.newString(std::wstring_view(L"greeting"))));
  if (!vm.call(set, registry, 2, path, name,
               vm.newString(std::wstring_view(L"hello from the bench")), 1, 0)) {
    std::printf("the bench key cannot be written\n");
    return 1;
  }
  volatile jlong sink = 0;
  measure("getInvalidHandle0", 15, 200000, [&] { sink = sink + vm.call(invalid, backend); });
  measure("keyExists0", 15, 5000, [&] { sink = sink + vm.call(exists, registry, 2, path, 0); });
  measure("getValue0", 15, 5000, [&] {
    jobject value = vm.call(get, registry, 2, path, name, 0);
    sink = sink + (value != nullptr);
    vm.deleteLocal(value);
  });
  vm.call(remove, registry, 2, path, JNI_FALSE, 0);
  return 0;
}
