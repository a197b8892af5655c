// Text in and out of velonar-call: UTF-8 on the command line and the console, UTF-16 in the
// Java values, quoted for the text output and for JSON alike, and wrapped for the help.
#ifndef VELONAR_CALL_TEXT_H
#define VELONAR_CALL_TEXT_H

#include <jni.h>

#include <string>
#include <string_view>
#include <vector>

namespace velonar_call {

std::wstring widen(std::string_view utf8);
std::string utf8(std::u16string_view text);
std::string utf8(std::wstring_view text);

// Quoted, with control characters, quotes and backslashes escaped (valid JSON as well).
std::string quoted(std::u16string_view text);
std::string jsonText(std::string_view utf8Text);  // the same, of UTF-8 text
std::string hexOf(const std::vector<jbyte>& bytes);

// Lines of at most `width` columns, each starting with `indent`; a line of the text that
// begins with "- " keeps its continuation lines under the item's text. Blank lines stay.
std::string wrapped(std::string_view text, size_t indent, size_t width = 96);

}  // namespace velonar_call

#endif
