// What the fuzzer knows of each native: its parameters' kinds and its result's convention,
// from the natives table's meaning columns (jnihost::meaningOf), and the codes of the public API's
// enums that those columns name.
#ifndef VELONAR_TESTS_FUZZ_MODEL_H
#define VELONAR_TESTS_FUZZ_MODEL_H

#include <span>
#include <string>
#include <vector>

#include "common/interface_codes.h"
#include "fuzz/call.h"
#include "jnihost/host.h"

namespace velonar::fuzz {

struct Param {
  std::string jni;        // "Ljava/lang/String;"
  std::string kind;       // "name", "code", "flags", "handle", ...
  std::string enumType;   // "Registry.Root" for code: and flags:
  bool nullable = false;  // null is an answer of the interface
};

struct Native {
  const jnihost::NativeInfo* info = nullptr;
  std::string name;  // "Registry.getValue0"
  std::vector<Param> params;
  std::string returnType;           // JNI descriptor
  std::vector<std::string> result;  // the result column's words: convention first
};

// Every native of the list, the interface's and the API's.
const std::vector<Native>& natives();
const Native* findNative(const std::string& name);

// The codes of one enum of the interface.
using velonar::testing::codesOf;

// What is wrong with a result by the native's convention ("" when nothing): a code outside its
// enum and failure value, a status or state of the wrong sign, a text that marks a failure
// but carries no code. `call` is the call made, for conventions that depend on it.
std::string conventionProblem(jnihost::Vm& vm, const Native& n, const jnihost::Value& result);

// What the result's class should be by the JNI type ("" when right).
std::string classProblem(jnihost::Vm& vm, const Native& n, const jnihost::Value& result);

}  // namespace velonar::fuzz

#endif
