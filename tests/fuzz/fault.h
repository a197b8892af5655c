// Where a worker faulted: the faulting instruction, the address it touched, its thread's stack
// and the code addresses found on that stack, each as module+offset, written by an unhandled
// exception filter to a file of the run's folder that the driver adds to the crash finding.
// Without it a crash says only its status, and a fault inside a runtime function (a memmove
// given a wrong count, say) looks like a jump to garbage.
#ifndef VELONAR_TESTS_FUZZ_FAULT_H
#define VELONAR_TESTS_FUZZ_FAULT_H

#include <string>

namespace velonar::fuzz {

// Installs the filter; `file` is written when the process faults.
void reportFaultsTo(const std::wstring& file);

}  // namespace velonar::fuzz

#endif
