// The natives list's meaning columns: each argument's kind and the result's convention, parsed
// and checked against the row's signature.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "internal.h"

namespace jnihost {

namespace {

std::vector<std::string> words(std::string_view text, char separator = ' ') {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(separator, pos);
    if (end == std::string_view::npos) end = text.size();
    if (end > pos) out.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// The JNI type each kind fits.
struct KindType {
  const char* kind;
  const char* type;
};
constexpr KindType kKindTypes[] = {
    {"name", "Ljava/lang/String;"},
    {"text", "Ljava/lang/String;"},
    {"secret", "Ljava/lang/String;"},
    {"handle", "J"},
    {"process", "J"},
    {"long", "J"},
    {"pid", "I"},
    {"code", "I"},
    {"flags", "I"},
    {"int", "I"},
    {"bool", "Z"},
    {"bytes", "[B"},
    {"texts", "[Ljava/lang/String;"},
    {"ints", "[I"},
    {"bools", "[Z"},
    {"value", "Ljava/lang/Object;"},
    {"object", "Ljava/lang/Object;"},
    {"method", "Ljava/lang/reflect/Method;"},
};

const char* typeOfKind(const std::string& kind) {
  for (const KindType& k : kKindTypes)
    if (kind == k.kind) return k.type;
  return nullptr;
}

bool isObjectType(const std::string& type) {
  return !type.empty() && (type[0] == 'L' || type[0] == '[');
}

std::optional<long long> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end) return std::nullopt;
  return v;
}

// A failure value of numbers: N, N|M, !N or >N.
bool isNumberFailure(const std::string& failure) {
  if (failure.size() > 1 && (failure[0] == '!' || failure[0] == '>'))
    return number(failure.substr(1)).has_value();
  const std::vector<std::string> alternatives = words(failure, '|');
  return !alternatives.empty() &&
         std::all_of(alternatives.begin(), alternatives.end(),
                     [](const std::string& a) { return number(a).has_value(); });
}

bool oneOf(const std::string& word, std::initializer_list<const char*> list) {
  return std::any_of(list.begin(), list.end(), [&](const char* w) { return word == w; });
}

// What a convention needs: its result types, its decoders, its failure values.
void checkResult(const ResultRule& r, const std::string& type, std::vector<std::string>& faults) {
  auto fault = [&](const std::string& what) {
    faults.push_back("result \"" + r.convention + "\": " + what);
  };
  const std::string& c = r.convention;
  if (c == "void") {
    if (type != "V") fault("for a result of type " + type);
  } else if (c == "answer") {
    if (type == "V") fault("for a void native");
  } else if (c == "bool") {
    if (type != "Z") fault("for a result of type " + type);
  } else if (c == "null") {
    if (!isObjectType(type)) fault("for a result of type " + type);
  } else if (c == "value" || c == "button" || c == "code") {
    if (type != "I" && type != "J") fault("for a result of type " + type);
    if (c == "code" && r.decoder.empty()) fault("without its enum");
    if (!isNumberFailure(r.failure)) fault("failure value \"" + r.failure + "\" is no number");
  } else if (c == "status") {
    if (type != "I") fault("for a result of type " + type);
    if (!oneOf(r.decoder, {"windows", "service", "net"})) fault("decoder \"" + r.decoder + "\"");
  } else if (c == "negated") {
    if (type != "I") fault("for a result of type " + type);
    if (r.decoder.empty()) fault("without its enum");
  } else if (c == "text") {
    if (type != "Ljava/lang/String;") fault("for a result of type " + type);
    if (!oneOf(r.decoder, {"service", "account", "profile", "adduser"}))
      fault("decoder \"" + r.decoder + "\"");
    if (!oneOf(r.failure, {"blank", "blank|empty", "digit"}))
      fault("failure value \"" + r.failure + "\"");
  } else {
    fault("no such convention");
  }
}

}  // namespace

NativeMeaning meaningOf(const NativeInfo& native) {
  NativeMeaning m;
  for (std::string word : words(native.kinds)) {
    ArgumentKind a;
    if (!word.empty() && word.back() == '?') {
      a.nullable = true;
      word.pop_back();
    }
    const size_t colon = word.find(':');
    if (colon != std::string::npos) {
      a.enumType = word.substr(colon + 1);
      word.resize(colon);
    }
    a.kind = word;
    m.arguments.push_back(a);
  }
  const std::vector<std::string> result = words(native.result);
  ResultRule& r = m.result;
  if (!result.empty()) r.convention = result[0];
  const std::string& c = r.convention;
  const bool hasDecoder = c == "code" || c == "status" || c == "negated" || c == "text";
  if (hasDecoder && result.size() > 1) r.decoder = result[1];
  const size_t failureAt = hasDecoder ? 2 : 1;
  if (result.size() > failureAt) r.failure = result[failureAt];
  if (c == "bool") r.failure = "false";
  if (c == "null") r.failure = "null";
  if (c == "status") r.failure = "!0";
  if (c == "negated") r.failure = ">0";
  return m;
}

bool ResultRule::failsWith(long long value) const {
  if (!isNumberFailure(failure)) return false;
  if (failure[0] == '!') return value != *number(failure.substr(1));
  if (failure[0] == '>') return value > *number(failure.substr(1));
  for (const std::string& a : words(failure, '|'))
    if (value == *number(a)) return true;
  return false;
}

bool ResultRule::failsWithText(const std::u16string* text) const {
  if (convention == "null" || convention == "text") {
    if (!text) return true;
  }
  if (convention != "text" || !text) return false;
  const char16_t first = text->empty() ? u'\0' : (*text)[0];
  if (failure == "blank") return first == u' ';
  if (failure == "blank|empty") return text->empty() || first == u' ';
  if (failure == "digit") return first >= u'0' && first <= u'9';
  return false;
}

std::vector<std::string> meaningFaults(const NativeInfo& native) {
  std::vector<std::string> faults;
  const NativeMeaning m = meaningOf(native);
  const std::vector<std::string> types = parameterTypes(native.signature);
  if (m.arguments.size() != types.size())
    faults.push_back(std::to_string(m.arguments.size()) + " kinds for " +
                     std::to_string(types.size()) + " parameters");
  for (size_t i = 0; i < std::min(m.arguments.size(), types.size()); ++i) {
    const ArgumentKind& a = m.arguments[i];
    const std::string at = "argument " + std::to_string(i + 1) + " (" + a.kind + ")";
    const char* type = typeOfKind(a.kind);
    if (!type)
      faults.push_back(at + ": no such kind");
    else if (types[i] != type)
      faults.push_back(at + ": a kind of " + type + " for a parameter of type " + types[i]);
    if (a.nullable && !isObjectType(types[i])) faults.push_back(at + ": `?` on a primitive");
    const bool takesEnum = a.kind == "code" || a.kind == "flags";
    if (takesEnum == a.enumType.empty())
      faults.push_back(at + (takesEnum ? ": without its enum" : ": an enum it does not take"));
  }
  checkResult(m.result, returnType(native.signature), faults);
  return faults;
}

}  // namespace jnihost
