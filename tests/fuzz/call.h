// The fuzzer's calls as data: a native and its arguments, each argument a small tree that can
// be written as one line of text and read back, so that any call the fuzzer made can be kept
// on disk (corpus, reproducers, the regression table) and made again in another run.
//
// What a call names of the run's scratch area (its folder, key, pipes, services, accounts) is
// kept as a placeholder and resolved when the call is made, so that a reproducer names the
// scratch area of whatever run replays it.
#ifndef VELONAR_TESTS_FUZZ_CALL_H
#define VELONAR_TESTS_FUZZ_CALL_H

#include <cstdint>
#include <string>
#include <vector>

namespace velonar::fuzz {

// Placeholders inside a text: one private-use unit each, replaced by the run's name.
enum class Place : char16_t {
  Dir = 0xE000,  // the scratch folder (a full path)
  File,          // a file in it
  Key,           // the scratch key's path below a root
  Pipe,          // a pipe name of the run (\\.\pipe\...)
  Service,       // the run's service prefix
  Account,       // the run's account prefix
  Self,          // this program's full path
  Hive,          // a hive file saved in the scratch folder
  Count,
};
const char* placeName(Place p);
bool isPlace(char16_t unit);

struct Arg {
  enum Type : char {
    Null = 'n',
    Int = 'i',      // int
    Long = 'j',     // long
    Bool = 'z',     // boolean
    Text = 's',     // java/lang/String
    Texts = 'S',    // String[] (items are Null or Text)
    Bytes = 'b',    // byte[]
    Ints = 'I',     // int[]
    Bools = 'Z',    // boolean[]
    Integer = 'N',  // java/lang/Integer
    Expand = 'E',   // the interface's ExpandString
    Object = 'O',   // a plain java/lang/Object
    Method = 'm',   // a reflected method: `symbol` "class name signature"
    Handle = 'h',   // a long made by the run: `symbol` names it
    Pid = 'p',      // an int made by the run: `symbol` names it
  };
  Type type = Null;
  int64_t number = 0;            // Int, Long, Bool, Integer
  std::u16string text;           // Text, Expand
  std::string bytes;             // Bytes
  std::vector<int64_t> numbers;  // Ints, Bools
  std::vector<Arg> items;        // Texts
  std::string symbol;            // Method, Handle, Pid

  static Arg null() { return {}; }
  static Arg of(Type t, int64_t n) {
    Arg a;
    a.type = t;
    a.number = n;
    return a;
  }
  static Arg string(std::u16string s, Type t = Text) {
    Arg a;
    a.type = t;
    a.text = std::move(s);
    return a;
  }
  static Arg symbolic(Type t, std::string s) {
    Arg a;
    a.type = t;
    a.symbol = std::move(s);
    return a;
  }
};

struct Call {
  std::string native;  // "Registry.getValue0"
  std::vector<Arg> args;
};

// One line: the native, then a tab before each argument. Long runs of one unit or byte are
// written once with their count, so a 40000-unit text stays a short line.
std::string format(const Call& call);
std::string format(const Arg& arg);
// Reads what format() wrote; false for a line that is no call.
bool parse(const std::string& line, Call& call);
bool parse(const std::string& token, Arg& arg);

// A short description of a call for a report: texts shown by their length and first units.
std::string describe(const Call& call);

}  // namespace velonar::fuzz

#endif
