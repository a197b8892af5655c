// The interface's codes, by enum: the tool's table, which the build writes from the public
// API's Java enums. For the tests that check or draw a native's codes.
#ifndef VELONAR_TESTS_COMMON_INTERFACE_CODES_H
#define VELONAR_TESTS_COMMON_INTERFACE_CODES_H

#include <string>
#include <vector>

namespace velonar::testing {

struct ApiCode {
  const char* type;  // "Registry.Root"
  const char* constant;
  long long code;
  const char* meaning;
};
inline constexpr ApiCode kApiCodes[] = {
#include "velonar_call/api_codes.inc"
};

// The codes of one enum, in the table's order.
inline std::vector<long long> codesOf(const std::string& type) {
  std::vector<long long> codes;
  for (const ApiCode& c : kApiCodes)
    if (type == c.type) codes.push_back(c.code);
  return codes;
}

}  // namespace velonar::testing

#endif
