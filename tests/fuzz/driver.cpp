// The fuzzer's driver: runs the calls in child processes (a batch at a time, so that a crash or
// a hang ends one batch, not the run), reads what each found, minimises every new finding by
// making its call again alone in a fresh child, and keeps each as a reproducer.
#include "fuzz/driver.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "common/testing.h"
#include "fuzz/generate.h"
#include "fuzz/model.h"
#include "fuzz/scratch.h"
#include "fuzz/worker.h"

namespace velonar::fuzz {

namespace {

std::string narrow(const std::wstring& w) {
  return velonar::testing::utf8(w);
}

std::string readAll(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Finding {
  std::string kind, detail, seed, call;
  std::string context;  // the file of the calls before it, in the run's folder
};

bool parseFinding(const std::string& line, Finding& f) {
  const size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
  if (c == std::string::npos) return false;
  f = {line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1, c - b - 1),
       line.substr(c + 1), ""};
  if (const size_t mark = f.call.find("\t#"); mark != std::string::npos) {
    f.context = f.call.substr(mark + 2);
    f.call.resize(mark);
  }
  // A worker that crashed or hung left its last calls behind.
  if (f.context.empty() && (f.kind == "crash" || f.kind == "hang"))
    f.context = "context-" + f.seed + "-end.txt";
  return true;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) out.push_back(l);
  return out;
}

std::string nativeOf(const std::string& call) {
  return call.substr(0, call.find('\t'));
}

// Findings of one kind, native and detail (numbers and addresses aside) are one finding.
std::string keyOf(const Finding& f) {
  static const std::regex kNumbers("(0x)?[0-9a-fA-F]{2,}|[0-9]+");
  return f.kind + " " + nativeOf(f.call) + " " + std::regex_replace(f.detail, kNumbers, "#");
}

struct ChildResult {
  DWORD status = 0;
  bool done = false;
  bool timedOut = false;
};

class Driver {
 public:
  explicit Driver(const DriverOptions& o) : o_(o) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    self_ = self;
    run_ = L"vfz" + std::to_wstring(GetCurrentProcessId() % 100000);
    if (o_.dir.empty()) {
      wchar_t temp[MAX_PATH];
      GetTempPathW(MAX_PATH, temp);
      o_.dir = std::wstring(temp) + L"velonar-fuzz-" + run_;
    }
    std::filesystem::create_directories(o_.dir + L"\\replay");
    std::filesystem::create_directories(o_.dir + L"\\findings");
  }
  int fuzz();
  int regressions();

 private:
  ChildResult child(const std::wstring& dir, uint64_t seed, unsigned seconds,
                    const std::wstring& replay);
  std::vector<Finding> newFindings();
  bool reproduces(const Finding& f, const Call& c);
  bool reproduces(const Finding& f, const std::vector<std::string>& calls);
  std::vector<std::string> withContext(const Finding& f, bool& reproduced);
  Call minimise(const Finding& f, bool& alone);
  void keep(const Finding& f);
  void summary(unsigned seconds);

  DriverOptions o_;
  std::wstring self_, run_;
  size_t findingsRead_ = 0;
  std::set<std::string> known_;
  std::vector<std::string> reported_;
  int kept_ = 0;
  ULONGLONG minimiseUntil_ = ~0ull;
};

ChildResult Driver::child(const std::wstring& dir, uint64_t seed, unsigned seconds,
                          const std::wstring& replay) {
  std::wstring line = L"\"" + self_ + L"\" --velonar-fuzz-worker --dir \"" + dir + L"\" --run " +
                      run_ + L" --seed " + std::to_wstring(seed) + L" --seconds " +
                      std::to_wstring(seconds) + L" --limit " + std::to_wstring(o_.limitSeconds);
  if (!o_.heapLog.empty()) line += L" --heap-log \"" + o_.heapLog + L"\"";
  if (!replay.empty()) line += L" --replay \"" + replay + L"\"";
  std::error_code ignored;
  std::filesystem::remove(dir + L"\\" + kStats, ignored);
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};
  ChildResult r;
  // The worker's children (its sleeping child, the programs its calls started) end with it,
  // even when it crashed.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      nullptr, &si, &pi)) {
    r.status = GetLastError();
    CloseHandle(job);
    return r;
  }
  AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  // The worker's own watchdog ends a call past its limit; this one ends a worker that could
  // not (its watchdog held up by a lock the hanging call holds).
  const DWORD wait = (seconds + o_.limitSeconds * 2 + 120) * 1000;
  if (WaitForSingleObject(pi.hProcess, wait) == WAIT_TIMEOUT) {
    TerminateProcess(pi.hProcess, kHangStatus);
    WaitForSingleObject(pi.hProcess, 10000);
    r.timedOut = true;
  }
  GetExitCodeProcess(pi.hProcess, &r.status);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(job);
  const std::string stats = readAll(dir + L"\\" + kStats);
  r.done = stats.find("done\n") != std::string::npos;
  // A crash or a hang leaves its last calls in the journal, the one it made last.
  const bool clean = r.done && r.status == 0;
  if (clean) return r;
  const std::string journal = readAll(dir + L"\\" + kJournal);
  const auto recent = lines(journal);
  const std::string last = recent.empty() ? "" : recent.back();
  std::ofstream(std::filesystem::path(dir + L"\\context-" + std::to_wstring(seed) + L"-end.txt"),
                std::ios::binary)
      << journal;
  std::ofstream found(std::filesystem::path(dir + L"\\" + kFindings),
                      std::ios::app | std::ios::binary);
  if (r.timedOut) {
    found << "hang\tthe worker did not end\t" << seed << "\t" << last << "\n";
  } else if (r.status != static_cast<DWORD>(kHangStatus)) {
    char status[32];
    std::snprintf(status, sizeof status, "status 0x%08lX", static_cast<unsigned long>(r.status));
    // Where it faulted, when the worker's filter could say.
    const std::string fault = readAll(dir + L"\\" + faultFile(seed));
    const std::string at = fault.substr(0, fault.find('\n'));
    found << "crash\t" << status
          << (at.empty() ? "" : " " + at + " (" + narrow(faultFile(seed)) + ")") << "\t" << seed
          << "\t" << last << "\n";
  }
  return r;
}

std::vector<Finding> Driver::newFindings() {
  const std::string text = readAll(o_.dir + L"\\" + kFindings);
  std::vector<Finding> out;
  size_t at = findingsRead_;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    Finding f;
    if (parseFinding(text.substr(at, end - at), f)) out.push_back(f);
  }
  findingsRead_ = at;
  return out;
}

bool Driver::reproduces(const Finding& f, const Call& c) {
  return reproduces(f, std::vector<std::string>{format(c)});
}

bool Driver::reproduces(const Finding& f, const std::vector<std::string>& calls) {
  const std::wstring dir = o_.dir + L"\\replay";
  const std::wstring file = dir + L"\\call.txt";
  std::ofstream out(std::filesystem::path(file), std::ios::binary);
  for (const std::string& c : calls) out << c << "\n";
  out.close();
  std::error_code ignored;
  std::filesystem::remove(dir + L"\\" + kFindings, ignored);
  child(dir, 0, 0, file);
  const std::string found = readAll(dir + L"\\" + kFindings);
  return found.rfind(f.kind + "\t", 0) == 0 ||
         found.find("\n" + f.kind + "\t") != std::string::npos;
}

// The call with each argument as plain as it can be made while the finding stays.
Call Driver::minimise(const Finding& f, bool& alone) {
  Call c;
  // Minimising takes at most its share of the run: a finding past it is kept as made.
  alone = parse(f.call, c) && findNative(c.native) && GetTickCount64() < minimiseUntil_ &&
          reproduces(f, c);
  if (!alone) return c;
  const Native& n = *findNative(c.native);
  // Each try of a hang waits out the limit.
  int budget = f.kind == "hang" ? 4 : f.kind == "crash" ? 16 : 40;
  for (size_t i = 0; i < c.args.size() && budget > 0 && GetTickCount64() < minimiseUntil_; ++i) {
    Call plain = c;
    plain.args[i] = plainest(n, i);
    if (format(plain.args[i]) != format(c.args[i]) && budget-- > 0 && reproduces(f, plain)) {
      c = plain;
      continue;
    }
    for (bool smaller = true; smaller && budget > 0;) {
      smaller = false;
      for (const Arg& s : shrink(c.args[i])) {
        if (budget-- <= 0) break;
        Call less = c;
        less.args[i] = s;
        if (reproduces(f, less)) {
          c = less;
          smaller = true;
          break;
        }
      }
    }
  }
  return c;
}

// A finding that needs the calls before it: those of its context that it cannot do without,
// each left out in turn.
std::vector<std::string> Driver::withContext(const Finding& f, bool& reproduced) {
  std::vector<std::string> calls =
      lines(readAll(o_.dir + L"\\" + std::wstring(f.context.begin(), f.context.end())));
  reproduced = !f.context.empty() && calls.size() > 1 && GetTickCount64() < minimiseUntil_ &&
               reproduces(f, calls);
  if (!reproduced) return {f.call};
  for (size_t i = 0; i + 1 < calls.size() && GetTickCount64() < minimiseUntil_;) {
    std::vector<std::string> fewer = calls;
    fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
    if (reproduces(f, fewer))
      calls = fewer;
    else
      ++i;
  }
  return calls;
}

void Driver::keep(const Finding& f) {
  if (!known_.insert(keyOf(f)).second) return;
  bool alone = false, inContext = false;
  const Call c = minimise(f, alone);
  const std::vector<std::string> calls =
      alone ? std::vector<std::string>{format(c)} : withContext(f, inContext);
  const std::wstring file = o_.dir + L"\\findings\\" + std::to_wstring(++kept_) + L".txt";
  std::ofstream out{std::filesystem::path(file), std::ios::binary};
  out << "# " << f.kind << ": " << f.detail << "\n# seed " << f.seed << ", " << VELONAR_FUZZ_ARCH
      << (alone       ? ", minimised"
          : inContext ? ", made again after the calls before it that it needs"
                      : ", not made again (not alone, not after its calls, or no time left)")
      << "\n";
  for (const std::string& line : calls) out << line << "\n";
  const std::string line =
      "finding " + std::to_string(kept_) + ": " + f.kind + " " + c.native + ": " +
      f.detail.substr(0, 160) + "\n  " + describe(c).substr(0, 400) +
      (calls.size() > 1 ? "\n  after " + std::to_string(calls.size() - 1) + " calls" : "") +
      "\n  -> " + narrow(file);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  reported_.push_back(line);
}

void Driver::summary(unsigned seconds) {
  const std::string stats = readAll(o_.dir + L"\\" + kStats + std::wstring(L".all"));
  unsigned long long calls = 0;
  std::set<std::string> covered;
  size_t functions = 0;
  std::istringstream in(stats);
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string what = line.substr(0, tab), value = line.substr(tab + 1);
    if (what == "calls") calls += std::stoull(value);
    if (what == "covered") covered.insert(value);
    if (what == "functions") functions = std::max<size_t>(functions, std::stoul(value));
  }
  std::set<std::string> paths;
  std::ifstream p(std::filesystem::path(o_.dir + L"\\" + kPaths));
  for (std::string line; std::getline(p, line);) paths.insert(line);
  std::printf("velonar-fuzz (%s), seed %llu, %u s:\n", VELONAR_FUZZ_ARCH,
              static_cast<unsigned long long>(o_.seed), seconds);
  std::printf("  calls made:                   %llu\n", calls);
  std::printf("  natives covered:              %zu of %zu\n", covered.size(), natives().size());
  for (const Native& n : natives()) {
    if (const auto why = Scratch::leftOut(n))
      std::printf("    left out: %s (%s)\n", n.name.c_str(), why->c_str());
    else if (!covered.count(n.name))
      std::printf("    not reached: %s\n", n.name.c_str());
  }
  std::printf("  Windows functions hooked:     %zu\n", functions);
  std::printf("  distinct Windows-call paths:  %zu\n", paths.size());
  std::printf("  heap checks:                  %s\n", o_.heapLog.empty() ? "off" : "on");
  std::printf("  findings:                     %d%s\n", kept_,
              kept_ ? (" (reproducers in " + narrow(o_.dir) + "\\findings)").c_str() : "");
  std::fflush(stdout);
}

int Driver::fuzz() {
  const ULONGLONG start = GetTickCount64();
  const ULONGLONG end = start + o_.seconds * 1000ull;
  minimiseUntil_ = end + 60000 + o_.seconds * 200ull;
  for (uint64_t batch = 0; GetTickCount64() + 5000 < end; ++batch) {
    const unsigned left = static_cast<unsigned>((end - GetTickCount64()) / 1000);
    child(o_.dir, o_.seed * 1000003ull + batch, std::min(o_.batchSeconds, left), L"");
    std::ofstream(std::filesystem::path(o_.dir + L"\\" + kStats + std::wstring(L".all")),
                  std::ios::app | std::ios::binary)
        << readAll(o_.dir + L"\\" + kStats);
    for (const Finding& f : newFindings()) keep(f);
  }
  Scratch::removeAll(run_);
  summary(static_cast<unsigned>((GetTickCount64() - start) / 1000));
  return kept_ ? 1 : 0;
}

// The table's cases: a comment, then the calls of the case, made in one worker.
int Driver::regressions() {
  std::vector<std::pair<std::string, std::vector<std::string>>> cases;
  std::ifstream in(std::filesystem::path(o_.regressions), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Call c;
    // A case is named by the last comment before its calls.
    if (line.rfind("#", 0) == 0 && !cases.empty() && cases.back().second.empty())
      cases.back().first = line;
    else if (line.rfind("#", 0) == 0)
      cases.push_back({line, {}});
    else if (parse(line, c) && !cases.empty())
      cases.back().second.push_back(line);
  }
  int failed = 0;
  for (const auto& [comment, calls] : cases) {
    for (const std::string& line : calls) {
      Call c;
      if (!parse(line, c) || !findNative(c.native))
        ++failed, std::printf("[ FAILED ] %s: no native %s\n", comment.c_str(), c.native.c_str());
    }
    const std::wstring dir = o_.dir + L"\\replay";
    std::error_code ignored;
    std::filesystem::remove(dir + L"\\" + kFindings, ignored);
    std::ofstream out(std::filesystem::path(dir + L"\\call.txt"), std::ios::binary);
    for (const std::string& line : calls) out << line << "\n";
    out.close();
    const ChildResult r = child(dir, 0, 0, dir + L"\\call.txt");
    const std::string found = readAll(dir + L"\\" + kFindings);
    const bool passed = r.status == 0 && r.done && found.empty();
    failed += passed ? 0 : 1;
    std::printf("[ %s ] %s (%zu calls)\n%s", passed ? "ok" : "FAILED", comment.c_str(),
                calls.size(), passed ? "" : ("  " + found).c_str());
  }
  Scratch::removeAll(run_);
  std::printf("regressions: %zu cases, %d failed\n", cases.size(), failed);
  return failed ? 1 : 0;
}

}  // namespace

int runDriver(const DriverOptions& options) {
  Driver d(options);
  return options.regressions.empty() ? d.fuzz() : d.regressions();
}

}  // namespace velonar::fuzz
