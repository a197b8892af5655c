// Diagnostic lines through msvcrt's own stdio. Only C headers are included here: the C++
// headers would switch stdio to mingw's printf.
//
// msvcrt's printf stops a line at the first %S character that the C library's locale cannot
// convert, losing the rest of the line and its newline. So %S is converted here, character by
// character with the same locale (wctomb), and a character it cannot convert becomes '?', as
// does a control character, so that a text cannot end the line and forge the next.
#include "bridge/diag.h"

#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

namespace velonar {

namespace {

bool isHighSurrogate(wchar_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(wchar_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

void putWide(const wchar_t* text) {
  if (!text) {
    fputs("(null)", stdout);
    return;
  }
  char bytes[MB_LEN_MAX];
  for (const wchar_t* p = text; *p; ++p) {
    // A surrogate pair is one character the 16-bit wctomb cannot take: one '?' for both.
    if (isHighSurrogate(p[0]) && isLowSurrogate(p[1])) {
      putchar('?');
      ++p;
      continue;
    }
    // A caller's text (a path, a pipe name) never breaks the line or begins another.
    if (*p < 0x20 || *p == 0x7F) {
      putchar('?');
      continue;
    }
    const int n = wctomb(bytes, *p);
    if (n > 0)
      fwrite(bytes, 1, static_cast<size_t>(n), stdout);
    else
      putchar('?');
  }
}

}  // namespace

void diag(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // One line stays whole beside other threads' output.
  _lock_file(stdout);
  for (const char* p = format; *p; ++p) {
    if (*p != '%' || !p[1]) {
      putchar(*p);
      continue;
    }
    switch (*++p) {
      case 'd':
        printf("%d", va_arg(args, int));
        break;
      case 'u':
        printf("%u", va_arg(args, unsigned));
        break;
      case 'p':
        printf("%p", va_arg(args, void*));
        break;
      case 'S':
        putWide(va_arg(args, const wchar_t*));
        break;
      case '%':
        putchar('%');
        break;
      default:  // nothing the lines use: as written
        putchar('%');
        putchar(*p);
        break;
    }
  }
  fflush(stdout);
  _unlock_file(stdout);
  va_end(args);
}

}  // namespace velonar
