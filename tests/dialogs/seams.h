// velonar.dll's imports pointed at this program while a seam lives, to make what the dialogs
// ask of Windows fail on demand and to see whether a dialog was made at all.
#ifndef VELONAR_TESTS_DIALOGS_SEAMS_H
#define VELONAR_TESTS_DIALOGS_SEAMS_H

#include <windows.h>
#include <objbase.h>

#include <memory>
#include <string>
#include <vector>

#include "common/import_hook.h"
#include "common/testing.h"

namespace dialogs_test {

// Makes velonar.dll's allocations of one byte size fail (its msvcrt malloc import): memory
// that runs short with no Java exception pending, which the host's fault injection cannot
// make. The copy of a Java string of n units asks for (n + 1) * 2 bytes.
class FailingAllocation {
 public:
  explicit FailingAllocation(size_t bytes) {
    size_ = bytes;
    failures_ = 0;
    real_ = reinterpret_cast<Malloc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "malloc")));
    hook_ = std::make_unique<velonar::testing::ImportHook>(velonar::testing::library().module(),
                                                           "msvcrt.dll", "malloc",
                                                           reinterpret_cast<void*>(&filter));
  }
  bool installed() const { return hook_->installed(); }
  int failures() const { return failures_; }

 private:
  using Malloc = void*(__cdecl*)(size_t);
  static void* __cdecl filter(size_t bytes) {
    if (bytes == size_) {
      ++failures_;
      return nullptr;
    }
    return real_(bytes);
  }
  inline static size_t size_ = 0;
  inline static int failures_ = 0;
  inline static Malloc real_ = nullptr;
  std::unique_ptr<velonar::testing::ImportHook> hook_;
};

// Counts velonar.dll's CoCreateInstance calls and refuses each: a dialog that was about to be
// made is not, so no test waits for one.
class RefusedCreation {
 public:
  RefusedCreation()
      : hook_(velonar::testing::library().module(), "ole32.dll", "CoCreateInstance",
              reinterpret_cast<void*>(&refuse)) {
    calls_ = 0;
  }
  bool installed() const { return hook_.installed(); }
  int calls() const { return calls_; }

 private:
  static HRESULT WINAPI refuse(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* out) {
    ++calls_;
    if (out) *out = nullptr;
    return E_FAIL;
  }
  inline static int calls_ = 0;
  velonar::testing::ImportHook hook_;
};

}  // namespace dialogs_test

#endif
