#include "fuzz/generate.h"

#include <algorithm>
#include <climits>

namespace velonar::fuzz {

namespace {

std::u16string place(Place p) {
  return std::u16string(1, static_cast<char16_t>(p));
}

// Lengths around the library's buffers (the stack copy of fewer than 260 units, MAX_PATH,
// registry names of 255 and 16383 units, the 32767 of a long path) and beyond.
constexpr size_t kLengths[] = {1,     2,     255,   256,   257,   258,   259,   260,
                               261,   520,   1023,  1024,  1025,  16382, 16383, 16384,
                               16385, 32766, 32767, 32768, 32769, 40000, 65535, 70000};

// Pieces a text is made of.
const std::u16string kPieces[] = {
    u"\\",
    u"\\\\?\\",
    u"\\\\.\\",
    u"\\\\?\\UNC\\",
    u"..",
    u".",
    u"\\..\\",
    u":stream",
    u"::$DATA",
    u":$I30:$INDEX_ALLOCATION",
    u". ",
    u" ",
    u"...",
    u"  ",
    u"/",
    u"//",
    u"C:",
    u"C:\\",
    u"Z:\\tmp",
    u"\\\\server\\share\\",
    u"NUL",
    u"CON",
    u"*",
    u"?",
    u"<>|\"",
    u"%TEMP%",
    u"\r\n",
    u"\t",
    u"a",
    u"velonar",
    u"Software\\",
    u"x.exe",
    u"x.lnk",
    u"-1",
    u"0",
    u"S-1-5-32-544",
    u"S-1-5-18",
    u"Administrators",
    u"SeServiceLogonRight",
    u"\\pipe\\",
    u"\\\\.\\pipe\\",
    u"HKEY_CURRENT_USER\\",
    u"\\Registry\\Machine\\",
    u"Wow6432Node",
    u"~1",
    u"\xFEFF",
    u"\xFFFF",
    u"\xFFFE",
    u"\x00E9",
    u"\x4E2D\x6587",
};

// Units that break naive text handling.
const char16_t kOddUnits[] = {0x0000, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFF,
                              0x0001, 0x007F, 0x0080, 0x00A0, 0x2028, 0x200B,
                              u'\\',  u'/',   u'.',   u' ',   u'"'};

std::u16string piece(Random& r) {
  switch (r.below(8)) {
    case 0:
      return place(
          static_cast<Place>(0xE000 + r.below(static_cast<size_t>(Place::Count) - 0xE000)));
    case 1:
      return std::u16string(1, kOddUnits[r.below(std::size(kOddUnits))]);
    case 2:
      return u"\xD83D\xDE00";  // a pair
    default:
      return kPieces[r.below(std::size(kPieces))];
  }
}

std::u16string longRun(Random& r) {
  const size_t n = kLengths[r.below(std::size(kLengths))];
  const char16_t fill[] = {u'v', u'\\', u'.', 0xD800, u'a', u' '};
  std::u16string s(n, fill[r.chance(70) ? 0 : r.below(std::size(fill))]);
  if (r.chance(30) && n > 2) s[r.below(n)] = kOddUnits[r.below(std::size(kOddUnits))];
  return s;
}

std::u16string text(Random& r, const Native& n, size_t index) {
  // The scratch names the natives of this parameter mostly take.
  const std::string& cls = n.info->cls;
  const Param& p = n.params[index];
  std::u16string s;
  if (r.chance(40)) {
    if (cls == "Registry" || n.name.find("Qword") != std::string::npos ||
        n.name == "NativeCalls.valueType0")
      s = index == 1 ? place(Place::Key) : u"";
    else if (cls == "Win32Services" && index == 0)
      s = place(Place::Service);
    else if (cls == "Win32CommunicationBackend")
      s = place(Place::Pipe);
    else if (p.kind == "name")
      s = place(r.chance(50) ? Place::Dir : Place::File);
  }
  const size_t pieces = r.below(5);
  for (size_t i = 0; i < pieces; ++i) s += r.chance(10) ? longRun(r) : piece(r);
  return s;
}

Arg textArg(Random& r, const Native& n, size_t index) {
  if (r.chance(8)) return Arg::null();
  if (r.chance(5)) return Arg::string(u"");
  if (r.chance(6)) return Arg::string(longRun(r));
  return Arg::string(text(r, n, index));
}

int64_t intBoundary(Random& r) {
  const int64_t values[] = {0,       1,       -1,          2,           3,          4,      5,
                            7,       8,       16,          31,          32,         100,    255,
                            256,     1000,    1001,        65535,       65536,      0x7FFF, 0x8000,
                            INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1, 0x40000000, 1 << 31};
  return values[r.below(std::size(values))];
}

int64_t code(Random& r, const Param& p) {
  const auto codes = codesOf(p.enumType);
  if (codes.empty() || r.chance(15)) return intBoundary(r);
  const auto [lo, hi] = std::minmax_element(codes.begin(), codes.end());
  if (p.kind == "flags") {
    int64_t v = 0;
    for (long long c : codes)
      if (r.chance(40)) v |= c;
    if (r.chance(10)) v |= static_cast<int64_t>(1) << r.below(31);
    if (r.chance(5)) v = -1;
    return static_cast<int32_t>(v);
  }
  switch (r.below(6)) {
    case 0:
      return *lo - 1;  // just outside
    case 1:
      return *hi + 1;
    default:
      return codes[r.below(codes.size())];
  }
}

int64_t longBoundary(Random& r) {
  const int64_t values[] = {
      0, -1, 1, 4, 0x7FFFFFF0, INT64_MIN, INT64_MAX, 0x100000000LL, 0xFFFFFFFFLL, -2, 0x7FFFFFFF};
  return values[r.below(std::size(values))];
}

Arg handle(Random& r, const Param& p) {
  static const char* const kPipes[] = {"pipe-server", "pipe-client", "pipe-data",
                                       "event",       "file",        "stale",
                                       "window",      "window-gone", "process"};
  static const char* const kProcesses[] = {"process", "process-done", "event", "stale", "file"};
  if (r.chance(25)) return Arg::of(Arg::Long, longBoundary(r));
  if (p.kind == "process")
    return Arg::symbolic(Arg::Handle, kProcesses[r.below(std::size(kProcesses))]);
  return Arg::symbolic(Arg::Handle, kPipes[r.below(std::size(kPipes))]);
}

Arg pid(Random& r) {
  static const char* const kPids[] = {"child", "child-done", "self"};
  if (r.chance(35)) {
    const int64_t values[] = {0, -1, INT_MIN, INT_MAX, 0x7FFFFFFC};
    return Arg::of(Arg::Int, values[r.below(std::size(values))]);
  }
  return Arg::symbolic(Arg::Pid, kPids[r.below(std::size(kPids))]);
}

std::string bytes(Random& r, const Native& n, size_t index) {
  switch (r.below(6)) {
    case 0:
      return std::string(r.below(16), static_cast<char>(r.bits()));
    case 1: {
      // A text as UTF-16LE, terminated or not: what the byte-array paths expect.
      const std::u16string t = text(r, n, index);
      std::string out;
      for (char16_t u : t) out += static_cast<char>(u & 0xFF), out += static_cast<char>(u >> 8);
      if (r.chance(60)) out += std::string(2, '\0');
      // Cut to an odd length; an empty text has no byte to cut (pop_back on it is undefined:
      // libstdc++ leaves a length of 2^24 - 1 on x86, whose copy runs off the stack).
      if (r.chance(20) && !out.empty()) out.pop_back();
      return out;
    }
    case 2:
      return std::string(kLengths[r.below(std::size(kLengths))], 'v');
    case 3:
      return std::string(1 << 20, '\x5A');
    case 4: {
      std::string out(r.below(64), '\0');
      for (char& c : out) c = static_cast<char>(r.bits());
      return out;
    }
    default:
      return std::string(r.below(8), '\0');
  }
}

Arg texts(Random& r, const Native& n, size_t index) {
  Arg a;
  a.type = Arg::Texts;
  const size_t counts[] = {0, 1, 2, 3, 5, 64, 5000};
  const size_t count = counts[r.below(std::size(counts))];
  for (size_t i = 0; i < count; ++i) {
    if (count > 64) {
      a.items.push_back(Arg::string(u"v"));
      continue;
    }
    Arg item = textArg(r, n, index);
    a.items.push_back(r.chance(10) ? Arg::null() : item);
  }
  return a;
}

Arg numbers(Random& r, Arg::Type type, bool pids) {
  Arg a;
  a.type = type;
  const size_t counts[] = {0, 1, 2, 3, 64, 65, 1000};
  const size_t count = counts[r.below(std::size(counts))];
  for (size_t i = 0; i < count; ++i) {
    if (type == Arg::Bools)
      a.numbers.push_back(static_cast<int64_t>(r.below(2)));
    else if (pids)
      a.numbers.push_back(r.chance(50) ? -1 : intBoundary(r) < 0 ? INT_MIN : INT_MAX);
    else
      a.numbers.push_back(intBoundary(r));
  }
  return a;
}

Arg value(Random& r, const Native& n, size_t index) {
  switch (r.below(8)) {
    case 0:
      return Arg::null();
    case 1:
      return Arg::of(Arg::Integer, intBoundary(r));
    case 2:
      return Arg::string(text(r, n, index), Arg::Expand);
    case 3: {
      Arg a;
      a.type = Arg::Bytes;
      a.bytes = bytes(r, n, index);
      return a;
    }
    case 4:
      return texts(r, n, index);
    case 5: {
      Arg a;
      a.type = Arg::Object;
      return a;
    }
    default:
      return textArg(r, n, index);
  }
}

Arg method(Random& r) {
  static const char* const kMethods[] = {
      "velonar/fuzz/Window handle ()J", "velonar/fuzz/Window throwing ()J",
      "java/lang/Integer intValue ()I", "java/lang/Long longValue ()J"};
  if (r.chance(15)) return Arg::null();
  return Arg::symbolic(Arg::Method, kMethods[r.below(std::size(kMethods))]);
}

Arg object(Random& r, const Native& n, size_t index) {
  if (r.chance(50)) return Arg::symbolic(Arg::Handle, "window-object");
  return value(r, n, index);
}

// A text changed by one step.
std::u16string mutateText(Random& r, std::u16string s) {
  const size_t at = s.empty() ? 0 : r.below(s.size() + 1);
  switch (r.below(7)) {
    case 0:
      s.insert(at, piece(r));
      break;
    case 1:
      if (!s.empty()) s.erase(at == s.size() ? at - 1 : at, 1 + r.below(8));
      break;
    case 2:
      if (!s.empty()) s[at == s.size() ? at - 1 : at] = kOddUnits[r.below(std::size(kOddUnits))];
      break;
    case 3:
      // Grown by its last unit, but never by a scratch name: one would stand for thousands.
      s.resize(kLengths[r.below(std::size(kLengths))],
               s.empty() || isPlace(s.back()) ? u'v' : s.back());
      break;
    case 4:
      s = s.substr(0, at);
      break;
    case 5:
      s += piece(r);
      break;
    default:
      s.insert(at, longRun(r));
      break;
  }
  return s;
}

}  // namespace

Arg generate(Random& r, const Native& n, size_t index) {
  const Param& p = n.params[index];
  const std::string& k = p.kind;
  if (p.jni == "Ljava/lang/String;") return textArg(r, n, index);
  if (k == "code" || k == "flags") return Arg::of(Arg::Int, code(r, p));
  if (k == "pid") return pid(r);
  if (k == "bool" || p.jni == "Z") return Arg::of(Arg::Bool, static_cast<int64_t>(r.below(2)));
  if (p.jni == "I") return Arg::of(Arg::Int, intBoundary(r));
  if (k == "handle" || k == "process") return handle(r, p);
  if (p.jni == "J") return Arg::of(Arg::Long, r.chance(50) ? longBoundary(r) : intBoundary(r));
  if (p.jni == "[B") {
    if (r.chance(10)) return Arg::null();
    Arg a;
    a.type = Arg::Bytes;
    a.bytes = bytes(r, n, index);
    return a;
  }
  if (p.jni == "[Ljava/lang/String;") return r.chance(10) ? Arg::null() : texts(r, n, index);
  if (p.jni == "[I") return r.chance(10) ? Arg::null() : numbers(r, Arg::Ints, true);
  if (p.jni == "[Z") return r.chance(10) ? Arg::null() : numbers(r, Arg::Bools, false);
  if (p.jni == "Ljava/lang/reflect/Method;") return method(r);
  if (k == "object") return object(r, n, index);
  return value(r, n, index);
}

Arg mutate(Random& r, const Native& n, size_t index, const Arg& arg) {
  if (r.chance(25)) return generate(r, n, index);
  Arg a = arg;
  switch (a.type) {
    case Arg::Text:
    case Arg::Expand:
      a.text = mutateText(r, a.text);
      return a;
    case Arg::Int:
    case Arg::Long: {
      const int64_t steps[] = {1, -1, 2, -2, 0x10000, -0x10000};
      a.number = r.chance(50) ? a.number + steps[r.below(std::size(steps))]
                              : a.number ^ (static_cast<int64_t>(1) << r.below(32));
      if (a.type == Arg::Int) a.number = static_cast<int32_t>(a.number);
      return a;
    }
    case Arg::Bytes:
      if (!a.bytes.empty() && r.chance(50))
        a.bytes[r.below(a.bytes.size())] = static_cast<char>(r.bits());
      else
        a.bytes.resize(r.below(a.bytes.size() * 2 + 8), '\0');
      return a;
    case Arg::Texts:
      if (!a.items.empty() && r.chance(60)) {
        Arg& item = a.items[r.below(a.items.size())];
        item = item.type == Arg::Text ? Arg::string(mutateText(r, item.text)) : Arg::string(u"");
      } else if (r.chance(50)) {
        a.items.push_back(r.chance(20) ? Arg::null() : textArg(r, n, index));
      } else if (!a.items.empty()) {
        a.items.pop_back();
      }
      return a;
    default:
      return generate(r, n, index);
  }
}

Arg plainest(const Native& n, size_t index) {
  const std::string& jni = n.params[index].jni;
  if (jni == "I") return Arg::of(Arg::Int, 0);
  if (jni == "J") return Arg::of(Arg::Long, 0);
  if (jni == "Z") return Arg::of(Arg::Bool, 0);
  return Arg::null();
}

std::vector<Arg> shrink(const Arg& arg) {
  std::vector<Arg> out;
  auto text = [&](std::u16string s) {
    Arg a = arg;
    a.text = std::move(s);
    out.push_back(a);
  };
  if (arg.type == Arg::Text || arg.type == Arg::Expand) {
    const std::u16string& s = arg.text;
    if (!s.empty()) text(u"");
    if (s.size() > 1) text(s.substr(0, s.size() / 2)), text(s.substr(s.size() / 2));
    for (size_t cut = s.size() / 4; cut >= 1 && s.size() > 1; cut /= 2)
      for (size_t at = 0; at + cut <= s.size() && out.size() < 24; at += cut)
        text(s.substr(0, at) + s.substr(at + cut));
  }
  if (arg.type == Arg::Texts || arg.type == Arg::Bytes || arg.type == Arg::Ints ||
      arg.type == Arg::Bools) {
    Arg half = arg;
    half.items.resize(half.items.size() / 2);
    half.bytes.resize(half.bytes.size() / 2);
    half.numbers.resize(half.numbers.size() / 2);
    if (half.items.size() != arg.items.size() || half.bytes.size() != arg.bytes.size() ||
        half.numbers.size() != arg.numbers.size())
      out.push_back(half);
    for (size_t i = 0; i < arg.items.size() && i < 8; ++i) {
      Arg less = arg;
      less.items.erase(less.items.begin() + static_cast<std::ptrdiff_t>(i));
      out.push_back(less);
    }
  }
  return out;
}

}  // namespace velonar::fuzz
