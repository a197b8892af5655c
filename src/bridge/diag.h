// Diagnostic lines. This header includes nothing, so that diag.cpp, which must keep to the C
// headers, compiles against the same declaration as its callers.
#ifndef VELONAR_BRIDGE_DIAG_H
#define VELONAR_BRIDGE_DIAG_H

namespace velonar {

// One diagnostic line on standard output through msvcrt's printf (%d, %u, %p, and %S for a
// UTF-16 string), flushed so that it stays in order with the host's own output. Natives
// print only through this: C++ headers route printf to mingw's own implementation.
void diag(const char* format, ...);

}  // namespace velonar

#endif
