// The names of the interface's own result codes, which velonar-call shows after a raw result:
// the public Java API's enums and constants (com.vandrelix.velonar), written at build time from
// java/ by HelpDoclet.java, so that the tool and the API cannot differ. The Windows error names
// come from the platform's headers instead.
#ifndef VELONAR_CALL_CODE_NAMES_H
#define VELONAR_CALL_CODE_NAMES_H

#include <iterator>
#include <span>
#include <string_view>

namespace velonar_call {

struct ApiCode {
  const char* type;      // the enum or class within the package: "Processes.TerminationResult"
  const char* constant;  // "WAIT_FAILED"
  long long code;
  const char* meaning;  // the first sentence of its documentation, less the code it begins with
};

inline constexpr ApiCode kApiCodes[] = {
#include "velonar_call/api_codes.inc"
};

// The codes of one enum or class of the API, which the table holds together. A type the API
// does not have is not a constant expression: the tool does not compile.
consteval std::span<const ApiCode> apiCodes(std::string_view type) {
  const ApiCode* first = std::begin(kApiCodes);
  while (first != std::end(kApiCodes) && first->type != type) ++first;
  const ApiCode* last = first;
  while (last != std::end(kApiCodes) && last->type == type) ++last;
  if (first == last) throw "the API has no codes of this type";
  return {first, last};
}

// One constant of the API; one it does not have does not compile.
consteval ApiCode apiCode(std::string_view type, std::string_view constant) {
  for (const ApiCode& c : apiCodes(type))
    if (c.constant == constant) return c;
  throw "the API has no such constant";
}

// The codes the natives' results are read by.
inline constexpr auto kServiceStates = apiCodes("Services.State");
inline constexpr auto kServiceStartTypes = apiCodes("Services.StartType");
inline constexpr auto kTerminationResults = apiCodes("Processes.TerminationResult");
inline constexpr auto kVersionOrders = apiCodes("FileVersions.Order");
inline constexpr auto kDriveTypes = apiCodes("Folders.DriveType");
inline constexpr auto kElevationTypes = apiCodes("Accounts.Elevation");
inline constexpr auto kAddUserSteps = apiCodes("Accounts.AddUserStep");
// The library's own codes among the service natives' results; the others are Windows'.
inline constexpr ApiCode kServiceCodes[] = {
    apiCode("WindowsException", "SCM_NOT_AVAILABLE"),
    apiCode("WindowsException", "SERVICE_NOT_STOPPED"),
};

// The codes the API gives no name (its methods answer null or false for them), by what they
// mean.
struct UnnamedCode {
  long long code;
  const char* meaning;
};
inline constexpr UnnamedCode kNoVersionOrder = {
    3,
    "a file does not exist, cannot be read or has no version resource, the version functions "
    "are not available, or a path is null, too long or holds U+0000"};
inline constexpr UnnamedCode kNoElevationType = {
    0, "the elevation type cannot be read (a token function missing, the token not opened)"};
inline constexpr UnnamedCode kNetApiMissing = {-1, "netapi32.dll or its function is missing"};

}  // namespace velonar_call

#endif
