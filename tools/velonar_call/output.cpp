#include "output.h"

#include <sstream>

#include "text.h"

namespace velonar_call {

namespace {

const std::string kResultClass = VELONAR_PICKER_RESULT_CLASS;
const std::string kExpandClass = VELONAR_EXPAND_STRING_CLASS;

}  // namespace

std::string Printer::string(jobject s) {
  return vm_.isNull(s) ? "null" : quoted(vm_.stringValue(s));
}

std::string Printer::value(const jnihost::Value& v) {
  switch (v.kind) {
    case jnihost::Kind::Void:
      return json_ ? "null" : "(void)";
    case jnihost::Kind::Boolean:
      return v.v.z ? "true" : "false";
    case jnihost::Kind::Int:
      return std::to_string(v.v.i);
    case jnihost::Kind::Long:
      return std::to_string(v.v.j);
    case jnihost::Kind::Object:
      return object(v.v.l);
    default:
      return json_ ? "null" : "?";
  }
}

std::string Printer::object(jobject o) {
  if (vm_.isNull(o)) return "null";
  const std::string cls = vm_.classOf(o);
  if (cls == "java/lang/String") return string(o);
  if (cls == VELONAR_INTEGER_CLASS || cls == kExpandClass) {
    const auto args = vm_.constructorArguments(o);
    const bool isInteger = cls == VELONAR_INTEGER_CLASS;
    const std::string inner = args.empty() ? "null"
                              : isInteger  ? std::to_string(args[0].v.i)
                                           : string(args[0].v.l);
    if (json_)
      return std::string(isInteger ? "{\"integer\": " : "{\"expandString\": ") + inner + "}";
    return std::string(isInteger ? "Integer " : "ExpandString ") + inner;
  }
  if (cls == "[B") {
    const std::string hex = hexOf(vm_.byteArrayValue(o));
    return json_ ? "{\"bytes\": \"" + hex + "\"}"
                 : "byte[" + std::to_string(vm_.arrayLength(o)) + "] " + hex;
  }
  if (cls == "[I" || cls == "[Z") {
    std::vector<std::string> items;
    if (cls == "[I") {
      for (jint i : vm_.intArrayValue(o)) items.push_back(std::to_string(i));
    } else {
      for (jboolean b : vm_.booleanArrayValue(o)) items.push_back(b ? "true" : "false");
    }
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) joined += (i ? ", " : "") + items[i];
    return json_
               ? "[" + joined + "]"
               : (cls == "[I" ? "int[" : "boolean[") + std::to_string(items.size()) + "] " + joined;
  }
  if (cls.rfind("[L", 0) == 0) return array(vm_.objectArrayValue(o));
  if (cls == kResultClass) return pickerResult(o);
  return json_ ? "{\"object\": " + jsonText(cls) + "}" : "object of " + cls;
}

std::string Printer::array(const std::vector<jobject>& items) {
  std::string out = json_ ? "[" : "array of " + std::to_string(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string item = object(items[i]);
    if (json_) {
      out += (i ? ", " : "") + item;
    } else {
      std::string indented;
      for (char c : item) indented += c == '\n' ? std::string("\n    ") : std::string(1, c);
      out += "\n  [" + std::to_string(i) + "] " + indented;
    }
  }
  return json_ ? out + "]" : out;
}

std::string Printer::pickerResult(jobject o) {
  static const char* const kFields[] = {"name", "adsPath", "className", "upn", "sid"};
  const auto args = vm_.constructorArguments(o);
  std::string out = json_ ? "{" : "ObjectPicker.Result";
  for (size_t i = 0; i < 5; ++i) {
    const std::string v = i < args.size() ? string(args[i].v.l) : "null";
    out += json_ ? std::string(i ? ", " : "") + "\"" + kFields[i] + "\": " + v
                 : std::string("\n  ") + kFields[i] + " = " + v;
  }
  return json_ ? out + "}" : out;
}

std::string jsonList(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + jsonText(texts[i]);
  return out + "]";
}

std::vector<std::string> linesOf(const std::string& output) {
  std::vector<std::string> lines;
  std::stringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace velonar_call
