// The run's scratch area, and the rules that keep every call inside it: keys below one key,
// files below one folder, services and accounts named with the run's prefix, process ids and
// handles of the run's own children and objects. What a call is given is made here.
#ifndef VELONAR_TESTS_FUZZ_SCRATCH_H
#define VELONAR_TESTS_FUZZ_SCRATCH_H

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "fuzz/model.h"
#include "fuzz/call.h"
#include "jnihost/testing.h"

namespace velonar::fuzz {

// Numbers in an int[] of process ids that stand for the run's children.
inline constexpr int64_t kChildPid = -1000001;
inline constexpr int64_t kExitedChildPid = -1000002;

class Scratch {
 public:
  Scratch(jnihost::TestVm& vm, const std::wstring& run);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Why a native is never called here, or nothing.
  static std::optional<std::string> leftOut(const Native& n);
  // Changes what a call would reach outside the scratch area so that it stays inside it.
  void confine(const Native& n, Call& call) const;

  // The call's arguments as values; what was made for them is released by release().
  std::vector<jnihost::Value> make(const Native& n, const Call& call);
  // After the call: closes what make() made that the native was not given to keep or close,
  // and undoes what the call left outside the area (a returned handle, a delayed move).
  void release(const Native& n, const jnihost::Value& result);

  std::u16string resolve(const std::u16string& text) const;
  const std::wstring& run() const { return run_; }

  // Removes everything with the run's prefix: keys under every root and view, services, the
  // folder. Safe to call from another process of the run.
  static void removeAll(const std::wstring& run);

 private:
  jnihost::Value value(const Arg& a);
  jnihost::Value handle(const std::string& symbol);
  jlong pipeEnd(bool server, bool withData);
  void ensureChild();

  jnihost::TestVm& vm_;
  std::wstring run_;
  std::wstring places_[static_cast<size_t>(Place::Count) - 0xE000];
  std::vector<HANDLE> made_;  // closed after the call
  bool keepMade_ = false;     // the native closes what it is given
  HWND window_ = nullptr, goneWindow_ = nullptr;
  jobject windowObject_ = nullptr;  // global
  PROCESS_INFORMATION child_{}, exited_{};
  std::vector<BYTE> pendingRenames_;
  DWORD pendingType_ = 0;
  bool hadPendingRenames_ = false;
  int pipes_ = 0;
  size_t longestText_ = 70000;
};

}  // namespace velonar::fuzz

#endif
