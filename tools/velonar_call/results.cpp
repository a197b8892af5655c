#include "results.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <string_view>

#include "code_names.h"
#include "common.h"
#include "text.h"

namespace velonar_call {

namespace {

struct ErrorName {
  unsigned long code;
  const char* name;
};
// Generated from the platform's headers (error_names.cmake), in ascending order of the codes.
constexpr ErrorName kErrorNames[] = {
#include "velonar_call/error_names.inc"
};

// What of a native's result is decoded, by its row's result convention.
enum class Decoder {
  None,
  WindowsError,   // status windows: a Windows error code, 0 for success
  ServiceResult,  // status service: 0, a Windows error code, 5000 or 5001
  NetStatus,      // status net: 0, a status of the network management functions, or -1
  ServiceState,   // negated Services.State: a negated state, or a service result code
  ServiceStart,   // negated Services.StartType: a negated start type, or a service result code
  ServiceText,    // text service: a text, or a blank and a service result code
  AccountText,    // text account: an account name, a blank and a Windows error code, or empty
  ProfileText,    // text profile: a directory, or a blank, what failed and a Windows error code
  AddUserText,    // text adduser: SIDs, or the failed step, its status and a parameter index
  Code,           // code E: one of the codes of E
  TaskDialog,     // button: the pressed button, negated when the check box was ticked
};

struct Rule {
  jnihost::ResultRule result;
  Decoder decoder;
};

Decoder decoderOf(const jnihost::ResultRule& r) {
  const std::string& c = r.convention;
  const std::string& d = r.decoder;
  if (c == "status")
    return d == "windows"   ? Decoder::WindowsError
           : d == "service" ? Decoder::ServiceResult
                            : Decoder::NetStatus;
  if (c == "negated") return d == "Services.State" ? Decoder::ServiceState : Decoder::ServiceStart;
  if (c == "text")
    return d == "service"   ? Decoder::ServiceText
           : d == "account" ? Decoder::AccountText
           : d == "profile" ? Decoder::ProfileText
                            : Decoder::AddUserText;
  if (c == "code") return Decoder::Code;
  if (c == "button") return Decoder::TaskDialog;
  return Decoder::None;
}

// The row's result column says how a failure is told and what is decoded.
Rule ruleOf(const jnihost::NativeInfo& n) {
  const jnihost::ResultRule result = jnihost::meaningOf(n).result;
  return {result, decoderOf(result)};
}

// ---- codes ----

Decoded windowsCode(long long code) {
  Decoded d;
  d.code = code;
  if (code >= 0 && code <= 0xFFFFFFFFLL) {
    d.name = windowsErrorName(static_cast<unsigned long>(code));
    d.message = systemMessage(static_cast<unsigned long>(code));
  }
  return d;
}

const ApiCode* findCode(std::span<const ApiCode> codes, long long code) {
  for (const ApiCode& c : codes)
    if (c.code == code) return &c;
  return nullptr;
}

// A code of the API is named as Java code writes it: "Processes.TerminationResult.ENDED".
std::string nameOf(const ApiCode& c) {
  return std::string(c.type) + "." + c.constant;
}

std::optional<Decoded> interfaceCode(std::span<const ApiCode> codes, long long code) {
  const ApiCode* c = findCode(codes, code);
  if (!c) return std::nullopt;
  Decoded d;
  d.code = code;
  d.name = nameOf(*c);
  d.message = c->meaning;
  return d;
}

Decoded unnamedCode(const UnnamedCode& unnamed) {
  Decoded d;
  d.code = unnamed.code;
  d.message = unnamed.meaning;
  return d;
}

// The API's code, or the one it leaves without a name.
std::optional<Decoded> interfaceCode(std::span<const ApiCode> codes, const UnnamedCode& unnamed,
                                     long long code) {
  if (code == unnamed.code) return unnamedCode(unnamed);
  return interfaceCode(codes, code);
}

Decoded serviceResult(long long code) {
  if (auto d = interfaceCode(kServiceCodes, code)) return *d;
  return windowsCode(code);
}

// A state or start type read, negated; or a service result code.
std::optional<Decoded> negatedOrServiceResult(std::span<const ApiCode> codes, const char* what,
                                              long long value) {
  if (value > 0) return serviceResult(value);
  auto d = interfaceCode(codes, -value);
  if (!d) return std::nullopt;
  d->message += std::string(" (") + what + ", negated)";
  return d;
}

std::optional<long long> decimal(std::string_view digits) {
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  long long v = 0;
  for (char c : digits) {
    if (!isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::optional<Decoded> serviceText(std::string_view text) {
  if (text.empty() || text[0] != ' ') return std::nullopt;
  auto code = decimal(text.substr(1));
  if (!code) return std::nullopt;
  return serviceResult(*code);
}

std::optional<Decoded> accountText(std::string_view text) {
  if (text.empty()) {
    Decoded d;
    d.message = "advapi32.dll is not loaded or lacks ConvertStringSidToSidW";
    return d;
  }
  if (text[0] != ' ') return std::nullopt;
  auto code = decimal(text.substr(1));
  if (!code) return std::nullopt;
  return windowsCode(*code);
}

// " could not get token 1326": what failed, then its Windows error code.
std::optional<Decoded> profileText(std::string_view text) {
  if (text.empty() || text[0] != ' ') return std::nullopt;
  const size_t blank = text.find_last_of(' ');
  auto code = blank > 0 ? decimal(text.substr(blank + 1)) : std::nullopt;
  if (!code) {
    if (text == " no user account") {
      Decoded d;
      d.message = "a service account (S-1-5-18, -19 or -20): no logon is tried";
      return d;
    }
    return std::nullopt;
  }
  // What failed is the text itself, shown before the code already.
  return windowsCode(*code);
}

// "2 2224 0": the step, the status of its call and, for status 87, the rejected parameter.
std::optional<Decoded> addUserText(std::string_view text) {
  if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
  std::vector<long long> numbers;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    auto n = decimal(text.substr(pos, end - pos));
    if (!n) return std::nullopt;
    numbers.push_back(*n);
    pos = end + 1;
  }
  const ApiCode* step = findCode(kAddUserSteps, numbers[0]);
  if (!step || numbers.size() > 3) return std::nullopt;
  Decoded d = numbers.size() > 1 ? windowsCode(numbers[1]) : Decoded{};
  d.context = "step " + std::to_string(numbers[0]) + " (" + nameOf(*step) + "), " + step->meaning;
  if (numbers.size() == 3 && numbers[2] != 0)
    d.context += ", parameter " + std::to_string(numbers[2]) + " rejected";
  return d;
}

std::optional<Decoded> taskDialog(long long v) {
  Decoded d;
  if (v == 0) {
    d.message = "no task dialog on this system, or a copy failed: nothing shown";
    return d;
  }
  const long long button = v < 0 ? -v : v;
  d.message = button == 1000 ? "the dialog ended otherwise (a system button, Escape or the "
                               "close box) or could not be shown"
                             : "button " + std::to_string(button) + " pressed (index " +
                                   std::to_string(button - 1) + ")";
  if (v < 0) d.message += ", the check box ticked";
  return d;
}

// The codes of one enum of the API, and the code the API leaves without a name, if any.
std::span<const ApiCode> codesOf(std::string_view type) {
  const ApiCode* first = std::begin(kApiCodes);
  while (first != std::end(kApiCodes) && first->type != type) ++first;
  const ApiCode* last = first;
  while (last != std::end(kApiCodes) && last->type == type) ++last;
  return {first, last};
}
const UnnamedCode* unnamedOf(std::string_view type) {
  if (type == "FileVersions.Order") return &kNoVersionOrder;
  if (type == "Accounts.Elevation") return &kNoElevationType;
  return nullptr;
}

std::optional<Decoded> enumCode(std::string_view type, long long code) {
  const UnnamedCode* unnamed = unnamedOf(type);
  if (unnamed) return interfaceCode(codesOf(type), *unnamed, code);
  return interfaceCode(codesOf(type), code);
}

std::optional<Decoded> decode(const Rule& rule, jnihost::Vm& vm, const jnihost::Value& r) {
  long long number = 0;
  if (r.kind == jnihost::Kind::Int) number = r.v.i;
  if (r.kind == jnihost::Kind::Long) number = r.v.j;
  std::string text;
  const bool isText = r.kind == jnihost::Kind::Object && !vm.isNull(r.v.l) &&
                      vm.classOf(r.v.l) == "java/lang/String";
  if (isText) text = utf8(vm.stringValue(r.v.l));
  if (r.kind == jnihost::Kind::Object && !isText) return std::nullopt;
  switch (rule.decoder) {
    case Decoder::None:
      return std::nullopt;
    case Decoder::WindowsError:
      return windowsCode(number);
    case Decoder::ServiceResult:
      return serviceResult(number);
    case Decoder::ServiceState:
      return negatedOrServiceResult(kServiceStates, "the state", number);
    case Decoder::ServiceStart:
      return negatedOrServiceResult(kServiceStartTypes, "the start type", number);
    case Decoder::ServiceText:
      return serviceText(text);
    case Decoder::AccountText:
      return accountText(text);
    case Decoder::ProfileText:
      return profileText(text);
    case Decoder::AddUserText:
      return addUserText(text);
    case Decoder::NetStatus:
      if (number == kNetApiMissing.code) return unnamedCode(kNetApiMissing);
      return windowsCode(number);
    case Decoder::Code:
      return enumCode(rule.result.decoder, number);
    case Decoder::TaskDialog:
      return taskDialog(number);
  }
  return std::nullopt;
}

bool isFailure(const jnihost::ResultRule& rule, jnihost::Vm& vm, const jnihost::Value& r) {
  const std::string& c = rule.convention;
  if (c == "bool") return r.kind == jnihost::Kind::Boolean && !r.v.z;
  const bool isObject = r.kind == jnihost::Kind::Object;
  if (c == "null") return isObject && vm.isNull(r.v.l);
  if (c == "text") {
    if (!isObject || vm.isNull(r.v.l)) return rule.failsWithText(nullptr);
    if (vm.classOf(r.v.l) != "java/lang/String") return false;
    const std::u16string s = vm.stringValue(r.v.l);
    return rule.failsWithText(&s);
  }
  if (r.kind == jnihost::Kind::Int) return rule.failsWith(r.v.i);
  if (r.kind == jnihost::Kind::Long) return rule.failsWith(r.v.j);
  return false;
}

}  // namespace

std::string Decoded::text() const {
  std::string out;
  for (const std::string* part : {&context, &name, &message}) {
    if (part->empty()) continue;
    if (!out.empty()) out += ": ";
    out += *part;
  }
  return out;
}

ResultReading readResult(jnihost::Vm& vm, const jnihost::NativeInfo& native,
                         const jnihost::Value& result) {
  const Rule rule = ruleOf(native);
  ResultReading reading;
  reading.failed = isFailure(rule.result, vm, result);
  reading.decoded = decode(rule, vm, result);
  if (reading.decoded && reading.decoded->text().empty() && !reading.decoded->code)
    reading.decoded.reset();
  return reading;
}

std::string failureValueText(const jnihost::NativeInfo& native) {
  const jnihost::ResultRule rule = ruleOf(native).result;
  const std::string& c = rule.convention;
  const std::string& f = rule.failure;
  if (c == "void" || c == "answer") return "";
  if (c == "text") {
    if (f == "blank") return "null, or a text that begins with a blank";
    if (f == "blank|empty") return "null, the empty text, or a text that begins with a blank";
    return "null, or a text that begins with a digit (the step that failed)";
  }
  if (f == "!0") return "any code but 0";
  if (f == ">0") return "a positive code (0 and the negative numbers are the answer)";
  if (f.size() > 1 && f[0] == '!') return "any result but " + f.substr(1);
  const size_t bar = f.find('|');
  if (bar != std::string::npos) return f.substr(0, bar) + " or " + f.substr(bar + 1);
  return f;
}

std::string decodingText(const jnihost::NativeInfo& native) {
  switch (ruleOf(native).decoder) {
    case Decoder::None:
      return "";
    case Decoder::WindowsError:
      return "the Windows error code by its name, with the system's message";
    case Decoder::ServiceResult:
      return "5000 and 5001 by their names; the other codes as Windows error codes, with the "
             "system's message";
    case Decoder::ServiceState:
      return "a negative result as the service state it negates, by its name; a positive one "
             "as a service result code";
    case Decoder::ServiceStart:
      return "0 or a negative result as the start type it negates, by its name; a positive "
             "one as a service result code";
    case Decoder::ServiceText:
      return "a text of a blank and a code as that service result code";
    case Decoder::AccountText:
      return "a text of a blank and a code as that Windows error code; the empty text by what "
             "it means";
    case Decoder::ProfileText:
      return "a text that begins with a blank: what failed, and its Windows error code by its "
             "name, with the system's message";
    case Decoder::AddUserText:
      return "a text that begins with a digit: the step that failed, and the status of its "
             "call by its name, with the system's message";
    case Decoder::NetStatus:
      return "the status by its name, with the system's message; -1 by what it means";
    case Decoder::Code:
      return "the code by its name and what it means";
    case Decoder::TaskDialog:
      return "the button pressed and whether the check box was ticked";
  }
  return "";
}

std::string windowsErrorName(unsigned long code) {
  const auto* end = std::end(kErrorNames);
  const auto* it = std::lower_bound(std::begin(kErrorNames), end, code,
                                    [](const ErrorName& e, unsigned long c) { return e.code < c; });
  return it != end && it->code == code ? it->name : "";
}

std::string systemMessage(unsigned long code) {
  wchar_t text[2048];
  const DWORD flags = FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
  DWORD n = FormatMessageW(flags | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, text,
                           static_cast<DWORD>(std::size(text)), nullptr);
  if (n == 0 && code >= 2100 && code < 3000) {
    // The network management statuses have their texts in netmsg.dll, read as data from the
    // system directory only.
    static HMODULE netmsg = [] {
      wchar_t path[MAX_PATH];
      const UINT len = GetSystemDirectoryW(path, MAX_PATH);
      if (len == 0 || len + 12 >= MAX_PATH) return HMODULE{};
      wcscat(path, L"\\netmsg.dll");
      return LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }();
    if (netmsg)
      n = FormatMessageW(flags | FORMAT_MESSAGE_FROM_HMODULE, netmsg, code, 0, text,
                         static_cast<DWORD>(std::size(text)), nullptr);
  }
  std::wstring message;
  for (DWORD i = 0; i < n; ++i) {
    const wchar_t c = text[i];
    if (c == L'%' && i + 1 < n && iswdigit(text[i + 1])) {
      // An insert the message would name (a file, say) that no caller gave.
      message += L"...";
      while (i + 1 < n && iswdigit(text[i + 1])) ++i;
    } else {
      message += c == L'\r' || c == L'\n' || c == L'\t' ? L' ' : c;
    }
  }
  while (!message.empty() && message.back() == L' ') message.pop_back();
  return utf8(message);
}

std::string windowsError(unsigned long code) {
  Decoded d = windowsCode(static_cast<long long>(code));
  return d.text();
}

}  // namespace velonar_call
