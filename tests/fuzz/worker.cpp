#include "fuzz/worker.h"

#include <windows.h>
#include <commctrl.h>

#include <filesystem>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "common/dialog_dismisser.h"
#include "common/native_output.h"
#include "common/testing.h"
#include "fuzz/coverage.h"
#include "fuzz/fault.h"
#include "fuzz/generate.h"
#include "fuzz/model.h"
#include "fuzz/scratch.h"
#include "jnihost/import_hook.h"

namespace velonar::fuzz {

namespace {

using jnihost::Value;

std::string utf8(const std::wstring& w) {
  return velonar::testing::utf8(w);
}

// Ends this process, naming the call, when one call runs past its limit. It writes its
// finding without allocating (through a file opened before, from text made before): the call
// that hangs may hold the heap's lock.
class Watchdog {
 public:
  Watchdog(unsigned limitSeconds, const std::wstring& findings, uint64_t seed)
      : limitMs_(limitSeconds * 1000ull),
        head_("hang\tran past " + std::to_string(limitSeconds) + " s\t" + std::to_string(seed) +
              "\t"),
        findings_(CreateFileW(findings.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0,
                              nullptr)),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        thread_([this] { run(); }) {}
  ~Watchdog() {
    SetEvent(stop_);
    thread_.join();
    CloseHandle(stop_);
    if (findings_ != INVALID_HANDLE_VALUE) CloseHandle(findings_);
  }
  void started(const std::string& line) {
    std::lock_guard lock(mu_);
    call_ = line;
    since_ = GetTickCount64();
  }
  void finished() {
    std::lock_guard lock(mu_);
    since_ = 0;
  }

 private:
  void run() {
    while (WaitForSingleObject(stop_, 500) == WAIT_TIMEOUT) {
      std::lock_guard lock(mu_);
      if (!since_ || GetTickCount64() - since_ < limitMs_) continue;
      DWORD written = 0;
      WriteFile(findings_, head_.data(), static_cast<DWORD>(head_.size()), &written, nullptr);
      WriteFile(findings_, call_.data(), static_cast<DWORD>(call_.size()), &written, nullptr);
      WriteFile(findings_, "\n", 1, &written, nullptr);
      TerminateProcess(GetCurrentProcess(), kHangStatus);
    }
  }
  ULONGLONG limitMs_;
  std::string head_;
  HANDLE findings_;
  HANDLE stop_;
  std::mutex mu_;
  std::string call_;
  ULONGLONG since_ = 0;
  std::thread thread_;
};

// Reads what Wine's heap checks reported since the last look.
class HeapLog {
 public:
  explicit HeapLog(const std::wstring& path) {
    if (path.empty()) return;
    file_ = CreateFileW(path.c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) file_ = nullptr;
    fresh();
  }
  ~HeapLog() {
    if (file_) CloseHandle(file_);
  }
  bool on() const { return file_ != nullptr; }
  // The first heap report written since the last call, or "".
  std::string fresh() {
    if (!file_) return "";
    LARGE_INTEGER size{};
    GetFileSizeEx(file_, &size);
    if (size.QuadPart <= seen_) return "";
    std::string text(static_cast<size_t>(size.QuadPart - seen_), '\0');
    LARGE_INTEGER at{};
    at.QuadPart = seen_;
    SetFilePointerEx(file_, at, nullptr, FILE_BEGIN);
    DWORD read = 0;
    ReadFile(file_, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
    seen_ += read;
    static const std::regex kReport("[0-9a-f]+:(warn|err):heap:[^\n]*");
    std::smatch m;
    return std::regex_search(text, m, kReport) ? m.str() : "";
  }

 private:
  HANDLE file_ = nullptr;
  long long seen_ = 0;
};

// Replaces ShellExecuteW for the library: the elevated start is recorded, never shown.
HINSTANCE WINAPI refusedShellExecute(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
  SetLastError(ERROR_CANCELLED);
  // SE_ERR_ACCESSDENIED
  return reinterpret_cast<HINSTANCE>(intptr_t{5});
}

// Waits of the library made short: its retry loops (a pipe that is not there yet, a service
// that is still stopping) take their every step, in a fraction of their time.
constexpr DWORD kLongestWaitMs = 10;
void WINAPI shortSleep(DWORD ms) {
  Sleep(ms < kLongestWaitMs ? ms : kLongestWaitMs);
}
BOOL WINAPI shortPipeWait(LPCWSTR name, DWORD ms) {
  return WaitNamedPipeW(name, ms < kLongestWaitMs ? ms : kLongestWaitMs);
}

struct Outcome {
  uint64_t path = 0;
  std::vector<std::string> problems;  // "kind\tdetail"
};

class Worker {
 public:
  explicit Worker(const WorkerOptions& o)
      : o_(o),
        random_(o.seed),
        coverage_(velonar::testing::library().module()),
        heap_(o.heapLog),
        watchdog_(o.limitSeconds, o.runDir + L"\\" + kFindings, o.seed) {
    jnihost::declarePlatformClasses(vm_);
    scratch_ = std::make_unique<Scratch>(vm_, o.run);
    journal_ = CreateFileW((o.runDir + L"\\" + kJournal).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           nullptr, CREATE_ALWAYS, 0, nullptr);
    shell_ = std::make_unique<jnihost::ImportHook>(velonar::testing::library().module(),
                                                   "shell32.dll", "ShellExecuteW",
                                                   reinterpret_cast<void*>(&refusedShellExecute));
    const HMODULE library = velonar::testing::library().module();
    sleep_ = std::make_unique<jnihost::ImportHook>(library, "kernel32.dll", "Sleep",
                                                   reinterpret_cast<void*>(&shortSleep));
    pipeWait_ = std::make_unique<jnihost::ImportHook>(library, "kernel32.dll", "WaitNamedPipeW",
                                                      reinterpret_cast<void*>(&shortPipeWait));
    loadCorpus();
  }
  ~Worker() {
    if (journal_ != INVALID_HANDLE_VALUE) CloseHandle(journal_);
  }

  int run();

 private:
  Outcome make(const Native& n, Call& call);
  void check(const Native& n, const Value& result, const std::string& out, Outcome& o);
  Call next(const Native& n);
  void record(const Native& n, const Call& call, const Outcome& o);
  void growth();
  void loadCorpus();
  void firstDialog();
  void writeStats(bool done);
  void journal(const std::string& line);
  std::string context() const;

  WorkerOptions o_;
  Random random_;
  jnihost::TestVm vm_;
  Coverage coverage_;
  HeapLog heap_;
  Watchdog watchdog_;
  std::unique_ptr<Scratch> scratch_;
  std::unique_ptr<jnihost::ImportHook> shell_, sleep_, pipeWait_;
  HANDLE journal_ = INVALID_HANDLE_VALUE;
  static constexpr size_t kContextCalls = 16;
  std::deque<std::string> recent_;
  std::map<std::string, std::vector<Call>> corpus_;
  std::set<std::pair<std::string, uint64_t>> paths_;
  std::set<std::string> covered_;
  unsigned calls_ = 0;
};

// The last calls, the one being made last: what a finding that needs the calls before it is
// made again with.
void Worker::journal(const std::string& line) {
  recent_.push_back(line.size() < 200000 ? line : line.substr(0, line.find('\t')));
  if (recent_.size() > kContextCalls) recent_.pop_front();
  if (journal_ == INVALID_HANDLE_VALUE) return;
  const std::string text = context();
  SetFilePointer(journal_, 0, nullptr, FILE_BEGIN);
  DWORD written = 0;
  WriteFile(journal_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  SetEndOfFile(journal_);
}

std::string Worker::context() const {
  std::string text;
  for (const std::string& l : recent_) text += l + "\n";
  return text;
}

void Worker::loadCorpus() {
  std::ifstream paths(std::filesystem::path(o_.runDir + L"\\" + kPaths));
  for (std::string line; std::getline(paths, line);) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos)
      paths_.insert({line.substr(0, tab), std::stoull(line.substr(tab + 1))});
  }
  std::ifstream corpus(std::filesystem::path(o_.runDir + L"\\" + kCorpus));
  for (std::string line; std::getline(corpus, line);) {
    Call c;
    if (parse(line, c) && findNative(c.native)) corpus_[c.native].push_back(std::move(c));
  }
}

Call Worker::next(const Native& n) {
  Call c{n.name, {}};
  auto& kept = corpus_[n.name];
  if (!kept.empty() && random_.chance(60)) {
    c = kept[random_.below(kept.size())];
    c.args.resize(n.params.size());
    const size_t changes = 1 + random_.below(2);
    for (size_t i = 0; i < changes && !n.params.empty(); ++i) {
      const size_t at = random_.below(n.params.size());
      c.args[at] = mutate(random_, n, at, c.args[at]);
    }
  } else {
    for (size_t i = 0; i < n.params.size(); ++i) c.args.push_back(generate(random_, n, i));
  }
  scratch_->confine(n, c);
  return c;
}

const char* const kJniCounted[] = {"GetStringLength", "GetStringRegion", "NewString",
                                   "NewObject",       "NewObjectArray",  "GetArrayLength",
                                   "ExceptionCheck",  "FindClass",       "SetObjectArrayElement"};

Outcome Worker::make(const Native& n, Call& call) {
  Outcome o;
  const std::string line = format(call);
  journal(line);
  void* fn = velonar::testing::library().find(n.info->cls, n.info->method);
  std::vector<int> jniBefore;
  for (const char* f : kJniCounted) jniBefore.push_back(vm_.callCount(f));
  heap_.fresh();
  // The capture's own handles first: a closed handle made for the call must not be given
  // their numbers.
  jnihost::StdoutCapture capture;
  std::vector<Value> args = scratch_->make(n, call);
  const auto before = coverage_.snapshot();
  watchdog_.started(line);
  const Value result = jnihost::callBySignature(vm_, fn, n.info->signature,
                                                vm_.findClass(n.info->classPath()), args);
  const std::string out = capture.finish();
  watchdog_.finished();
  o.path = coverage_.path(before);
  for (size_t i = 0; i < std::size(kJniCounted); ++i)
    o.path = (o.path ^
              (static_cast<uint64_t>(vm_.callCount(kJniCounted[i]) - jniBefore[i]) << (i * 3))) *
             1099511628211ull;
  check(n, result, out, o);
  scratch_->release(n, result);
  ++calls_;
  covered_.insert(n.name);
  if (calls_ % 25 == 0) writeStats(false);
  return o;
}

void Worker::check(const Native& n, const Value& result, const std::string& out, Outcome& o) {
  for (const std::string& v : vm_.violations()) o.problems.push_back("jni\t" + v);
  vm_.clearViolations();
  if (vm_.exceptionPending()) {
    const std::string cls = vm_.pendingExceptionClass();
    // A refused allocation, and the exception of a Java method the native was given to call,
    // are the caller's to see; any other is the library's.
    if (cls != "java/lang/OutOfMemoryError" && cls != "java/lang/IllegalArgumentException")
      o.problems.push_back("pending\t" + cls + ": " + vm_.pendingExceptionMessage());
    vm_.clearException();
  }
  if (vm_.heldElements()) o.problems.push_back("held\tarray elements or chars still held");
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!velonar::testing::isDiagnosticLine(line))
      o.problems.push_back("printed\t" + line.substr(0, 200));
  if (std::string p = classProblem(vm_, n, result); !p.empty())
    o.problems.push_back("result\t" + p);
  if (std::string p = conventionProblem(vm_, n, result); !p.empty())
    o.problems.push_back("convention\t" + p);
  if (std::string h = heap_.fresh(); !h.empty()) o.problems.push_back("heap\t" + h);
}

void Worker::record(const Native& n, const Call& call, const Outcome& o) {
  const std::string line = format(call);
  if (!o.problems.empty()) {
    // With the calls before it, for a finding that needs them.
    const std::wstring name =
        L"context-" + std::to_wstring(o_.seed) + L"-" + std::to_wstring(calls_) + L".txt";
    std::ofstream(std::filesystem::path(o_.runDir + L"\\" + name), std::ios::binary) << context();
    std::ofstream f(std::filesystem::path(o_.runDir + L"\\" + kFindings),
                    std::ios::app | std::ios::binary);
    for (const std::string& p : o.problems)
      f << p << "\t" << o_.seed << "\t" << line << "\t#" << utf8(name) << "\n";
  }
  if (!paths_.insert({n.name, o.path}).second) return;
  std::ofstream(std::filesystem::path(o_.runDir + L"\\" + kPaths), std::ios::app | std::ios::binary)
      << n.name << "\t" << o.path << "\n";
  // Calls of huge arguments stay out of the corpus file's lines only by their written size.
  if (line.size() < 200000)
    std::ofstream(std::filesystem::path(o_.runDir + L"\\" + kCorpus),
                  std::ios::app | std::ios::binary)
        << line << "\n";
  corpus_[n.name].push_back(call);
}

// The handles a native keeps: a few of the corpus's calls made over and over, the process's
// handles counted after a warm-up and at the end.
void Worker::growth() {
  std::vector<const Native*> candidates;
  for (const Native& n : natives())
    if (!Scratch::leftOut(n) && !corpus_[n.name].empty()) candidates.push_back(&n);
  for (int round = 0; round < 2 && !candidates.empty(); ++round) {
    const Native& n = *candidates[random_.below(candidates.size())];
    Call c = corpus_[n.name][random_.below(corpus_[n.name].size())];
    scratch_->confine(n, c);
    constexpr int kWarm = 10, kCalls = 60;
    long handles = 0;
    SIZE_T bytes = 0;
    for (int i = 0; i < kWarm + kCalls; ++i) {
      if (i == kWarm)
        handles = velonar::testing::processHandleCount(),
        bytes = velonar::testing::committedPrivateBytes();
      make(n, c);
    }
    const long grown = velonar::testing::processHandleCount() - handles;
    const SIZE_T after = velonar::testing::committedPrivateBytes();
    std::ofstream f(std::filesystem::path(o_.runDir + L"\\" + kFindings),
                    std::ios::app | std::ios::binary);
    if (grown > kCalls / 4)
      f << "growth\t" << grown << " handles over " << kCalls << " calls\t" << o_.seed << "\t"
        << format(c) << "\n";
    // Under the heap checks freed blocks are kept aside: memory is measured without them.
    if (!heap_.on() && after > bytes + (16u << 20))
      f << "growth\t" << (after - bytes) / 1024 << " KiB over " << kCalls << " calls\t" << o_.seed
        << "\t" << format(c) << "\n";
  }
}

// The first dialog of the process loads the common controls through the library's own
// context, closed by its time limit before the dismisser walks any window.
void Worker::firstDialog() {
  const Native* n = findNative("NativeCalls.showTaskDialog0");
  if (!n) return;
  auto show = JNIHOST_NATIVE(velonar::testing::library(), NativeCalls, showTaskDialog0);
  vm_.call(show, vm_.findClass(n->info->classPath()), jlong{0}, vm_.newString(u"velonar-fuzz"),
           nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 1);
  vm_.clearException();
}

void Worker::writeStats(bool done) {
  // Written whole each time, so that a worker that ends early leaves its figures.
  std::ofstream f(std::filesystem::path(o_.runDir + L"\\" + kStats),
                  std::ios::trunc | std::ios::binary);
  f << "calls\t" << calls_ << "\n";
  for (const std::string& n : covered_) f << "covered\t" << n << "\n";
  f << "functions\t" << coverage_.functions() << "\n";
  if (done) f << "done\n";
}

int Worker::run() {
  firstDialog();
  velonar::testing::DialogDismisser dismisser;
  if (!o_.replay.empty()) {
    std::ifstream in(std::filesystem::path(o_.replay));
    for (std::string line; std::getline(in, line);) {
      Call c;
      const Native* n = parse(line, c) ? findNative(c.native) : nullptr;
      if (!n || Scratch::leftOut(*n)) continue;
      c.args.resize(n->params.size());
      scratch_->confine(*n, c);
      const Outcome o = make(*n, c);
      record(*n, c, o);
    }
    writeStats(true);
    return 0;
  }
  std::vector<const Native*> callable;
  for (const Native& n : natives())
    if (!Scratch::leftOut(n)) callable.push_back(&n);
  const ULONGLONG end = GetTickCount64() + o_.seconds * 1000ull;
  while (GetTickCount64() < end) {
    const Native& n = *callable[random_.below(callable.size())];
    Call c = next(n);
    const Outcome o = make(n, c);
    record(n, c, o);
  }
  growth();
  writeStats(true);
  (void)utf8;
  return 0;
}

}  // namespace

int runWorker(const WorkerOptions& options) {
  reportFaultsTo(options.runDir + L"\\" + faultFile(options.seed));
  Worker w(options);
  return w.run();
}

}  // namespace velonar::fuzz
