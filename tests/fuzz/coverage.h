// Which Windows functions a native called: every function velonar.dll imports, and every one
// it finds at run time through GetProcAddress, is reached through a small stub of ours that
// counts its calls before it jumps on, so that a call's set of Windows functions (its path)
// tells how far its arguments took it.
#ifndef VELONAR_TESTS_FUZZ_COVERAGE_H
#define VELONAR_TESTS_FUZZ_COVERAGE_H

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velonar::fuzz {

class Coverage {
 public:
  // Points every code import of `module` at a counting stub; GetProcAddress answers with one.
  explicit Coverage(HMODULE module);
  Coverage(const Coverage&) = delete;
  Coverage& operator=(const Coverage&) = delete;

  // The counts now, to compare with those after a call.
  std::vector<uint32_t> snapshot() const;
  // The functions called since `before`, each with the order of magnitude of its count, as one
  // value that tells one path from another.
  uint64_t path(const std::vector<uint32_t>& before) const;
  // Their names, for a report.
  std::vector<std::string> called(const std::vector<uint32_t>& before) const;
  size_t functions() const;

 private:
  struct Stub;
  static void* stubFor(void* target, const std::string& name);
  static FARPROC WINAPI getProcAddress(HMODULE module, LPCSTR name);
};

}  // namespace velonar::fuzz

#endif
