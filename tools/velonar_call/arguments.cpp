#include "arguments.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common.h"
#include "help.h"
#include "text.h"

namespace velonar_call {

namespace {

constexpr const char* kWindowClass = "velonar/tool/Window";
constexpr const char* kObject = "Ljava/lang/Object;";

// The class path of an object type descriptor: "java/lang/String" for "Ljava/lang/String;",
// "[B" for "[B".
std::string classPathOf(const std::string& type) {
  if (type.size() > 2 && type[0] == 'L') return type.substr(1, type.size() - 2);
  return type;
}

bool isObjectType(const std::string& type) {
  return !type.empty() && (type[0] == 'L' || type[0] == '[');
}

std::optional<long long> parseInteger(const std::string& text, long long min, long long max) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long long v = 0;
  const bool negative = text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) {
    if (digits.size() == 2 || !isxdigit(static_cast<unsigned char>(digits[2]))) return std::nullopt;
    const unsigned long long u = strtoull(digits.c_str() + 2, &end, 16);
    if (*end || errno) return std::nullopt;
    // Hex may name the bit pattern of a negative value (0xffffffff as an int is -1).
    if (max == 0x7fffffffLL) {
      if (u > 0xffffffffULL) return std::nullopt;
      v = static_cast<int32_t>(static_cast<uint32_t>(u));
    } else {
      v = static_cast<long long>(u);
    }
    // Negated as an unsigned number, so that -0x8000000000000000 stays defined.
    if (negative) v = static_cast<long long>(0ULL - static_cast<unsigned long long>(v));
    return v;
  }
  if (!isdigit(static_cast<unsigned char>(digits.empty() ? ' ' : digits[0]))) return std::nullopt;
  v = strtoll(text.c_str(), &end, 10);
  if (*end || errno || v < min || v > max) return std::nullopt;
  return v;
}

std::optional<bool> parseBoolean(const std::string& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

std::optional<std::vector<jbyte>> parseHex(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (!isspace(static_cast<unsigned char>(c)) && c != ':') digits += c;
  if (digits.size() % 2) return std::nullopt;
  std::vector<jbyte> bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    if (!isxdigit(static_cast<unsigned char>(digits[i])) ||
        !isxdigit(static_cast<unsigned char>(digits[i + 1])))
      return std::nullopt;
    bytes.push_back(static_cast<jbyte>(strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
  }
  return bytes;
}

// A word that names an earlier result: "$" and a name or a call number. "$$..." is the text
// "$..." (see unescaped), and a "$" followed by anything else is text.
bool isReference(const std::string& word) {
  if (word.size() < 2 || word[0] != '$') return false;
  for (size_t i = 1; i < word.size(); ++i)
    if (!isalnum(static_cast<unsigned char>(word[i])) && word[i] != '_') return false;
  return true;
}

std::string unescaped(const std::string& word) {
  return word.rfind("$$", 0) == 0 ? word.substr(1) : word;
}

// Whether a result of type `from` may be passed as an argument of type `to` (checked again
// with the value itself when the result is an Object).
bool assignable(const std::string& from, const std::string& to) {
  if (from == to) return true;
  if (from == "V") return false;
  if (to == "J" && from == "I") return true;                              // widened
  if ((to == "I" || to == "J") && from == kObject) return true;           // an Integer, unboxed
  if (to == kObject && (isObjectType(from) || from == "I")) return true;  // an int boxed
  if (isObjectType(to) && from == kObject) return true;
  return false;
}

jnihost::Value placeholder(const std::string& type) {
  if (type == "Z") return jnihost::Value::boolean(false);
  if (type == "I") return jnihost::Value::integer(0);
  if (type == "J") return jnihost::Value::longValue(0);
  return jnihost::Value::object(nullptr);
}

// ---- what the documentation expects of an Object argument ----

struct Expected {
  std::string classPath;
  std::string because;  // "with type code 2"
  std::string how;      // "int:N"
  std::string before;   // what a bare word needs before it ("int:"), and after it
  std::string after = "";
};

// The registry type codes of setValue0, by the class each expects.
std::optional<Expected> setValueExpects(std::span<const jnihost::Value> values) {
  if (values.size() < 5 || values[4].kind != jnihost::Kind::Int) return std::nullopt;
  const jint code = values[4].v.i;
  const std::string because = "with type code " + std::to_string(code);
  switch (code) {
    case 1:
    case 5:
      return Expected{"java/lang/String", because, "the text itself, or str:TEXT", "str:"};
    case 2:
      return Expected{VELONAR_INTEGER_CLASS, because, "int:N", "int:"};
    case 3:
      return Expected{"[Ljava/lang/String;", because, "[ text ... ]", "[ ", " ]"};
    case 4:
      return Expected{"[B", because, "hex:BYTES", "hex:"};
  }
  return std::nullopt;
}

std::optional<Expected> getHwndExpects(std::span<const jnihost::Value> values) {
  if (values.empty() || values[0].kind != jnihost::Kind::Object || !values[0].v.l)
    return std::nullopt;
  return Expected{kWindowClass, "with a window:N method", "window", "", ""};
}

struct ObjectRule {
  const char* native;
  size_t index;
  const char* help;
  std::optional<Expected> (*expects)(std::span<const jnihost::Value> values);
};
constexpr ObjectRule kObjectRules[] = {
    {VELONAR_CALL_NATIVE(Registry, setValue0), 3,
     "the class of its type code: 1 and 5 a String (the text itself, or str:TEXT), 2 an "
     "Integer (int:N), 3 a String[] ([ text ... ]), 4 a byte[] (hex:BYTES)",
     setValueExpects},
    {VELONAR_CALL_NATIVE(WinGuiHelper, getHwnd0), 1,
     "an object of the method's class: window, an object of the tool's window class, whose "
     "handle method is window:N",
     getHwndExpects},
};

const ObjectRule* objectRule(const jnihost::NativeInfo& native, size_t index) {
  const std::string name = qualifiedName(native);
  for (const ObjectRule& r : kObjectRules)
    if (name == r.native && index == r.index) return &r;
  return nullptr;
}

// "an Integer", "a String[]".
std::string withArticle(const std::string& javaType) {
  const bool vowel = !javaType.empty() && strchr("AEIOUaeiou", javaType[0]);
  return (vowel ? "an " : "a ") + javaType;
}

// ---- the reader ----

class ArgumentReader {
 public:
  ArgumentReader(Session& session, const jnihost::NativeInfo& native,
                 const std::vector<std::string>& words, bool checking)
      : session_(session), vm_(session.vm()), native_(native), words_(words), checking_(checking) {}

  bool done() const { return next_ >= words_.size(); }
  size_t position() const { return next_; }

  // The argument `index` of type `type`; `bare` tells that an Object was taken as a String
  // only because its word had no other form.
  jnihost::Value read(const std::string& type, size_t index, std::optional<size_t>& reference,
                      bool& bare) {
    index_ = index;
    type_ = type;
    if (done()) fail("is missing");
    const std::string& raw = words_[next_++];
    if (isReference(raw)) {
      const EarlierResult* r = resultNamed(raw);
      reference = static_cast<size_t>(r - session_.results().data());
      return fromResult(*r, type);
    }
    const std::string word = unescaped(raw);
    if (type == "I") {
      auto v = parseInteger(word, INT32_MIN, INT32_MAX);
      if (!v) fail("is not an int: " + word);
      return jnihost::Value::integer(static_cast<jint>(*v));
    }
    if (type == "J") {
      auto v = parseInteger(word, INT64_MIN, INT64_MAX);
      if (!v) fail("is not a long: " + word);
      return jnihost::Value::longValue(*v);
    }
    if (type == "Z") {
      auto v = parseBoolean(word);
      if (!v) fail("is not true or false: " + word);
      return jnihost::Value::boolean(*v);
    }
    if (raw == "null") return jnihost::Value::object(nullptr);
    if (type == "Ljava/lang/String;") return jnihost::Value::object(vm_.newString(widen(word)));
    if (type == "[Ljava/lang/String;") return jnihost::Value::object(stringArray(raw));
    if (type == "[B") return jnihost::Value::object(bytes(word));
    if (type == "[I" || type == "[Z") return jnihost::Value::object(list(word, type == "[Z"));
    if (type == kObject) return jnihost::Value::object(object(raw, bare));
    if (type == "Ljava/lang/reflect/Method;") return jnihost::Value::object(method(word));
    fail("has a type the tool cannot build");
  }

  [[noreturn]] void fail(const std::string& what) const {
    const std::string name = parameterName(native_, index_);
    throw UsageError{"argument " + std::to_string(index_ + 1) + " (" +
                     (name.empty() ? "" : name + ", ") + javaName(type_) + ") " + what +
                     "\n  expected: " + syntaxOf(type_)};
  }

 private:
  const EarlierResult* resultNamed(const std::string& word) const {
    const EarlierResult* r = session_.find(word.substr(1));
    if (!r) {
      fail("names no earlier result: " + word +
           " (results are named name=Class.method, or $N for the Nth call; $$ stands for a "
           "text that begins with $)");
    }
    return r;
  }

  std::string describe(const EarlierResult& r) const {
    const size_t n = static_cast<size_t>(&r - session_.results().data()) + 1;
    return "the result of call " + std::to_string(n) + " (" + qualifiedName(*r.native) + ")";
  }

  jnihost::Value fromResult(const EarlierResult& r, const std::string& type) {
    const std::string from = jnihost::returnType(r.native->signature);
    if (!assignable(from, type)) fail("names " + describe(r) + ", " + withArticle(javaName(from)));
    if (checking_ || !r.made) return placeholder(type);
    const jnihost::Value& v = r.value;
    if (v.kind != jnihost::Kind::Object) {
      if (type == "J" && v.kind == jnihost::Kind::Int) return jnihost::Value::longValue(v.v.i);
      if (type == kObject && v.kind == jnihost::Kind::Int) {
        jnihost::Value arg = v;
        return jnihost::Value::object(
            vm_.newObject(VELONAR_INTEGER_CLASS, VELONAR_INTEGER_CONSTRUCTOR, std::span(&arg, 1)));
      }
      return v;
    }
    const bool isNull = vm_.isNull(v.v.l);
    const std::string cls = isNull ? "" : vm_.classOf(v.v.l);
    if (type == "I" || type == "J") {
      if (cls != VELONAR_INTEGER_CLASS)
        fail("names " + describe(r) + ", which is " + (isNull ? "null" : "of class " + cls) +
             ", not an Integer");
      const auto args = vm_.constructorArguments(v.v.l);
      const jint i = args.empty() ? 0 : args[0].v.i;
      return type == "I" ? jnihost::Value::integer(i) : jnihost::Value::longValue(i);
    }
    if (!isNull && type != kObject && cls != classPathOf(type))
      fail("names " + describe(r) + ", which is of class " + cls);
    return v;
  }

  jobjectArray stringArray(const std::string& first) {
    std::vector<std::wstring> items;
    if (first == "[]") return vm_.newStringArray(items);
    if (first != "[") fail("must start with [ (or be [] or null): " + first);
    while (true) {
      if (done()) fail("has no closing ]");
      const std::string& word = words_[next_++];
      if (word == "]") break;
      if (isReference(word))
        fail("has an element that names a result, which only a whole argument can: " + word +
             " ($$ stands for a text that begins with $)");
      items.push_back(widen(unescaped(word)));
    }
    return vm_.newStringArray(items);
  }

  jbyteArray bytes(const std::string& word) {
    if (word.size() > 1 && word[0] == '@') {
      std::ifstream in(std::filesystem::path(widen(word.substr(1))), std::ios::binary);
      if (!in) fail("names a file that cannot be read: " + word.substr(1));
      std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (in.bad()) fail("names a file that cannot be read: " + word.substr(1));
      return vm_.newByteArray(data);
    }
    auto parsed = parseHex(word);
    if (!parsed) fail("is not hex bytes: " + word);
    return vm_.newByteArray(*parsed);
  }

  jobject list(const std::string& word, bool booleans) {
    std::vector<jint> ints;
    std::vector<jboolean> flags;
    if (word != "[]" && !word.empty()) {
      std::stringstream items(word);
      std::string item;
      while (std::getline(items, item, ',')) {
        if (booleans) {
          auto b = parseBoolean(item);
          if (!b) fail("has an element that is not true or false: " + item);
          flags.push_back(*b ? JNI_TRUE : JNI_FALSE);
        } else {
          auto v = parseInteger(item, INT32_MIN, INT32_MAX);
          if (!v) fail("has an element that is not an int: " + item);
          ints.push_back(static_cast<jint>(*v));
        }
      }
      if (word.back() == ',') fail("ends in a comma: " + word);
    }
    if (booleans) return vm_.newBooleanArray(flags);
    return vm_.newIntArray(ints);
  }

  jobject object(const std::string& raw, bool& bare) {
    const std::string word = unescaped(raw);
    auto after = [&](const char* prefix) { return word.substr(strlen(prefix)); };
    if (word.rfind("str:", 0) == 0) return vm_.newString(widen(after("str:")));
    if (word.rfind("int:", 0) == 0) {
      auto v = parseInteger(after("int:"), INT32_MIN, INT32_MAX);
      if (!v) fail("is not an int: " + word);
      jnihost::Value arg = jnihost::Value::integer(static_cast<jint>(*v));
      return vm_.newObject(VELONAR_INTEGER_CLASS, VELONAR_INTEGER_CONSTRUCTOR, std::span(&arg, 1));
    }
    if (word.rfind("expand:", 0) == 0) {
      jnihost::Value arg = jnihost::Value::object(vm_.newString(widen(after("expand:"))));
      return vm_.newObject(VELONAR_EXPAND_STRING_CLASS, VELONAR_EXPAND_STRING_CONSTRUCTOR,
                           std::span(&arg, 1));
    }
    if (word.rfind("hex:", 0) == 0) {
      auto parsed = parseHex(after("hex:"));
      if (!parsed) fail("is not hex bytes: " + word);
      return vm_.newByteArray(*parsed);
    }
    if (raw == "[" || raw == "[]") return stringArray(raw);
    if (raw == "window") return session_.windowObject();
    bare = true;
    return vm_.newString(widen(word));
  }

  jobject method(const std::string& word) {
    if (word.rfind("window:", 0) != 0) fail("must be window:N or null: " + word);
    auto v = parseInteger(word.substr(7), INT64_MIN, INT64_MAX);
    if (!v) fail("is not a number: " + word);
    return session_.windowMethod(*v);
  }

  Session& session_;
  jnihost::Vm& vm_;
  const jnihost::NativeInfo& native_;
  const std::vector<std::string>& words_;
  const bool checking_;
  size_t next_ = 0;
  size_t index_ = 0;
  std::string type_;
};

// Warnings for Object arguments of another class than the native's documentation expects.
void checkObjects(jnihost::Vm& vm, const jnihost::NativeInfo& native,
                  const std::vector<std::string>& params, ParsedArguments& parsed,
                  const std::vector<bool>& bare, const std::vector<std::string>& words) {
  for (size_t i = 0; i < params.size(); ++i) {
    const ObjectRule* rule = objectRule(native, i);
    const jnihost::Value& v = parsed.values[i];
    if (!rule || v.kind != jnihost::Kind::Object || vm.isNull(v.v.l) || parsed.references[i])
      continue;
    const auto expected = rule->expects(parsed.values);
    const std::string cls = vm.classOf(v.v.l);
    if (!expected || cls == expected->classPath) continue;
    const std::string name = parameterName(native, i);
    const std::string argument =
        "argument " + std::to_string(i + 1) + (name.empty() ? "" : " (" + name + ")");
    const std::string wanted = expected->because + " the native expects " +
                               withArticle(javaName("L" + expected->classPath + ";")) + ": write ";
    const std::string& word = i < words.size() ? words[i] : std::string();
    const bool wordFits = !expected->before.empty() || !expected->after.empty();
    parsed.warnings.push_back(
        bare[i] ? argument + ": " + word + " was taken as a String, but " + wanted +
                      (wordFits ? expected->before + word + expected->after : expected->how)
                : argument + " is " + withArticle(javaName("L" + cls + ";")) + ", but " + wanted +
                      expected->how);
  }
}

}  // namespace

std::string javaName(const std::string& type) {
  if (type.empty()) return "?";
  switch (type[0]) {
    case 'Z':
      return "boolean";
    case 'B':
      return "byte";
    case 'I':
      return "int";
    case 'J':
      return "long";
    case 'V':
      return "void";
    case '[':
      return javaName(type.substr(1)) + "[]";
    case 'L': {
      std::string name = classPathOf(type);
      if (name == kWindowClass) return "window object";
      for (const char* prefix : {"java/lang/", "java/lang/reflect/", VELONAR_PACKAGE_PATH,
                                 "com/vandrelix/api/windows/"}) {
        if (name.rfind(prefix, 0) == 0 && name.find('/', strlen(prefix)) == std::string::npos)
          name = name.substr(strlen(prefix));
      }
      for (char& c : name) c = (c == '/' || c == '$') ? '.' : c;
      if (name.rfind("WinRegistry.", 0) == 0) name = name.substr(12);
      return name;
    }
  }
  return type;
}

std::string syntaxOf(const std::string& type) {
  if (type == "I") return "decimal or 0x hex";
  if (type == "J") return "decimal or 0x hex (handles as numbers)";
  if (type == "Z") return "true or false";
  if (type == "Ljava/lang/String;") return "text, or null";
  if (type == "[Ljava/lang/String;")
    return "[ text text ... ] as separate words, [] when empty, or null";
  if (type == "[B") return "hex bytes (0a1b...), @file for a file's bytes, or null";
  if (type == "[I") return "comma list (1,2,3), [] when empty, or null";
  if (type == "[Z") return "comma list (true,false), [] when empty, or null";
  if (type == kObject)
    return "its class is chosen by the form of the word: str:TEXT a String, int:N an Integer, "
           "expand:TEXT an ExpandString, hex:BYTES a byte[], [ text ... ] a String[], window "
           "an object of the tool's window class, null; any other word is taken as a String";
  if (type == "Ljava/lang/reflect/Method;")
    return "window:N (the handle method of the tool's window class, returning N), or null";
  return "null";
}

std::string objectExpectation(const jnihost::NativeInfo& native, size_t index) {
  const ObjectRule* rule = objectRule(native, index);
  return rule ? rule->help : "";
}

Session::Session(jnihost::Vm& vm) : vm_(vm), windowHandle_(std::make_shared<jlong>(0)) {}

Session::~Session() = default;

const EarlierResult* Session::find(const std::string& reference) const {
  if (!reference.empty() && isdigit(static_cast<unsigned char>(reference[0]))) {
    size_t n = 0;
    for (char c : reference) {
      if (!isdigit(static_cast<unsigned char>(c)) || n > results_.size()) return nullptr;
      n = n * 10 + static_cast<size_t>(c - '0');
    }
    return n >= 1 && n <= results_.size() ? &results_[n - 1] : nullptr;
  }
  for (const EarlierResult& r : results_)
    if (r.name == reference) return &r;
  return nullptr;
}

// Defined once per virtual machine, so that a class the library keeps (getHwnd0 keeps the
// first method it resolves, with its class) stays the one every call uses.
void Session::defineWindowClass() {
  if (vm_.findClass(kWindowClass)) return;
  std::shared_ptr<jlong> handle = windowHandle_;
  jnihost::MethodDecl init{"<init>", "()V", false, false, nullptr};
  jnihost::MethodDecl get{"getHWnd", "()J", false, false,
                          [handle](JNIEnv*, jobject, std::span<const jnihost::Value>) {
                            return jnihost::Value::longValue(*handle);
                          }};
  vm_.defineClass(kWindowClass, {init, get});
}

jobject Session::windowObject() {
  defineWindowClass();
  return vm_.newObject(kWindowClass, "()V", {});
}

jobject Session::windowMethod(jlong handle) {
  defineWindowClass();
  *windowHandle_ = handle;
  return vm_.reflectedMethod(kWindowClass, "getHWnd", "()J");
}

ParsedArguments parseArguments(Session& session, const jnihost::NativeInfo& native,
                               const std::vector<std::string>& words, bool checking) {
  const auto params = jnihost::parameterTypes(native.signature);
  ParsedArguments parsed;
  std::vector<bool> bare(params.size(), false);
  std::vector<std::string> firstWords;  // the word each argument begins with
  ArgumentReader reader(session, native, words, checking);
  for (size_t i = 0; i < params.size(); ++i) {
    std::optional<size_t> reference;
    bool isBare = false;
    firstWords.push_back(reader.done() ? "" : unescaped(words[reader.position()]));
    parsed.values.push_back(reader.read(params[i], i, reference, isBare));
    parsed.references.push_back(reference);
    bare[i] = isBare;
  }
  if (!reader.done())
    throw UsageError{"too many arguments: " + qualifiedName(native) + " takes " +
                     std::to_string(params.size())};
  checkObjects(session.vm(), native, params, parsed, bare, firstWords);
  return parsed;
}

}  // namespace velonar_call
