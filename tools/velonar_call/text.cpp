#include "text.h"

#include "common.h"

#include <windows.h>

#include <cstdio>

namespace velonar_call {

std::wstring widen(std::string_view s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string utf8(std::wstring_view w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::string utf8(std::u16string_view s) {
  return utf8(std::wstring_view(reinterpret_cast<const wchar_t*>(s.data()), s.size()));
}

std::string quoted(std::u16string_view s) {
  std::string out = "\"";
  std::u16string plain;
  auto flush = [&] {
    out += utf8(plain);
    plain.clear();
  };
  for (char16_t c : s) {
    if (c == u'"' || c == u'\\') {
      flush();
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {
      // Lone surrogates cannot be shown in UTF-8; pairs are escaped too for a round trip.
      flush();
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
      out += esc;
    } else {
      plain += c;
    }
  }
  flush();
  return out + "\"";
}

std::string jsonText(std::string_view s) {
  const std::wstring w = widen(s);
  return quoted(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

std::string hexOf(const std::vector<jbyte>& bytes) {
  std::string s;
  char b[3];
  for (jbyte x : bytes) {
    snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(x));
    s += b;
  }
  return s;
}

std::string wrapped(std::string_view text, size_t indent, size_t width) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) {
      out += '\n';
      continue;
    }
    const size_t hanging = indent + (line.rfind("- ", 0) == 0 ? 2 : 0);
    std::string current(indent, ' ');
    bool first = true;
    size_t pos = 0;
    while (pos < line.size()) {
      size_t next = line.find(' ', pos);
      if (next == std::string_view::npos) next = line.size();
      const std::string_view word = line.substr(pos, next - pos);
      pos = next + 1;
      if (!first && current.size() + 1 + word.size() > width) {
        out += current + '\n';
        current.assign(hanging, ' ');
        first = true;
      }
      if (!first) current += ' ';
      current += word;
      first = false;
    }
    out += current + '\n';
  }
  return out;
}

void reportUsageError(const std::string& message) {
  size_t start = 0;
  while (start < message.size()) {
    size_t end = message.find('\n', start);
    if (end == std::string::npos) end = message.size();
    const std::string line = message.substr(start, end - start);
    fprintf(stderr, "%s%s\n", line.rfind(" ", 0) == 0 ? "" : "velonar-call: ", line.c_str());
    start = end + 1;
  }
}

}  // namespace velonar_call
