// What a native may leave besides its result, as the tests that call every native with any
// arguments (the sweep, the fuzzer) judge it: the lines it may print, and its result's class.
#ifndef VELONAR_TESTS_COMMON_NATIVE_OUTPUT_H
#define VELONAR_TESTS_COMMON_NATIVE_OUTPUT_H

#include <regex>
#include <set>
#include <string>

#include "jnihost/host.h"
#include "velonar/natives.h"

namespace velonar::testing {

// Lines the library may print; anything else on standard output is a fault. Lines that end
// in a caller's text (%S) are matched on their start only: the text may be 40000 units long.
inline bool isDiagnosticLine(const std::string& line) {
  static const std::regex kLines[] = {
      std::regex(R"(error -?\d+)"),
      std::regex(R"(no success -?\d+)"),
      std::regex(R"(could not load functions( [0-9A-Fa-f]+){5} -?\d+)"),
      std::regex(R"(could not connect named pipe -?\d+)"),
      std::regex(R"(could not find window)"),
      std::regex(R"(SetEntriesInAcl Error \d+)"),
      std::regex(R"(SetNamedSecurityInfo Error \d+)"),
  };
  static const std::regex kLinesWithText[] = {
      std::regex(R"(could not open file -?\d+ .*)"),
      std::regex(R"(GetNamedSecurityInfo Error \d+ .*)"),
  };
  for (const auto& r : kLines)
    if (std::regex_match(line, r)) return true;
  const std::string start = line.substr(0, 64);
  for (const auto& r : kLinesWithText)
    if (std::regex_match(start, r)) return true;
  return false;
}

// "" for a result of the native's declared type (its JNI type descriptor), else what is
// wrong; an Object result must be one of the registry's value classes.
inline std::string resultClassProblem(jnihost::Vm& vm, const std::string& type,
                                      const jnihost::Value& result) {
  if (type == "V" || (type[0] != 'L' && type[0] != '[')) return "";
  if (vm.isNull(result.v.l)) return "";
  const std::string cls = vm.classOf(result.v.l);
  if (type == "Ljava/lang/Object;") {
    static const std::set<std::string> kValues{"java/lang/String", "java/lang/Integer",
                                               VELONAR_EXPAND_STRING_CLASS, "[B",
                                               "[Ljava/lang/String;"};
    return kValues.count(cls) ? "" : "result of class " + cls;
  }
  const std::string expected = type[0] == 'L' ? type.substr(1, type.size() - 2) : type;
  return cls == expected ? "" : "result of class " + cls + ", declared " + type;
}

}  // namespace velonar::testing

#endif
