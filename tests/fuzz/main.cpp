// velonar_fuzz.exe: calls every native of velonar.dll with arguments drawn by their kinds and
// reports what goes wrong (scripts/fuzz runs it under Wine with the heap checks on).
//
//   velonar_fuzz [--seed S] [--seconds N] [--limit N] [--batch N] [--dir D] [--heap-log F]
//   velonar_fuzz --regressions FILE [--heap-log F]
//
// It starts itself as its workers and its children (the words that begin with --velonar-fuzz-).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/driver.h"
#include "fuzz/worker.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: velonar_fuzz [--seed S] [--seconds N] [--limit N] [--batch N] [--dir D] "
               "[--heap-log FILE]\n       velonar_fuzz --regressions FILE [--heap-log FILE]\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  // A child of the run: sleeps until it is ended (at most ten minutes), or ends at once.
  if (!args.empty() && args[0] == L"--velonar-fuzz-sleep") return Sleep(600000), 0;
  if (!args.empty() && args[0] == L"--velonar-fuzz-exit") return 0;
  const bool worker = !args.empty() && args[0] == L"--velonar-fuzz-worker";
  velonar::fuzz::WorkerOptions w;
  velonar::fuzz::DriverOptions d;
  for (size_t i = worker ? 1 : 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    if (i + 1 >= args.size()) return usage();
    const std::wstring& v = args[++i];
    const unsigned long long n = std::wcstoull(v.c_str(), nullptr, 10);
    if (a == L"--seed")
      w.seed = d.seed = n;
    else if (a == L"--seconds")
      w.seconds = d.seconds = static_cast<unsigned>(n);
    else if (a == L"--limit")
      w.limitSeconds = d.limitSeconds = static_cast<unsigned>(n);
    else if (a == L"--batch")
      d.batchSeconds = static_cast<unsigned>(n);
    else if (a == L"--dir")
      w.runDir = d.dir = v;
    else if (a == L"--heap-log")
      w.heapLog = d.heapLog = v;
    else if (a == L"--regressions")
      d.regressions = v;
    else if (a == L"--run")
      w.run = v;
    else if (a == L"--replay")
      w.replay = v;
    else
      return usage();
  }
  if (worker) return velonar::fuzz::runWorker(w);
  return velonar::fuzz::runDriver(d);
}
