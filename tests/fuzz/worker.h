// The process that makes the calls: a JNI host with velonar.dll, the run's scratch area, the
// checks of every call, and the corpus of calls that reached a new path.
#ifndef VELONAR_TESTS_FUZZ_WORKER_H
#define VELONAR_TESTS_FUZZ_WORKER_H

#include <cstdint>
#include <string>

namespace velonar::fuzz {

struct WorkerOptions {
  std::wstring runDir;   // the run's folder: corpus, journal, findings
  std::wstring run;      // the run's name, the prefix of everything its calls make
  std::wstring heapLog;  // where Wine writes its heap reports (empty: not checked)
  std::wstring replay;   // a file of calls to make one by one instead of random ones
  uint64_t seed = 1;
  unsigned seconds = 60;       // for random calls
  unsigned limitSeconds = 60;  // one call's limit
};

// Exit status: 0 when done, kHangStatus when a call ran past its limit. Not 3, the status of
// abort() (std::terminate, a failed assertion), which must count as a crash, not a hang.
constexpr int kHangStatus = 124;
int runWorker(const WorkerOptions& options);

// What a worker writes in the run's folder.
inline constexpr const wchar_t* kJournal = L"current-call.txt";  // the call being made
inline constexpr const wchar_t* kFindings = L"findings.txt";     // kind \t detail \t seed \t call
inline constexpr const wchar_t* kStats = L"stats.txt";           // natives, calls, "done"
inline constexpr const wchar_t* kPaths = L"paths.txt";           // native \t path, one each
inline constexpr const wchar_t* kCorpus = L"corpus.txt";         // calls that reached a new path
// Where a worker of `seed` faulted and the code on its stack (written only when it faults).
inline std::wstring faultFile(uint64_t seed) {
  return L"fault-" + std::to_wstring(seed) + L".txt";
}

}  // namespace velonar::fuzz

#endif
