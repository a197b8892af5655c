// What a TestVm keeps beside the core's machine, and the seams of the testing part's sources.
// Guarded by Vm::Impl::mu unless a comment says otherwise.
#ifndef JNIHOST_TESTING_STATE_H
#define JNIHOST_TESTING_STATE_H

#include "internal.h"
#include "jnihost/testing.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace jnihost::detail {

struct FaultRule {
  Fault fault;
  int remaining;
  std::string match;
};

class TestingState final : public Testing {
 public:
  explicit TestingState(Vm::Impl& machine);
  ~TestingState() override;
  TestingState(const TestingState&) = delete;
  TestingState& operator=(const TestingState&) = delete;

  void entered(const char* fn) override;
  void admitted() override;
  bool refuses(const char* fn, std::string_view key) override;
  void lengthTaken(std::u16string_view text, const void* caller) override;
  void leaving(const char* fn, std::unique_lock<std::mutex>& lock) override;
  void nativeReturned() override;
  void registered(const std::string& classPath, const JNINativeMethod* methods, jint n,
                  jint result) override;

  Vm::Impl& machine;
  std::vector<FaultRule> faults;
  // The JNI function whose next call is held on its way out (TestVm::holdNextCall; "" for
  // none), the longest it waits, and the events that say it is held and let it go (made when
  // first asked, manual-reset).
  std::string heldFunction;
  DWORD holdLimitMs = 0;
  HANDLE callHeld = nullptr, heldCallReleased = nullptr;
  std::atomic<int> refusedCopies{0};  // by Fault::StringCopy
  std::atomic<int> armedCopies{0};    // copies begun that Fault::StringCopy was to refuse
  std::vector<RegisterCall> registerCalls;
  std::unordered_map<std::string, int> callCounts;

 private:
  bool faultLocked(Fault f, std::string_view key);
};

// Modified UTF-8, as the string functions of modified UTF-8 give a text and as faults match
// one (U+0000 as C0 80, each surrogate on its own).
std::string utf16ToModifiedUtf8(std::u16string_view s);

// The tables of a TestVm: the core's, with the functions only tests call in their slots
// (env.cpp).
const JNINativeInterface_* testingEnvTable();
const JNIInvokeInterface_* testingInvokeTable();

// Fault::StringCopy (copy_refusal.cpp): from now on the allocation of `bytes` that the module
// holding `caller` makes on this thread fails, and `refused` counts it; until the thread's
// next JNI call or the native's return (dropped with onThisThreadOnly), or until its Vm goes.
void armCopyRefusal(const void* caller, size_t bytes, std::atomic<int>* refused);
void dropCopyRefusal(const std::atomic<int>* refused, bool onThisThreadOnly);

}  // namespace jnihost::detail

#endif
