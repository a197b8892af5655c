// The fixture of the Misc suites: the host, the Misc class and its natives.
#ifndef VELONAR_TESTS_SYSTEM_MISC_FIXTURE_H
#define VELONAR_TESTS_SYSTEM_MISC_FIXTURE_H

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/import_hook.h"
#include "common/testing.h"
#include "system/children.h"

namespace velonar::testing {

class MiscTest : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    misc = cls("Misc");
    ASSERT_NE(misc, nullptr);
  }

  jintArray ids(std::vector<jint> values) { return vm.newIntArray(values); }
  jint pid(const std::unique_ptr<Child>& child) { return static_cast<jint>(child->id()); }

  jclass misc = nullptr;
  decltype(JNIHOST_NATIVE(library(), Misc, terminateProcesses0)) terminateProcesses =
      JNIHOST_NATIVE(library(), Misc, terminateProcesses0);
  decltype(JNIHOST_NATIVE(library(), Misc, toFront0)) toFront =
      JNIHOST_NATIVE(library(), Misc, toFront0);
  decltype(JNIHOST_NATIVE(library(), Misc, getWindowTitle0)) getWindowTitle =
      JNIHOST_NATIVE(library(), Misc, getWindowTitle0);
  decltype(JNIHOST_NATIVE(library(), Misc, launch0)) launch =
      JNIHOST_NATIVE(library(), Misc, launch0);
  decltype(JNIHOST_NATIVE(library(), Misc, getRunningModules0)) getRunningModules =
      JNIHOST_NATIVE(library(), Misc, getRunningModules0);
  decltype(JNIHOST_NATIVE(library(), Misc, broadcastSettingChange0)) broadcastSettingChange =
      JNIHOST_NATIVE(library(), Misc, broadcastSettingChange0);
  decltype(JNIHOST_NATIVE(library(), Misc, getPhysicalMemory0)) getPhysicalMemory =
      JNIHOST_NATIVE(library(), Misc, getPhysicalMemory0);
  decltype(JNIHOST_NATIVE(library(), Misc, getFreeDiskSpace0)) getFreeDiskSpace =
      JNIHOST_NATIVE(library(), Misc, getFreeDiskSpace0);
  decltype(JNIHOST_NATIVE(library(), Misc, moveWithDelayUntilReboot0)) moveWithDelayUntilReboot =
      JNIHOST_NATIVE(library(), Misc, moveWithDelayUntilReboot0);
  decltype(JNIHOST_NATIVE(library(), Misc, getEnvVarPairs0)) getEnvVarPairs =
      JNIHOST_NATIVE(library(), Misc, getEnvVarPairs0);
};

// Memory running short inside the library, where the virtual machine raises nothing: while
// it lives, velonar.dll's malloc or realloc (the C runtime's, through its imports) fails
// after `allowed` calls that succeed.
class ShortMemory {
 public:
  enum class Function { Malloc, Realloc };
  ShortMemory(Function function, int allowed) {
    allowed_ = allowed;
    refused_ = 0;
    if (function == Function::Malloc)
      hook_.emplace(library().module(), "msvcrt.dll", "malloc", reinterpret_cast<void*>(&malloc_));
    else
      hook_.emplace(library().module(), "msvcrt.dll", "realloc",
                    reinterpret_cast<void*>(&realloc_));
  }
  bool installed() const { return hook_->installed(); }
  // How many calls failed: a test passes only when the shortage was met.
  int refused() const { return refused_; }

 private:
  static bool grant() {
    if (allowed_.fetch_sub(1) > 0) return true;
    ++refused_;
    return false;
  }
  static void* malloc_(size_t n) { return grant() ? std::malloc(n) : nullptr; }
  static void* realloc_(void* p, size_t n) { return grant() ? std::realloc(p, n) : nullptr; }

  static inline std::atomic<int> allowed_{0};
  static inline std::atomic<int> refused_{0};
  std::optional<ImportHook> hook_;
};

// Case-insensitive comparison of two paths (the file system ignores case).
inline bool samePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace velonar::testing

#endif
