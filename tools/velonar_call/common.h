// What the parts of velonar-call share: its exit statuses, the refusal of a wrong command
// line, and the names of the natives.
#ifndef VELONAR_CALL_COMMON_H
#define VELONAR_CALL_COMMON_H

#include "jnihost/host.h"

#include <string>

namespace velonar_call {

// The exit statuses: 0 when every call was made (and, in a run of several calls, none gave
// its failure value), 1 when the library cannot be loaded or lacks the native, 2 for a wrong
// command line or script (nothing called), 3 for a crash, 4 when a call of a run of several
// gave its failure value, or could not be made since a result it names turned out of a class
// its argument cannot take.
constexpr int kExitOk = 0;
constexpr int kExitLibrary = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCrash = 3;
constexpr int kExitFailureValue = 4;

struct UsageError {
  std::string message;  // lines; those that begin with a blank continue the line before
};

// Prints a refusal on standard error, each of its lines as the tool's own.
void reportUsageError(const std::string& message);

// "Registry.getValue0".
inline std::string qualifiedName(const jnihost::NativeInfo& n) {
  return std::string(n.cls) + "." + n.method;
}

// Names a native in a table of the tool; one that is not in the natives list does not compile.
template <class Native>
constexpr const char* nativeName(const char* name) {
  return name;
}
#define VELONAR_CALL_NATIVE(cls, method) \
  ::velonar_call::nativeName<::velonar::native::cls::method>(#cls "." #method)

}  // namespace velonar_call

#endif
