// The fixture of the Misc suites: the host, the Misc class and its natives.
#ifndef VELONAR_TESTS_SYSTEM_MISC_FIXTURE_H
#define VELONAR_TESTS_SYSTEM_MISC_FIXTURE_H

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/import_hook.h"
#include "common/short_memory.h"
#include "common/testing.h"
#include "system/children.h"

namespace velonar::testing {

class MiscTest : public NativeTest {
 protected:
  // The base set-up runs before the class lookup. A failed assertion here is fatal, so the test
  // body does not run with a null class.
  void SetUp() override {
    NativeTest::SetUp();
    misc = cls("Misc");
    ASSERT_NE(misc, nullptr);
  }

  jintArray ids(std::vector<jint> values) { return vm.newIntArray(values); }
  // The child must not be null. Java has no unsigned int, so an id above 0x7FFFFFFF turns
  // negative; natives and listed entries have to be compared in this same signed form.
  jint pid(const std::unique_ptr<Child>& child) { return static_cast<jint>(child->id()); }

  jclass misc = nullptr;
  // These pointers are looked up while the fixture object is constructed, before SetUp runs, and
  // again for each test, because the framework builds a new fixture object every time.
  velonar::native::Misc::terminateProcesses0 terminateProcesses =
      JNIHOST_NATIVE(library(), Misc, terminateProcesses0);
  velonar::native::Misc::toFront0 toFront = JNIHOST_NATIVE(library(), Misc, toFront0);
  velonar::native::Misc::getWindowTitle0 getWindowTitle =
      JNIHOST_NATIVE(library(), Misc, getWindowTitle0);
  velonar::native::Misc::launch0 launch = JNIHOST_NATIVE(library(), Misc, launch0);
  velonar::native::Misc::getRunningModules0 getRunningModules =
      JNIHOST_NATIVE(library(), Misc, getRunningModules0);
  velonar::native::Misc::broadcastSettingChange0 broadcastSettingChange =
      JNIHOST_NATIVE(library(), Misc, broadcastSettingChange0);
  velonar::native::Misc::getPhysicalMemory0 getPhysicalMemory =
      JNIHOST_NATIVE(library(), Misc, getPhysicalMemory0);
  velonar::native::Misc::getFreeDiskSpace0 getFreeDiskSpace =
      JNIHOST_NATIVE(library(), Misc, getFreeDiskSpace0);
  velonar::native::Misc::moveWithDelayUntilReboot0 moveWithDelayUntilReboot =
      JNIHOST_NATIVE(library(), Misc, moveWithDelayUntilReboot0);
  velonar::native::Misc::getEnvVarPairs0 getEnvVarPairs =
      JNIHOST_NATIVE(library(), Misc, getEnvVarPairs0);
};

// Case-insensitive comparison of two paths (the file system ignores case).
inline bool samePath(const std::wstring& a, const std::wstring& b) {
  // Compares spelling only, without locale rules and without touching the disk. C:\A.EXE equals
  // c:\a.exe, but C:\x\..\a.exe does not, nor does a short 8.3 name match its long form.
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace velonar::testing

#endif
