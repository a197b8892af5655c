// The library's own cost per call through the JNI host: each case calls a native of
// velonar.dll and the minimal native of yardstick.dll that does the same work, in alternated
// runs, and prints the medians of both and of their paired differences as
//   PAIR <case> <items> <velonar us> <minimal us> <difference us> <first> <third quartile>
// (per call) and the quartiles of the differences, the lines YardstickBench prints for the same
// cases from Java code in Avian; scripts/bench shows both in one table. Then the time of one
// FindClass of a bootstrap class:
//   FINDCLASS <class> <us>
// The runs: `bench_yardstick.exe [runs]`, 51 by default.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "jnihost/host.h"

namespace {

double now() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / frequency;
}

// The value below which a share `q` of the values lies, between neighbours.
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const auto below = static_cast<size_t>(at);
  const size_t above = below + 1 < v.size() ? below + 1 : below;
  return v[below] + (v[above] - v[below]) * (at - static_cast<double>(below));
}
double median(const std::vector<double>& v) {
  return quantile(v, 0.5);
}

using Call = std::function<void()>;

// Microseconds per call of `batch` calls.
double timed(const Call& call, int batch) {
  const double start = now();
  for (int i = 0; i < batch; ++i) call();
  return (now() - start) * 1e6 / batch;
}

// The batch whose run takes some 20 ms on the slower side, so that the clock's own cost and
// resolution vanish from the figures.
int calibrate(const Call& a, const Call& b) {
  int batch = 1;
  while (batch < (1 << 20) && std::max(timed(a, batch), timed(b, batch)) * batch < 20000)
    batch *= 2;
  return batch;
}

void pair(const char* name, int items, int runs, const Call& library, const Call& minimal) {
  const int batch = calibrate(library, minimal);
  std::vector<double> ours, theirs, differences;
  for (int r = 0; r < runs; ++r) {
    double a, b;
    // Alternating order, so that neither side always runs on a warmer cache.
    if (r % 2) {
      b = timed(minimal, batch);
      a = timed(library, batch);
    } else {
      a = timed(library, batch);
      b = timed(minimal, batch);
    }
    ours.push_back(a);
    theirs.push_back(b);
    differences.push_back(a - b);
  }
  std::printf("PAIR %s %d %.4f %.4f %.4f %.4f %.4f\n", name, items, median(ours), median(theirs),
              median(differences), quantile(differences, 0.25), quantile(differences, 0.75));
  std::fflush(stdout);
}

std::wstring programDirectory() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L"\\/"));
}

// The minimal native `method` of yardstick.dll, typed as the library's native F.
template <class F>
F minimalNative(HMODULE yardstick, const char* method) {
  const std::string name =
      std::string("Java_com_vandrelix_runtime_installer_platform_win32_Yardstick_") + method;
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(yardstick, name.c_str())));
}

constexpr int kItems = 1000;

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 51;
  const std::wstring dir = programDirectory();
  jnihost::Library lib(dir + L"\\velonar.dll");
  HMODULE yardstick = LoadLibraryW((dir + L"\\yardstick.dll").c_str());
  if (!lib.loaded() || !yardstick) {
    std::printf("velonar.dll or yardstick.dll did not load\n");
    return 1;
  }
  namespace n = velonar::native;
  using Nothing = jint(JNICALL*)(JNIEnv*, jclass);
  using FindClasses = void(JNICALL*)(JNIEnv*, jclass, jint, jint);
  using Prepare = jboolean(JNICALL*)(JNIEnv*, jclass, jstring, jint);
  using Remove = void(JNICALL*)(JNIEnv*, jclass, jstring);
  const auto nothing = minimalNative<Nothing>(yardstick, "nothing0");
  const auto findClasses = minimalNative<FindClasses>(yardstick, "findClass0");
  const auto prepare = minimalNative<Prepare>(yardstick, "prepare0");
  const auto remove = minimalNative<Remove>(yardstick, "remove0");

  jnihost::Vm vm;
  jnihost::declarePlatformClasses(vm);
  jclass registry = vm.findClass(VELONAR_PACKAGE_PATH "Registry");
  jclass other = vm.defineClass(VELONAR_PACKAGE_PATH "Yardstick");
  auto global = [&](const std::wstring& text) {
    return static_cast<jstring>(vm.newGlobal(vm.newString(std::wstring_view(text))));
  };
  const std::wstring base =
      L"Software\\velonar-yardstick-" + std::to_wstring(GetCurrentProcessId());
  jstring basePath = global(base), shortPath = global(base + L"\\small");
  jstring valuesPath = global(base + L"\\values"), subkeysPath = global(base + L"\\subkeys");
  jstring textName = global(L"name"), numberName = global(L"number"), root = global(L"C:\\");
  jstring versioned = global(dir + L"\\velonar.dll");
  if (!vm.call(prepare, other, basePath, kItems)) {
    std::printf("the benchmark's keys cannot be made\n");
    return 1;
  }

  volatile jlong sink = 0;
  auto object = [&](jobject o) {
    sink = sink + (o != nullptr);
    vm.deleteLocal(o);
  };
#define BOTH(cls, method) \
  JNIHOST_NATIVE(lib, cls, method), minimalNative<n::cls::method>(yardstick, #method)
  {
    auto [ours, theirs] =
        std::pair{JNIHOST_NATIVE(lib, Win32CommunicationBackend, getInvalidHandle0), nothing};
    pair(
        "floor", 0, runs, [&] { sink = sink + vm.call(ours, registry); },
        [&] { sink = sink + vm.call(theirs, other); });
  }
  {
    auto [ours, theirs] = std::pair{BOTH(Registry, keyExists0)};
    pair(
        "keyExists0", 0, runs, [&] { sink = sink + vm.call(ours, registry, 2, shortPath, 0); },
        [&] { sink = sink + vm.call(theirs, other, 2, shortPath, 0); });
  }
  {
    auto [ours, theirs] = std::pair{BOTH(Registry, getValue0)};
    pair(
        "getValue0(REG_SZ)", 0, runs,
        [&] { object(vm.call(ours, registry, 2, shortPath, textName, 0)); },
        [&] { object(vm.call(theirs, other, 2, shortPath, textName, 0)); });
    pair(
        "getValue0(REG_DWORD)", 0, runs,
        [&] { object(vm.call(ours, registry, 2, shortPath, numberName, 0)); },
        [&] { object(vm.call(theirs, other, 2, shortPath, numberName, 0)); });
  }
  {
    auto [ours, theirs] = std::pair{BOTH(Win32UserInfo, getUserSid0)};
    pair(
        "getUserSid0", 0, runs, [&] { object(vm.call(ours, registry)); },
        [&] { object(vm.call(theirs, other)); });
  }
  {
    auto [ours, theirs] = std::pair{BOTH(FileVersion, compare0)};
    pair(
        "compare0", 0, runs, [&] { sink = sink + vm.call(ours, registry, versioned, versioned); },
        [&] { sink = sink + vm.call(theirs, other, versioned, versioned); });
  }
  {
    auto [ours, theirs] = std::pair{BOTH(FolderInfo, getSystemDirectory0)};
    pair(
        "getSystemDirectory0", 0, runs, [&] { object(vm.call(ours, registry)); },
        [&] { object(vm.call(theirs, other)); });
  }
  {
    auto [ours, theirs] = std::pair{BOTH(FolderInfo, getWindowsDirectory0)};
    pair(
        "getWindowsDirectory0", 0, runs, [&] { object(vm.call(ours, registry)); },
        [&] { object(vm.call(theirs, other)); });
  }
  {
    auto [ours, theirs] = std::pair{BOTH(FolderInfo, getDriveType0)};
    pair(
        "getDriveType0", 0, runs, [&] { sink = sink + vm.call(ours, registry, root); },
        [&] { sink = sink + vm.call(theirs, other, root); });
  }
  {
    auto [ours, theirs] = std::pair{BOTH(Registry, enumValues0)};
    pair(
        "enumValues0", kItems, runs, [&] { object(vm.call(ours, registry, 2, valuesPath, 0)); },
        [&] { object(vm.call(theirs, other, 2, valuesPath, 0)); });
  }
  {
    auto [ours, theirs] = std::pair{BOTH(Registry, enumSubKeys0)};
    pair(
        "enumSubKeys0", kItems, runs, [&] { object(vm.call(ours, registry, 2, subkeysPath, 0)); },
        [&] { object(vm.call(theirs, other, 2, subkeysPath, 0)); });
  }
#undef BOTH
  // FindClass alone: a native making 1000 lookups against one making none.
  const char* const kClasses[] = {"java/lang/String", "java/lang/Integer"};
  for (int which = 0; which < 2; ++which) {
    std::vector<double> differences;
    for (int r = 0; r < runs; ++r) {
      const double many = timed([&] { vm.call(findClasses, other, which, 1000); }, 20);
      const double none = timed([&] { vm.call(findClasses, other, which, 0); }, 20);
      differences.push_back((many - none) / 1000);
    }
    std::printf("FINDCLASS %s %.4f\n", kClasses[which], median(differences));
  }
  vm.call(remove, other, basePath);
  return 0;
}
