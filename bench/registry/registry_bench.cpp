// The Registry natives called through the JNI host against the same registry work done with
// raw Win32 calls in this process. Each case alternates runs of both sides and reports the
// medians and their ratio; the keys it works on live below HKEY_CURRENT_USER\Software and are
// removed at the end.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "jnihost/host.h"

namespace {

// Seconds on the performance counter's own scale, so only the difference of two results means
// anything. The frequency is queried on the first call and kept.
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

// Takes a copy, so the caller's samples keep their order. `v` must not be empty. An odd count
// gives the middle sample (61 runs: index 30), an even count the mean of the two middle ones.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One side of a comparison. `work` is a single repetition, as `measure` does the looping;
// `prepare` may be null when a run needs no setup.
struct Side {
  std::function<void()> prepare;  // untimed, before each run
  std::function<void()> work;     // timed: `iterations` repetitions
};

// `native` and `raw` are median seconds per repetition; `target` is the highest native/raw ratio
// that still passes.
struct Result {
  const char* name;
  double native;
  double raw;
  double target;
};

Result measure(const char* name, int runs, int iterations, double target, const Side& native,
               const Side& raw) {
  std::vector<double> ours, theirs;
  // One run: setup first, then the clock starts, and the elapsed time is divided by `iterations`.
  // The cost of calling through std::function falls on both sides.
  auto timed = [&](const Side& side) {
    if (side.prepare) side.prepare();
    const double start = now();
    for (int i = 0; i < iterations; ++i) side.work();
    return (now() - start) / iterations;
  };
  // These two results are dropped, but `prepare` and `work` run in full, so any state they change
  // is changed here too.
  timed(native);  // warm both paths once
  timed(raw);
  // Even runs start with the native, odd ones with raw: of 61 runs, 31 start with the native and
  // 30 with raw.
  for (int r = 0; r < runs; ++r) {
    // Alternating order, so that neither side always runs on a warmer cache.
    if (r % 2) {
      theirs.push_back(timed(raw));
      ours.push_back(timed(native));
    } else {
      ours.push_back(timed(native));
      theirs.push_back(timed(raw));
    }
  }
  return {name, median(ours), median(theirs), target};
}

std::wstring programDirectory() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L"\\/"));
}

// Opens the key if it exists, otherwise creates it along with missing parents. The caller owns the
// returned handle and must close it.
HKEY createKey(HKEY parent, const std::wstring& path) {
  HKEY key = nullptr;
  RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  return key;
}

}  // namespace

int main() {
  const std::wstring dllPath = programDirectory() + L"\\velonar.dll";
  jnihost::Library lib(dllPath);
  if (!lib.loaded()) {
    std::printf("velonar.dll did not load\n");
    return 1;
  }
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (GetFileAttributesExW(dllPath.c_str(), GetFileExInfoStandard, &attributes))
    std::printf("velonar.dll size: %lu bytes\n", attributes.nFileSizeLow);

  jnihost::Vm vm;
  // Must come before findClass, which returns null for a class that has not been declared.
  jnihost::declarePlatformClasses(vm);
  jclass registry = vm.findClass(VELONAR_PACKAGE_PATH "Registry");
  auto keyExists = JNIHOST_NATIVE(lib, Registry, keyExists0);
  auto getValue = JNIHOST_NATIVE(lib, Registry, getValue0);
  auto setValue = JNIHOST_NATIVE(lib, Registry, setValue0);
  auto enumValues = JNIHOST_NATIVE(lib, Registry, enumValues0);
  auto enumSubKeys = JNIHOST_NATIVE(lib, Registry, enumSubKeys0);
  auto deleteKey = JNIHOST_NATIVE(lib, Registry, deleteKey0);

  // The process id keeps simultaneous runs apart. All test keys sit below this one, so deleting it
  // at the end clears everything.
  const std::wstring base = L"Software\\velonar-bench-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring small = base + L"\\small", values = base + L"\\values",
                     subkeys = base + L"\\subkeys", tree = base + L"\\tree";
  HKEY smallKey = createKey(HKEY_CURRENT_USER, small);
  // 22 is the size in bytes: 10 characters plus the terminator, 2 bytes each.
  RegSetValueExW(smallKey, L"name", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"short text"), 22);
  RegCloseKey(smallKey);
  HKEY valuesKey = createKey(HKEY_CURRENT_USER, values);
  for (int i = 0; i < 10000; ++i) {
    const std::wstring name = L"value" + std::to_wstring(i);
    RegSetValueExW(valuesKey, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4);
  }
  RegCloseKey(valuesKey);
  HKEY subkeysKey = createKey(HKEY_CURRENT_USER, subkeys);
  for (int i = 0; i < 10000; ++i)
    RegCloseKey(createKey(subkeysKey, L"subkey" + std::to_wstring(i)));
  RegCloseKey(subkeysKey);
  // 5000 keys: 50 branches of one key and 99 leaves each.
  auto buildTree = [&] {
    HKEY root = createKey(HKEY_CURRENT_USER, tree);
    for (int b = 0; b < 50; ++b) {
      HKEY branch = createKey(root, L"branch" + std::to_wstring(b));
      for (int l = 0; l < 99; ++l) RegCloseKey(createKey(branch, L"leaf" + std::to_wstring(l)));
      RegCloseKey(branch);
    }
    RegCloseKey(root);
  };

  // Java strings exist before a native is called; they are made once here.
  jstring smallPath = vm.newString(small), valueName = vm.newString(std::wstring(L"name"));
  jstring text = vm.newString(std::wstring(L"short text"));
  jstring valuesPath = vm.newString(values), subkeysPath = vm.newString(subkeys);
  jstring treePath = vm.newString(tree);
  std::vector<BYTE> buffer(100000);
  // Registry value names have at most 16,383 characters, so this holds the longest plus its
  // terminator. Allocated here to keep allocation out of the raw timings.
  std::vector<wchar_t> nameBuffer(16384);

  std::vector<Result> results;
  results.push_back(measure("keyExists0", 61, 300, 1.15,
                            {nullptr, [&] { vm.call(keyExists, registry, 2, smallPath, 0); }},
                            {nullptr, [&] {
                               HKEY k;
                               if (RegOpenKeyExW(HKEY_CURRENT_USER, small.c_str(), 0, KEY_READ,
                                                 &k) == ERROR_SUCCESS)
                                 RegCloseKey(k);
                             }}));
  // The returned local reference is deleted within the timed work, so 300 repetitions do not pile
  // up references; the native side's time includes that deletion.
  results.push_back(measure(
      "getValue0 (short REG_SZ)", 61, 300, 1.15,
      {nullptr, [&] { vm.deleteLocal(vm.call(getValue, registry, 2, smallPath, valueName, 0)); }},
      {nullptr, [&] {
         HKEY k;
         if (RegOpenKeyExW(HKEY_CURRENT_USER, small.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
           return;
         // `size` goes in as the buffer's capacity and comes back as the bytes stored, so it is
         // set afresh for every query.
         DWORD type, size = static_cast<DWORD>(buffer.size());
         RegQueryValueExW(k, L"name", nullptr, &type, buffer.data(), &size);
         RegCloseKey(k);
       }}));
  results.push_back(measure(
      "setValue0 (short REG_SZ)", 61, 300, 1.15,
      {nullptr,
       [&] {
         vm.call(setValue, registry, 2, smallPath, valueName, static_cast<jobject>(text), 1, 0);
       }},
      {nullptr, [&] {
         HKEY k;
         if (RegCreateKeyExW(HKEY_CURRENT_USER, small.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &k, nullptr) != ERROR_SUCCESS)
           return;
         RegSetValueExW(k, L"name", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"short text"), 22);
         RegCloseKey(k);
       }}));
  // A single repetition per run is enough here, because one call already walks 10,000 values.
  results.push_back(measure(
      "enumValues0 (10000 values)", 11, 1, 1.25,
      {nullptr, [&] { vm.deleteLocal(vm.call(enumValues, registry, 2, valuesPath, 0)); }},
      {nullptr, [&] {
         HKEY k;
         if (RegOpenKeyExW(HKEY_CURRENT_USER, values.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
           return;
         // Ends at the first call that does not succeed, normally at index 10,000, one past the
         // last value.
         for (DWORD i = 0;; ++i) {
           // The call overwrites `count` with the name's length. Without the reset, a 6 left by
           // "value0" would be too small for "value10".
           DWORD count = static_cast<DWORD>(nameBuffer.size());
           if (RegEnumValueW(k, i, nameBuffer.data(), &count, nullptr, nullptr, nullptr, nullptr) !=
               ERROR_SUCCESS)
             break;
         }
         RegCloseKey(k);
       }}));
  results.push_back(measure(
      "enumSubKeys0 (10000 subkeys)", 11, 1, 1.15,
      {nullptr, [&] { vm.deleteLocal(vm.call(enumSubKeys, registry, 2, subkeysPath, 0)); }},
      {nullptr, [&] {
         HKEY k;
         if (RegOpenKeyExW(HKEY_CURRENT_USER, subkeys.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
           return;
         for (DWORD i = 0;; ++i) {
           // In characters; key names are limited to 255, and 4096 stays within `nameBuffer`.
           DWORD count = 4096;
           if (RegEnumKeyExW(k, i, nameBuffer.data(), &count, nullptr, nullptr, nullptr, nullptr) !=
               ERROR_SUCCESS)
             break;
         }
         RegCloseKey(k);
       }}));
  // Iterations must stay at 1: `prepare` runs once per run, so a second repetition would find no
  // tree to delete.
  results.push_back(
      measure("deleteKey0 (5000 keys) vs RegDeleteTreeW", 7, 1, 1.15,
              {buildTree, [&] { vm.call(deleteKey, registry, 2, treePath, JNI_FALSE, 0); }},
              {buildTree, [&] { RegDeleteTreeW(HKEY_CURRENT_USER, tree.c_str()); }}));

  // The native's own deletion, checked once outside the timing.
  buildTree();
  vm.call(deleteKey, registry, 2, treePath, JNI_FALSE, 0);
  HKEY probe;
  // Testing the top key is enough, since a registry key cannot outlive its parent.
  const bool treeLeft =
      RegOpenKeyExW(HKEY_CURRENT_USER, tree.c_str(), 0, KEY_READ, &probe) == ERROR_SUCCESS;
  if (treeLeft) RegCloseKey(probe);
  // Runs after the probe, because it would also remove whatever deleteKey0 had left.
  RegDeleteTreeW(HKEY_CURRENT_USER, base.c_str());

  std::printf("%-42s %14s %14s %8s %8s\n", "case", "native (us)", "raw Win32 (us)", "ratio",
              "target");
  bool met = true;
  for (const Result& r : results) {
    // For example, 12 us against 10 us gives 1.2, which is over a target of 1.15 but within 1.25.
    const double ratio = r.native / r.raw;
    const bool ok = ratio <= r.target;
    met = met && ok;
    std::printf("%-42s %14.2f %14.2f %8.3f %8.2f%s\n", r.name, r.native * 1e6, r.raw * 1e6, ratio,
                r.target, ok ? "" : "  over target");
  }
  if (treeLeft) std::printf("deleteKey0 left keys of the tree behind\n");
  std::printf("%s\n", met && !treeLeft ? "all targets met" : "some targets missed");
  // Missed targets show only in the printed text; exit code 1 is used when the library does not
  // load.
  return 0;
}
