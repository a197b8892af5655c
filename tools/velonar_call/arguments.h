// The arguments of a call, parsed by the native's JNI signature into Java values of the JNI
// host, so that every native of the list is callable without code of its own. In a run of
// several calls, an argument may name the result of an earlier call ($name, or $3 for the
// third call).
#ifndef VELONAR_CALL_ARGUMENTS_H
#define VELONAR_CALL_ARGUMENTS_H

#include "jnihost/host.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velonar_call {

// "int", "String[]", "ObjectPicker.Result[]" for a JNI type descriptor.
std::string javaName(const std::string& type);
// How an argument of the type is written on the command line.
std::string syntaxOf(const std::string& type);
// For an Object argument of a native, the class its documentation expects and how to give
// it; "" when it expects none in particular.
std::string objectExpectation(const jnihost::NativeInfo& native, size_t index);

// The result of a call of the run, as a later call names it.
struct EarlierResult {
  std::string name;  // "" when unnamed
  const jnihost::NativeInfo* native = nullptr;
  jnihost::Value value;  // meaningful only once the call is made
  bool made = false;
};

// What the arguments of a run's calls are made in and may refer to.
class Session {
 public:
  explicit Session(jnihost::Vm& vm);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  jnihost::Vm& vm() { return vm_; }
  std::vector<EarlierResult>& results() { return results_; }
  // The result named by a reference's text ("pipe", "3"), or null.
  const EarlierResult* find(const std::string& reference) const;

  // The tool's window class: an object of it, and its handle method returning `handle`.
  jobject windowObject();
  jobject windowMethod(jlong handle);

 private:
  void defineWindowClass();

  jnihost::Vm& vm_;
  std::vector<EarlierResult> results_;
  std::shared_ptr<jlong> windowHandle_;
};

struct ParsedArguments {
  std::vector<jnihost::Value> values;
  // For each argument, the index of the earlier result it names.
  std::vector<std::optional<size_t>> references;
  std::vector<std::string> warnings;
};

// Parses the words of one call; throws UsageError. While a run is checked before any call
// (`checking`), a reference is only checked against the type of the result it names.
ParsedArguments parseArguments(Session& session, const jnihost::NativeInfo& native,
                               const std::vector<std::string>& words, bool checking);

}  // namespace velonar_call

#endif
