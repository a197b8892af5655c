#include "fuzz/model.h"

#include <cstdlib>
#include <sstream>

#include "common/native_output.h"

namespace velonar::fuzz {

namespace {

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

Native model(const jnihost::NativeInfo& info) {
  Native n;
  n.info = &info;
  n.name = std::string(info.cls) + "." + info.method;
  n.returnType = jnihost::returnType(info.signature);
  const auto types = jnihost::parameterTypes(info.signature);
  const jnihost::NativeMeaning meaning = jnihost::meaningOf(info);
  for (size_t i = 0; i < types.size() && i < meaning.arguments.size(); ++i) {
    const jnihost::ArgumentKind& k = meaning.arguments[i];
    n.params.push_back({types[i], k.kind, k.enumType, k.nullable});
  }
  n.result = words(info.result);
  return n;
}

// A failure value as the result column writes it: N, N|M, or !N.
bool isFailureValue(const std::string& f, long long r) {
  if (f.empty()) return false;
  if (f[0] == '!') return r != std::atoll(f.c_str() + 1);
  std::istringstream in(f);
  for (std::string one; std::getline(in, one, '|');)
    if (std::atoll(one.c_str()) == r) return true;
  return false;
}

bool isCode(const std::string& enumType, long long r) {
  for (long long c : codesOf(enumType))
    if (c == r) return true;
  return false;
}

long long numberOf(const Native& n, const jnihost::Value& v) {
  if (n.returnType == "J") return static_cast<long long>(v.v.j);
  return v.v.i;
}

std::string textProblem(jnihost::Vm& vm, const Native& n, const jnihost::Value& result) {
  if (vm.isNull(result.v.l) || n.result.size() < 2) return "";
  const std::u16string t = vm.stringValue(result.v.l);
  const std::string& decoder = n.result[1];
  // A text that marks a failure with a leading blank carries a number after it.
  if (!t.empty() && t[0] == u' ' && (decoder == "service" || decoder == "account")) {
    if (t.size() < 2) return "a blank without a code";
    for (size_t i = 1; i < t.size(); ++i)
      if (!(t[i] >= u'0' && t[i] <= u'9') && !(i == 1 && t[i] == u'-'))
        return "a failure text whose code is no number";
  }
  return "";
}

}  // namespace

const std::vector<Native>& natives() {
  static const std::vector<Native> all = [] {
    std::vector<Native> out;
    for (const auto& n : jnihost::natives()) out.push_back(model(n));
    for (const auto& n : jnihost::apiNatives()) out.push_back(model(n));
    return out;
  }();
  return all;
}

const Native* findNative(const std::string& name) {
  for (const Native& n : natives())
    if (n.name == name) return &n;
  return nullptr;
}

std::string conventionProblem(jnihost::Vm& vm, const Native& n, const jnihost::Value& result) {
  if (n.result.empty()) return "";
  const std::string& convention = n.result[0];
  const auto word = [&](size_t i) { return i < n.result.size() ? n.result[i] : std::string(); };
  if (convention == "text") return textProblem(vm, n, result);
  if (n.returnType != "I" && n.returnType != "J") return "";
  const long long r = numberOf(n, result);
  if (convention == "code") {
    const std::string f = word(2);
    const bool negatedFailure = !f.empty() && f[0] == '!';
    if (isCode(word(1), r) || (!negatedFailure && isFailureValue(f, r))) return "";
    return "result " + std::to_string(r) + " is no code of " + word(1);
  }
  if (convention == "status") {
    const long long lowest = word(1) == "net" ? -1 : 0;
    if (r < lowest) return "status " + std::to_string(r) + " below " + std::to_string(lowest);
  }
  if (convention == "negated" && r <= 0 && !isCode(word(1), -r) && r != 0)
    return "result " + std::to_string(r) + " negates no code of " + word(1);
  if (convention == "button" && !isFailureValue(word(1), r)) {
    const long long a = r < 0 ? -r : r;
    if (a < 1 || a > 1000) return "button result " + std::to_string(r);
  }
  return "";
}

std::string classProblem(jnihost::Vm& vm, const Native& n, const jnihost::Value& result) {
  return velonar::testing::resultClassProblem(vm, n.returnType, result);
}

}  // namespace velonar::fuzz
