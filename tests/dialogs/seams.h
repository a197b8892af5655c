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
#include "common/short_memory.h"
#include "common/testing.h"

namespace dialogs_test {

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
