// velonar-call: calls one native of velonar.dll from the command line, hosted in the JNI
// host exactly as a Java virtual machine would call it, and prints its result.
//
//   velonar-call [--json] Class.method [arguments...]
//   velonar-call --dry-run Class.method [arguments...]   (parse and show, do not call)
//   velonar-call --list
//   velonar-call --help Class.method
//   velonar-call --version
//
// Arguments are parsed by the native's JNI signature, so every native of the list is callable
// without code of its own.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "jnihost/host.h"

namespace {

// Exit codes of the tool: 0 after a completed call or an information option, 1 when the library
// cannot be loaded or lacks the export, 2 for a bad command line, 3 when the native crashes. An
// exception left pending by the native still ends with 0 and shows only in the output.
constexpr int kExitUsage = 2;
constexpr int kExitCrash = 3;

// ---- JNI signatures ----------------------------------------------------------------------

std::string javaName(const std::string& type) {
  // Empty input shows as "?" instead of indexing into an empty string. Type codes without a case
  // below fall out of the switch and are shown as they stand.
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
      // Each leading bracket is peeled off by recursion, so "[[I" becomes "int[][]".
      return javaName(type.substr(1)) + "[]";
    case 'L': {
      // Drops the leading L and the closing semicolon, which leaves the slash-separated class
      // name.
      std::string name = type.substr(1, type.size() - 2);
      for (const char* prefix : {"java/lang/", "java/lang/reflect/", VELONAR_PACKAGE_PATH}) {
        // The package is cut only when no further slash follows it. "java/lang/reflect/Method"
        // therefore survives the "java/lang/" pass and is shortened to "Method" by the next
        // prefix, while classes of deeper packages keep their full name.
        if (name.rfind(prefix, 0) == 0 && name.find('/', strlen(prefix)) == std::string::npos)
          name = name.substr(strlen(prefix));
      }
      // Runs after the prefix test, which needs the slashes. A nested class such as
      // "ObjectPicker$Result" comes out as "ObjectPicker.Result".
      for (char& c : name) c = (c == '/' || c == '$') ? '.' : c;
      return name;
    }
  }
  return type;
}

// Builds the readable declaration used by --list and --help, with the return type first and the
// parameters in signature order.
std::string javaSignature(const jnihost::NativeInfo& n) {
  std::string s = javaName(jnihost::returnType(n.signature)) + " " + n.cls + "." + n.method + "(";
  const auto params = jnihost::parameterTypes(n.signature);
  for (size_t i = 0; i < params.size(); ++i) s += (i ? ", " : "") + javaName(params[i]);
  return s + ")";
}

// Describes the forms that ArgumentReader::read accepts. The text appears both in --help and after
// every argument error, so a form added to or removed from the reader must be changed here too.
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
  if (type == "Ljava/lang/Object;")
    return "str:TEXT, int:N (Integer), expand:TEXT (ExpandString), hex:BYTES (byte[]), "
           "[ text ... ] (String[]), or null";
  if (type == "Ljava/lang/reflect/Method;") return "window:N (a method returning N), or null";
  // For a reference type without a form of its own, null is the one value that can be passed.
  return "null";
}

// ---- text in and out ---------------------------------------------------------------------

std::wstring widen(const std::string& s) {
  // The first call only measures and the second converts. Because the length is passed explicitly,
  // no terminator is counted; empty text measures as 0 and gives an empty string.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string utf8(const std::u16string& s) {
  // Copying unit by unit is enough, since wchar_t is a 16-bit UTF-16 unit on Windows.
  std::wstring w(s.begin(), s.end());
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// Quoted, with control characters, quotes and backslashes escaped (valid JSON as well).
std::string quoted(const std::u16string& s) {
  std::string out = "\"";
  // Characters that need no escape are gathered here and converted to UTF-8 as one run. Each
  // escape must flush the run first, or the text would come out in the wrong order.
  std::u16string plain;
  auto flush = [&] {
    out += utf8(plain);
    plain.clear();
  };
  for (char16_t c : s) {
    if (c == u'"' || c == u'\\') {
      flush();
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {
      // Lone surrogates cannot be shown in UTF-8; pairs are escaped too for a round trip.
      flush();
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
      out += esc;
    } else {
      plain += c;
    }
  }
  flush();
  return out + "\"";
}

std::string hexOf(const std::vector<jbyte>& bytes) {
  std::string s;
  char b[3];
  for (jbyte x : bytes) {
    // The cast stops sign extension: the byte -1 prints as "ff", not as "ffffffff", which would
    // not fit the three-character buffer.
    snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(x));
    s += b;
  }
  return s;
}

// ---- arguments -----------------------------------------------------------------------------

struct UsageError {
  std::string message;
};

// Reads a whole word as decimal or 0x hex and gives nothing for empty text, trailing characters or
// overflow. The limits passed in also select the width: a max of 0x7fffffff means that hex is read
// as a 32-bit pattern.
std::optional<long long> parseInteger(const std::string& text, long long min, long long max) {
  if (text.empty()) return std::nullopt;
  // The strto functions set errno on overflow but do not reset it on success, so an old value
  // would look like a failure.
  errno = 0;
  char* end = nullptr;
  long long v = 0;
  // The sign is set aside so that the 0x test also recognises "-0x10", which becomes -16.
  bool negative = text[0] == '-';
  std::string digits = negative ? text.substr(1) : text;
  if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) {
    unsigned long long u = strtoull(digits.c_str() + 2, &end, 16);
    // A bare "0x" needs its own test: nothing follows the prefix, so *end is already the
    // terminator and the conversion would pass as 0.
    if (digits.size() == 2 || *end || errno) return std::nullopt;
    // Hex may name the bit pattern of a negative value (0xffffffff as an int is -1).
    if (max == 0x7fffffffLL && u <= 0xffffffffULL)
      v = static_cast<int32_t>(static_cast<uint32_t>(u));
    else
      v = static_cast<long long>(u);
    if (negative) v = -v;
    return v;
  }
  // Parses the original text including its sign, so the lowest long is accepted; negating a
  // separately parsed magnitude would overflow there.
  v = strtoll(text.c_str(), &end, 10);
  if (*end || errno || v < min || v > max) return std::nullopt;
  return v;
}

// Accepts exactly these two lower-case words; "1", "TRUE" or "yes" give nothing.
std::optional<bool> parseBoolean(const std::string& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

// Turns hex digits into bytes. White space and colons are dropped first, so "0a:1b 2c" gives three
// bytes. Empty text gives an empty array, which is a valid result and distinct from the failure
// value.
std::optional<std::vector<jbyte>> parseHex(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (!isspace(static_cast<unsigned char>(c)) && c != ':') digits += c;
  // Two digits make one byte, so an odd count is refused rather than padded.
  if (digits.size() % 2) return std::nullopt;
  std::vector<jbyte> bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    // Both digits are checked before std::stoi, which would throw on "zz" and would accept a sign
    // as in "-1". A leading "0x" is refused here as well, because x is not a hex digit.
    if (!isxdigit(static_cast<unsigned char>(digits[i])) ||
        !isxdigit(static_cast<unsigned char>(digits[i + 1])))
      return std::nullopt;
    bytes.push_back(static_cast<jbyte>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

class ArgumentReader {
 public:
  ArgumentReader(jnihost::Vm& vm, std::vector<std::string> words)
      : vm_(vm), words_(std::move(words)) {}

  // True once every word has been used. The caller checks it after the last parameter to detect
  // surplus arguments.
  bool done() const { return next_ >= words_.size(); }

  jnihost::Value read(const std::string& type, int index) {
    // Index and type are stored first because fail builds its message from them, also when it is
    // called from the helpers below.
    index_ = index;
    type_ = type;
    if (done()) fail("is missing");
    const std::string word = words_[next_++];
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
    // Placed after the primitive types, so "null" for an int is an error, and before the reference
    // types, so it means a null reference for all of them. The text "null" itself can be passed to
    // an Object parameter as "str:null".
    if (word == "null") return jnihost::Value::object(nullptr);
    if (type == "Ljava/lang/String;") return jnihost::Value::object(vm_.newString(widen(word)));
    if (type == "[Ljava/lang/String;") return jnihost::Value::object(stringArray(word));
    if (type == "[B") return jnihost::Value::object(bytes(word));
    if (type == "[I" || type == "[Z") return jnihost::Value::object(list(word, type == "[Z"));
    if (type == "Ljava/lang/Object;") return jnihost::Value::object(object(word));
    if (type == "Ljava/lang/reflect/Method;") return jnihost::Value::object(method(word));
    // No return follows because fail never returns.
    fail("has a type the tool cannot build");
  }

  // Ends the parsing by throwing. The index is zero-based inside and shown from 1, so the first
  // parameter is reported as "argument 1".
  [[noreturn]] void fail(const std::string& what) {
    throw UsageError{"argument " + std::to_string(index_ + 1) + " (" + javaName(type_) + ") " +
                     what + "\n  expected: " + syntaxOf(type_)};
  }

 private:
  // Receives the word already taken by read and fetches the rest itself. The words "[", "a", "b",
  // "]" give two elements and move the cursor past the bracket.
  jobjectArray stringArray(const std::string& first) {
    std::vector<std::wstring> items;
    if (first == "[]") return vm_.newStringArray(items);
    if (first != "[") fail("must start with [ (or be [] or null): " + first);
    while (true) {
      if (done()) fail("has no closing ]");
      const std::string word = words_[next_++];
      // A word that is exactly "]" always closes the array, so it cannot be an element; "a]" is
      // ordinary text. "null" between the brackets is text too, not a null element.
      if (word == "]") break;
      items.push_back(widen(word));
    }
    return vm_.newStringArray(items);
  }

  jbyteArray bytes(const std::string& word) {
    // A lone "@" names no file and goes on to the hex parser, which refuses it.
    if (word.size() > 1 && word[0] == '@') {
      // The path is widened so that file names outside the ANSI code page open correctly, and
      // binary mode keeps line endings and 0x1a bytes unchanged.
      std::ifstream in(std::filesystem::path(widen(word.substr(1))), std::ios::binary);
      if (!in) fail("names a file that cannot be read: " + word.substr(1));
      std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      return vm_.newByteArray(data);
    }
    auto parsed = parseHex(word);
    if (!parsed) fail("is not hex bytes: " + word);
    return vm_.newByteArray(*parsed);
  }

  // Serves int[] and boolean[] alike; only the vector chosen by the flag is filled and turned into
  // an array.
  jobject list(const std::string& word, bool booleans) {
    std::vector<jint> ints;
    std::vector<jboolean> flags;
    // "[]" and an empty word both give an array of length 0.
    if (word != "[]" && !word.empty()) {
      std::stringstream items(word);
      std::string item;
      // An empty item between two commas, as in "1,,2", reaches the element parser as empty text
      // and is refused.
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
    }
    if (booleans) return vm_.newBooleanArray(flags);
    return vm_.newIntArray(ints);
  }

  jobject object(const std::string& word) {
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
    if (word == "[" || word == "[]") return stringArray(word);
    return vm_.newString(widen(word));
  }

  // Makes a reflected method for natives that take one: a small class is defined whose getHWnd
  // returns the given number, and that method is looked up in it.
  jobject method(const std::string& word) {
    if (word.rfind("window:", 0) != 0) fail("must be window:N or null: " + word);
    // 7 is the length of "window:".
    auto v = parseInteger(word.substr(7), INT64_MIN, INT64_MAX);
    if (!v) fail("is not a number: " + word);
    const jlong handle = *v;
    // The lambda captures the handle by value, since it runs during the native call, long after
    // this function has returned.
    jnihost::MethodDecl get{"getHWnd", "()J", false, false,
                            [handle](JNIEnv*, jobject, std::span<const jnihost::Value>) {
                              return jnihost::Value::longValue(handle);
                            }};
    vm_.defineClass("velonar/tool/Window", {get});
    return vm_.reflectedMethod("velonar/tool/Window", "getHWnd", "()J");
  }

  jnihost::Vm& vm_;
  std::vector<std::string> words_;
  // Index of the next unread word; it only moves forward.
  size_t next_ = 0;
  int index_ = 0;
  std::string type_;
};

// ---- results -------------------------------------------------------------------------------

const char* kResultClass = VELONAR_PICKER_RESULT_CLASS;
const char* kExpandClass = VELONAR_EXPAND_STRING_CLASS;

struct Printer {
  jnihost::Vm& vm;
  bool json;

  // Takes a string object or null. Null gives the bare word, while a string holding those letters
  // is quoted, so the two stay distinct.
  std::string string(jobject s) { return vm.isNull(s) ? "null" : quoted(vm.stringValue(s)); }

  std::string value(const jnihost::Value& v, const std::string& type) {
    // The kind stored in the value decides the format; the signature type is used only to label a
    // kind without a case.
    switch (v.kind) {
      case jnihost::Kind::Void:
        return json ? "null" : "(void)";
      case jnihost::Kind::Boolean:
        return v.v.z ? "true" : "false";
      case jnihost::Kind::Int:
        return std::to_string(v.v.i);
      case jnihost::Kind::Long:
        return std::to_string(v.v.j);
      case jnihost::Kind::Object:
        return object(v.v.l);
      default:
        return "?" + type;
    }
  }

  std::string object(jobject o) {
    if (vm.isNull(o)) return "null";
    const std::string cls = vm.classOf(o);
    if (cls == "java/lang/String") return string(o);
    if (cls == VELONAR_INTEGER_CLASS || cls == kExpandClass) {
      const auto args = vm.constructorArguments(o);
      const bool isInteger = cls == VELONAR_INTEGER_CLASS;
      std::string inner = args.empty() ? "null"
                          : isInteger  ? std::to_string(args[0].v.i)
                                       : string(args[0].v.l);
      const char* label = isInteger ? "Integer" : "ExpandString";
      return json ? "{\"" + std::string(isInteger ? "integer" : "expandString") + "\": " + inner +
                        "}"
                  : std::string(label) + " " + inner;
    }
    if (cls == "[B") {
      const std::string hex = hexOf(vm.byteArrayValue(o));
      return json ? "{\"bytes\": \"" + hex + "\"}"
                  : "byte[" + std::to_string(vm.arrayLength(o)) + "] " + hex;
    }
    if (cls == "[I" || cls == "[Z") {
      std::vector<std::string> items;
      if (cls == "[I") {
        for (jint i : vm.intArrayValue(o)) items.push_back(std::to_string(i));
      } else {
        for (jboolean b : vm.booleanArrayValue(o)) items.push_back(b ? "true" : "false");
      }
      std::string joined;
      for (size_t i = 0; i < items.size(); ++i) joined += (i ? ", " : "") + items[i];
      return json ? "[" + joined + "]"
                  : (cls == "[I" ? "int[" : "boolean[") + std::to_string(items.size()) + "] " +
                        joined;
    }
    if (cls.rfind("[L", 0) == 0) return array(vm.objectArrayValue(o));
    if (cls == kResultClass) return pickerResult(o);
    return json ? "{\"object\": \"" + cls + "\"}" : "object of " + cls;
  }

  std::string array(const std::vector<jobject>& items) {
    std::string out = json ? "[" : "array of " + std::to_string(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string item = object(items[i]);
      if (json) {
        out += (i ? ", " : "") + item;
      } else {
        std::string indented;
        // An element may span several lines. Four spaces after each line break push them under
        // their index: a picker field already indented by two ends up indented by six.
        for (char c : item) indented += c == '\n' ? std::string("\n    ") : std::string(1, c);
        out += "\n  [" + std::to_string(i) + "] " + indented;
      }
    }
    return json ? out + "]" : out;
  }

  std::string pickerResult(jobject o) {
    // The names are matched to the constructor arguments by position, so this order must stay that
    // of the constructor's parameters.
    static const char* const kFields[] = {"name", "adsPath", "className", "upn", "sid"};
    const auto args = vm.constructorArguments(o);
    std::string out = json ? "{" : "ObjectPicker.Result";
    for (size_t i = 0; i < 5; ++i) {
      // A missing argument shows as null, so all five fields appear in the output.
      const std::string v = i < args.size() ? string(args[i].v.l) : "null";
      out += json ? std::string(i ? ", " : "") + "\"" + kFields[i] + "\": " + v
                  : std::string("\n  ") + kFields[i] + " = " + v;
    }
    return json ? out + "}" : out;
  }
};

std::string jsonText(const std::string& s) {
  return quoted(std::u16string(s.begin(), s.end()));
}

// ---- the program ---------------------------------------------------------------------------

LONG WINAPI reportCrash(EXCEPTION_POINTERS* info) {
  fflush(stdout);
  fprintf(stderr, "velonar-call: the native crashed: exception 0x%08lx at %p\n",
          info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
  fflush(stderr);
  ExitProcess(kExitCrash);
}

// Gives the path of velonar.dll beside the executable, so the current directory does not decide
// which library is loaded.
std::wstring libraryPath() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  // The +1 keeps the separator. If none were found, npos + 1 wraps to 0 and the bare file name
  // remains.
  return s.substr(0, s.find_last_of(L"\\/") + 1) + L"velonar.dll";
}

// Splits at the first dot, so everything after it counts as the method name. Null means either no
// dot or no such native; callers treat both alike.
const jnihost::NativeInfo* nativeNamed(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return nullptr;
  return jnihost::findNative(name.substr(0, dot), name.substr(dot + 1));
}

int usage() {
  fprintf(stderr,
          "usage: velonar-call [--json] Class.method [arguments...]\n"
          "       velonar-call --dry-run Class.method [arguments...]\n"
          "       velonar-call --list\n"
          "       velonar-call --help Class.method\n"
          "       velonar-call --version\n");
  return kExitUsage;
}

int help(const jnihost::NativeInfo& n) {
  printf("%s\n  JNI signature %s, export %s\n", javaSignature(n).c_str(), n.signature,
         n.exportName().c_str());
  const auto params = jnihost::parameterTypes(n.signature);
  if (params.empty()) printf("  no arguments\n");
  for (size_t i = 0; i < params.size(); ++i)
    printf("  argument %zu: %s, %s\n", i + 1, javaName(params[i]).c_str(),
           syntaxOf(params[i]).c_str());
  return 0;
}

int run(int argc, char** argv) {
  // Skips the program name, so argv must hold at least one entry.
  std::vector<std::string> args(argv + 1, argv + argc);
  bool json = false;
  bool dryRun = false;
  // Options count only before the native's name; after it, "--json" is an ordinary argument. The
  // two may be combined in either order.
  while (!args.empty() && (args[0] == "--json" || args[0] == "--dry-run")) {
    (args[0] == "--json" ? json : dryRun) = true;
    args.erase(args.begin());
  }
  if (args.empty()) return usage();
  if (args[0] == "--list") {
    for (const auto& n : jnihost::natives()) printf("%s\n", javaSignature(n).c_str());
    return 0;
  }
  // With further words this does not match, and "--version" is then looked up as a native, which
  // fails for lack of a dot.
  if (args[0] == "--version" && args.size() == 1) {
    // The release of the tool, and of the library built with it.
    printf("velonar-call %s (%s)\n", VELONAR_VERSION, VELONAR_ARCH);
    return 0;
  }
  if (args[0] == "--help") {
    const auto* n = args.size() == 2 ? nativeNamed(args[1]) : nullptr;
    if (!n) return usage();
    return help(*n);
  }
  const auto* native = nativeNamed(args[0]);
  if (!native) {
    fprintf(stderr, "velonar-call: no native named %s (see --list)\n", args[0].c_str());
    return kExitUsage;
  }

  // One VM serves the whole run: the arguments are created in it, the native is called with it,
  // and the result and exception are read from it.
  jnihost::Vm vm;
  jnihost::declarePlatformClasses(vm);
  const auto params = jnihost::parameterTypes(native->signature);
  std::vector<jnihost::Value> values;
  try {
    ArgumentReader reader(vm, std::vector<std::string>(args.begin() + 1, args.end()));
    for (size_t i = 0; i < params.size(); ++i)
      values.push_back(reader.read(params[i], static_cast<int>(i)));
    // Checked only after all parameters are read, because an array may take several words and a
    // plain word count would prove nothing.
    if (!reader.done())
      throw UsageError{"too many arguments: " + std::string(native->cls) + "." + native->method +
                       " takes " + std::to_string(params.size())};
  } catch (const UsageError& e) {
    fprintf(stderr, "velonar-call: %s\n", e.message.c_str());
    return kExitUsage;
  }

  // Returns before the library is loaded, so a dry run works without velonar.dll. It prints text
  // even when --json was given too.
  if (dryRun) {
    Printer printer{vm, false};
    for (size_t i = 0; i < values.size(); ++i)
      printf("argument %zu (%s) = %s\n", i + 1, javaName(params[i]).c_str(),
             printer.value(values[i], params[i]).c_str());
    return 0;
  }

  jnihost::Library lib(libraryPath());
  if (!lib.loaded()) {
    fprintf(stderr, "velonar-call: cannot load %ls (error %lu)\n", libraryPath().c_str(),
            GetLastError());
    return 1;
  }
  void* fn = lib.find(native->cls, native->method);
  if (!fn) {
    fprintf(stderr, "velonar-call: velonar.dll does not export %s\n", native->exportName().c_str());
    return 1;
  }

  // Installed just before the call, so that exceptions of the native are reported as such.
  SetUnhandledExceptionFilter(reportCrash);
  fflush(stdout);
  // Stays empty in text mode, where the native's output is not collected.
  std::optional<jnihost::StdoutCapture> capture;
  if (json) capture.emplace();  // diagnostics go into the JSON value, in order
  jnihost::Value result = jnihost::callBySignature(vm, fn, native->signature,
                                                   vm.findClass(native->classPath()), values);
  // The capture must end before the result is printed, so that the JSON goes to the real standard
  // output.
  std::string diagnostics = capture ? capture->finish() : "";

  Printer printer{vm, json};
  const std::string shown = printer.value(result, jnihost::returnType(native->signature));
  // Read after the result is formatted and before anything is cleared, since class and message are
  // needed for the output below.
  const bool pending = vm.exceptionPending();
  if (json) {
    // The list is opened here and closed by the bracket in the format string below. Without
    // diagnostics it comes out as "[]", and a final line break adds no empty entry.
    std::string lines = "[";
    std::stringstream in(diagnostics);
    std::string line;
    for (bool first = true; std::getline(in, line); first = false)
      lines += (first ? "" : ", ") + jsonText(line);
    printf("{\"native\": \"%s.%s\", \"result\": %s, \"exception\": %s, \"diagnostics\": %s]}\n",
           native->cls, native->method, shown.c_str(),
           pending ? ("{\"class\": " + jsonText(vm.pendingExceptionClass()) +
                      ", \"message\": " + jsonText(vm.pendingExceptionMessage()) + "}")
                         .c_str()
                   : "null",
           lines.c_str());
  } else {
    printf("%s\n", shown.c_str());
    if (pending)
      printf("exception pending: %s: %s\n", vm.pendingExceptionClass().c_str(),
             vm.pendingExceptionMessage().c_str());
  }
  // Violations go to standard error, which keeps standard output a single JSON value in --json
  // mode.
  for (const auto& v : vm.violations())
    fprintf(stderr, "velonar-call: JNI violation: %s\n", v.c_str());
  // Comes last, because the messages above still read the pending exception.
  if (pending) vm.clearException();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments as UTF-8, whatever the console's code page.
  int wargc = 0;
  // Splits the original UTF-16 command line again; the strings it returns share one block, which a
  // single LocalFree releases once they are copied.
  LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
  std::vector<std::string> storage;
  for (int i = 0; i < wargc; ++i) {
    std::wstring w(wargv[i]);
    storage.push_back(utf8(std::u16string(w.begin(), w.end())));
  }
  LocalFree(wargv);
  std::vector<char*> pointers;
  // Pointers are taken only after storage is complete. Growth of the vector moves its strings, and
  // short ones hold their characters inside the object, so earlier pointers would dangle.
  for (auto& s : storage) pointers.push_back(s.data());
  (void)argc;
  (void)argv;
  // The tool prints UTF-8 bytes, so the console must decode them as such to show other than ASCII
  // text.
  SetConsoleOutputCP(CP_UTF8);
  return run(static_cast<int>(pointers.size()), pointers.data());
}
