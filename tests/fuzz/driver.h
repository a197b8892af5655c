// The fuzzer's driver: batches of calls in child processes, findings minimised and kept.
#ifndef VELONAR_TESTS_FUZZ_DRIVER_H
#define VELONAR_TESTS_FUZZ_DRIVER_H

#include <cstdint>
#include <string>

namespace velonar::fuzz {

struct DriverOptions {
  std::wstring dir;          // the run's folder (default: a new one in the temporary folder)
  std::wstring heapLog;      // the file Wine's heap reports go to (empty: not checked)
  std::wstring regressions;  // a table of calls to make, each alone, instead of fuzzing
  uint64_t seed = 1;
  unsigned seconds = 60;
  unsigned batchSeconds = 120;
  unsigned limitSeconds = 60;
};

// 0 when nothing was found (or every regression case passed), 1 otherwise.
int runDriver(const DriverOptions& options);

}  // namespace velonar::fuzz

#endif
