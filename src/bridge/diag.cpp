// Diagnostic lines go through msvcrt's own printf, whose %S takes a UTF-16 string. Only C
// headers are included here: the C++ headers would switch stdio to mingw's printf.
#include <stdarg.h>
#include <stdio.h>

namespace velonar {

void diag(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  fflush(stdout);
}

}  // namespace velonar
