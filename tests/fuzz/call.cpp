#include "fuzz/call.h"

#include <cstdio>
#include <cstdlib>

namespace velonar::fuzz {

namespace {

const char* const kPlaceNames[] = {"dir",     "file",    "key",  "pipe",
                                   "service", "account", "self", "hive"};
static_assert(std::size(kPlaceNames) == static_cast<size_t>(Place::Count) - 0xE000);

// A run of at least this many equal units or bytes is written as one.
constexpr size_t kRun = 8;

std::string hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

std::string formatText(const std::u16string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const char16_t u = text[i];
    size_t run = 1;
    while (i + run < text.size() && text[i + run] == u) ++run;
    if (run >= kRun && !isPlace(u)) {
      out += "%*";
      out += std::to_string(run);
      out += ':';
      out += hex(u, 4);
      out += ';';
      i += run;
      continue;
    }
    if (isPlace(u)) {
      out += "%{";
      out += placeName(static_cast<Place>(u));
      out += '}';
    } else if (u > 0x20 && u < 0x7F && u != '%' && u != '"') {
      out += static_cast<char>(u);
    } else {
      out += '%';
      out += hex(u, 4);
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string formatBytes(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
    if (run >= kRun) {
      out += '*';
      out += std::to_string(run);
      out += ':';
      out += hex(b, 2);
      out += ';';
      i += run;
    } else {
      out += hex(b, 2);
      ++i;
    }
  }
  return out;
}

std::string formatNumbers(const std::vector<int64_t>& numbers) {
  std::string out = "[";
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(numbers[i]);
  }
  return out + "]";
}

// ---- reading ----

class Reader {
 public:
  explicit Reader(const std::string& s) : s_(s) {}
  bool done() const { return at_ >= s_.size(); }
  char peek() const { return done() ? '\0' : s_[at_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }
  bool number(int64_t& n) {
    const char* begin = s_.c_str() + at_;
    char* end = nullptr;
    n = std::strtoll(begin, &end, 10);
    if (end == begin) return false;
    at_ += static_cast<size_t>(end - begin);
    return true;
  }
  bool hexValue(int digits, unsigned& v) {
    if (at_ + static_cast<size_t>(digits) > s_.size()) return false;
    v = static_cast<unsigned>(
        std::strtoul(s_.substr(at_, static_cast<size_t>(digits)).c_str(), nullptr, 16));
    at_ += static_cast<size_t>(digits);
    return true;
  }
  std::string until(char c) {
    const size_t end = s_.find(c, at_);
    std::string out = s_.substr(at_, end == std::string::npos ? std::string::npos : end - at_);
    at_ = end == std::string::npos ? s_.size() : end;
    return out;
  }
  std::string rest() {
    std::string out = s_.substr(at_);
    at_ = s_.size();
    return out;
  }

 private:
  const std::string& s_;
  size_t at_ = 0;
};

bool readEscape(Reader& r, std::u16string& out) {
  if (r.take('{')) {
    const std::string name = r.until('}');
    if (!r.take('}')) return false;
    for (size_t p = 0; p < std::size(kPlaceNames); ++p)
      if (name == kPlaceNames[p]) {
        out += static_cast<char16_t>(0xE000 + p);
        return true;
      }
    return false;
  }
  unsigned u = 0;
  if (r.take('*')) {
    int64_t count = 0;
    if (!r.number(count) || count < 0 || count > (1 << 24) || !r.take(':') || !r.hexValue(4, u) ||
        !r.take(';'))
      return false;
    out.append(static_cast<size_t>(count), static_cast<char16_t>(u));
    return true;
  }
  if (!r.hexValue(4, u)) return false;
  out += static_cast<char16_t>(u);
  return true;
}

bool readText(Reader& r, std::u16string& out) {
  if (!r.take('"')) return false;
  while (!r.done()) {
    if (r.take('"')) return true;
    if (r.take('%')) {
      if (!readEscape(r, out)) return false;
      continue;
    }
    out += static_cast<char16_t>(static_cast<unsigned char>(r.peek()));
    r.take(r.peek());
  }
  return false;
}

bool readBytes(Reader& r, std::string& out) {
  while (!r.done() && r.peek() != ',' && r.peek() != ']') {
    unsigned b = 0;
    if (r.take('*')) {
      int64_t count = 0;
      if (!r.number(count) || count < 0 || count > (1 << 26) || !r.take(':') || !r.hexValue(2, b) ||
          !r.take(';'))
        return false;
      out.append(static_cast<size_t>(count), static_cast<char>(b));
      continue;
    }
    if (!r.hexValue(2, b)) return false;
    out += static_cast<char>(b);
  }
  return true;
}

bool readNumbers(Reader& r, std::vector<int64_t>& out) {
  if (!r.take('[')) return false;
  if (r.take(']')) return true;
  do {
    int64_t n = 0;
    if (!r.number(n)) return false;
    out.push_back(n);
  } while (r.take(','));
  return r.take(']');
}

bool readArg(Reader& r, Arg& arg);

bool readItems(Reader& r, std::vector<Arg>& out) {
  if (!r.take('[')) return false;
  if (r.take(']')) return true;
  do {
    Arg item;
    if (!readArg(r, item)) return false;
    out.push_back(std::move(item));
  } while (r.take(','));
  return r.take(']');
}

bool readArg(Reader& r, Arg& arg) {
  arg = Arg{};
  const char type = r.peek();
  r.take(type);
  arg.type = static_cast<Arg::Type>(type);
  if (type == Arg::Null) return true;
  if (!r.take(':')) return false;
  switch (type) {
    case Arg::Int:
    case Arg::Long:
    case Arg::Bool:
    case Arg::Integer:
      return r.number(arg.number);
    case Arg::Text:
    case Arg::Expand:
      return readText(r, arg.text);
    case Arg::Bytes:
      return readBytes(r, arg.bytes);
    case Arg::Ints:
    case Arg::Bools:
      return readNumbers(r, arg.numbers);
    case Arg::Texts:
      return readItems(r, arg.items);
    case Arg::Object:
      return true;
    case Arg::Method:
    case Arg::Handle:
    case Arg::Pid: {
      // A symbol ends where its array or call does.
      std::string s;
      while (!r.done() && r.peek() != ',' && r.peek() != ']' && r.peek() != '\t') {
        s += r.peek();
        r.take(r.peek());
      }
      arg.symbol = s;
      return !s.empty();
    }
    default:
      return false;
  }
}

}  // namespace

const char* placeName(Place p) {
  return kPlaceNames[static_cast<size_t>(p) - 0xE000];
}

bool isPlace(char16_t unit) {
  return unit >= 0xE000 && unit < static_cast<char16_t>(Place::Count);
}

std::string format(const Arg& a) {
  const std::string t(1, static_cast<char>(a.type));
  switch (a.type) {
    case Arg::Null:
      return "n";
    case Arg::Int:
    case Arg::Long:
    case Arg::Bool:
    case Arg::Integer:
      return t + ":" + std::to_string(a.number);
    case Arg::Text:
    case Arg::Expand:
      return t + ":" + formatText(a.text);
    case Arg::Bytes:
      return t + ":" + formatBytes(a.bytes);
    case Arg::Ints:
    case Arg::Bools:
      return t + ":" + formatNumbers(a.numbers);
    case Arg::Texts: {
      std::string out = t + ":[";
      for (size_t i = 0; i < a.items.size(); ++i) {
        if (i) out += ',';
        out += format(a.items[i]);
      }
      return out + "]";
    }
    case Arg::Object:
      return t + ":";
    default:
      return t + ":" + a.symbol;
  }
}

std::string format(const Call& call) {
  std::string out = call.native;
  for (const Arg& a : call.args) out += "\t" + format(a);
  return out;
}

bool parse(const std::string& token, Arg& arg) {
  Reader r(token);
  return readArg(r, arg) && r.done();
}

bool parse(const std::string& text, Call& call) {
  call = Call{};
  const std::string line =
      !text.empty() && text.back() == '\r' ? text.substr(0, text.size() - 1) : text;
  if (line.empty() || line[0] == '#') return false;
  size_t at = line.find('\t');
  call.native = line.substr(0, at);
  if (call.native.find('.') == std::string::npos) return false;
  while (at != std::string::npos) {
    const size_t next = line.find('\t', at + 1);
    Arg a;
    if (!parse(line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1),
               a))
      return false;
    call.args.push_back(std::move(a));
    at = next;
  }
  return true;
}

std::string describe(const Call& call) {
  std::string out = call.native + "(";
  for (size_t i = 0; i < call.args.size(); ++i) {
    std::string a = format(call.args[i]);
    if (a.size() > 60) a = a.substr(0, 57) + "...";
    if (i) out += ", ";
    out += a;
  }
  return out + ")";
}

}  // namespace velonar::fuzz
