// The help of velonar-call: the usage, a native's documentation (generated at build time from
// the documentation comments of java/, so that the tool and the documentation cannot differ)
// with how each argument is written, a class's documentation, and the nearest names for a
// name that is not a native.
#ifndef VELONAR_CALL_HELP_H
#define VELONAR_CALL_HELP_H

#include "jnihost/host.h"

#include <string>
#include <vector>

namespace velonar_call {

// The name of a native's parameter as the Java declaration gives it, or "".
std::string parameterName(const jnihost::NativeInfo& native, size_t index);

std::string usageText();
std::string nativeHelp(const jnihost::NativeInfo& native);
// The help of a class that declares natives; "" when `cls` is none.
std::string classHelp(const std::string& cls);
// "boolean Registry.keyExists0(int root, String path, int view)".
std::string javaSignature(const jnihost::NativeInfo& native, bool withNames);

// The natives whose names are nearest to `name` (at most `count`), nearest first.
std::vector<std::string> nearestNames(const std::string& name, size_t count = 3);
// "no native named X; did you mean A, B or C? (see --list)".
std::string noSuchNative(const std::string& name);

}  // namespace velonar_call

#endif
