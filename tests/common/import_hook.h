// Points one import of a loaded module (velonar.dll, as the test process loaded it) at a
// function of the test while the hook lives: the seam through which tests record what the
// library asks of Windows and answer with chosen results, without a line of test code in the
// library. The JNI host's own, which its fault injection uses too.
#ifndef VELONAR_TESTS_COMMON_IMPORT_HOOK_H
#define VELONAR_TESTS_COMMON_IMPORT_HOOK_H

#include "jnihost/import_hook.h"

namespace velonar::testing {

using ImportHook = jnihost::ImportHook;

}  // namespace velonar::testing

#endif
