// Java values as velonar-call shows them: as text for a reader, or as JSON.
#ifndef VELONAR_CALL_OUTPUT_H
#define VELONAR_CALL_OUTPUT_H

#include "jnihost/host.h"

#include <string>
#include <vector>

namespace velonar_call {

class Printer {
 public:
  Printer(jnihost::Vm& vm, bool json) : vm_(vm), json_(json) {}
  std::string value(const jnihost::Value& v);

 private:
  std::string string(jobject s);
  std::string object(jobject o);
  std::string array(const std::vector<jobject>& items);
  std::string pickerResult(jobject o);

  jnihost::Vm& vm_;
  bool json_;
};

// A JSON array of texts.
std::string jsonList(const std::vector<std::string>& texts);
// Lines of captured output as texts, without their line ends.
std::vector<std::string> linesOf(const std::string& output);

}  // namespace velonar_call

#endif
