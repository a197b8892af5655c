// What a native's result means: whether it is the native's failure value (where a multi-call
// run stops), and, where the result is a Windows error code or a code of the interface, the
// code's name and message, shown after the raw value.
#ifndef VELONAR_CALL_RESULTS_H
#define VELONAR_CALL_RESULTS_H

#include "jnihost/host.h"

#include <optional>
#include <string>

namespace velonar_call {

// A code read from a result. The text form joins the non-empty parts with ": ".
struct Decoded {
  std::optional<long long> code;  // the code itself, also when the result is a text
  std::string context;            // the part of the result around the code ("step 2, ...")
  std::string name;               // ERROR_SERVICE_DOES_NOT_EXIST, Processes.TerminationResult.ENDED
  std::string message;            // the system's message text, or what the code means
  std::string text() const;
};

struct ResultReading {
  bool failed = false;  // the result is the native's failure value
  std::optional<Decoded> decoded;
};

ResultReading readResult(jnihost::Vm& vm, const jnihost::NativeInfo& native,
                         const jnihost::Value& result);

// For the help: the native's failure value in words ("" when it has none), and what of its
// result is decoded ("" when nothing).
std::string failureValueText(const jnihost::NativeInfo& native);
std::string decodingText(const jnihost::NativeInfo& native);

// A Windows error code by its name and the system's text: "ERROR_MOD_NOT_FOUND: The
// specified module could not be found." (either part alone when the other is unknown).
std::string windowsError(unsigned long code);
std::string windowsErrorName(unsigned long code);
std::string systemMessage(unsigned long code);

}  // namespace velonar_call

#endif
