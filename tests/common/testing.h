// What every suite shares: a fixture that hosts velonar.dll in the JNI host and fails the
// test on any JNI violation, unique names for what a test creates, Wine detection, and
// child processes.
#ifndef VELONAR_TESTS_COMMON_TESTING_H
#define VELONAR_TESTS_COMMON_TESTING_H

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "jnihost/host.h"

namespace velonar::testing {

// True when running under Wine (ntdll exports wine_get_version).
bool isWine();

// A name no other test, run or process uses: prefix, process id and a counter.
std::wstring uniqueName(std::wstring_view prefix);

// The library holds the copy of a Java string of fewer than 260 units on its stack, so that
// only a longer one allocates, and only its copy can be refused for want of memory (by
// jnihost::Fault::StringCopy or ShortMemory): `text` with `pad` after it up to `units` units.
constexpr size_t kHeapCopyUnits = 300;
std::wstring copiedOnTheHeap(std::wstring_view text, size_t units = kHeapCopyUnits,
                             wchar_t pad = L'x');

// The same file or folder named through ".\\" steps before its last name (or after a root),
// so that its path is long enough to be copied to the heap: `extra` steps more tell one such
// path from another by its length.
std::wstring throughSteps(std::wstring_view path, size_t extra = 0);

// A text in UTF-8, as the host's fault injection matches strings.
std::string utf8(std::wstring_view text);

// The directory of the running test program (the build directory, beside velonar.dll).
std::wstring programDirectory();

// The build directory of the library of the other bitness, holding its velonar.dll: by
// default the sibling of this program's (build-x64\\ beside build\\, and build\\ beside
// build-x64\\); VELONAR_BUILD_X64 or VELONAR_BUILD (a Unix path under Wine) names it instead.
// Empty, with the reason in `why`, when that library is not built there.
std::wstring otherBuildDirectory(std::string* why = nullptr);

struct ProcessResult {
  DWORD exitCode = static_cast<DWORD>(-1);
  std::string output;  // standard output and standard error together
};
// Runs a command line to its end (in `directory` when given) and collects its output, for
// `timeoutMs` at most in all: exitCode stays -1 for a program still running then.
ProcessResult runProcess(const std::wstring& commandLine, DWORD timeoutMs = 120000,
                         const std::wstring& directory = L"");

// The handles this process holds: GetProcessHandleCount where it counts them, and under Wine
// (where it always gives 0) a count of this process's own handle values that answer.
long processHandleCount();

// Committed private memory, region by region: what PrivateUsage counts, for systems (Wine)
// that leave that counter at zero.
SIZE_T committedPrivateBytes();

// The library, loaded once per test program.
jnihost::Library& library();

// Base fixture: a fresh host with the platform classes declared. At the end of each test,
// the host must have recorded no violation and nothing may still be held.
class NativeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Global reference to a platform class by simple name ("Registry", or the API's
  // "NativeCalls").
  jclass cls(const char* simpleName);

  jnihost::Vm vm;
};

}  // namespace velonar::testing

#define VELONAR_SKIP_UNDER_WINE(reason)                         \
  do {                                                          \
    if (::velonar::testing::isWine()) GTEST_SKIP() << (reason); \
  } while (0)

#endif
