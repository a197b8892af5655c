// The calls of a run: one from the command line, several separated by --, or one per line of
// a script.
#ifndef VELONAR_CALL_CALLS_H
#define VELONAR_CALL_CALLS_H

#include "jnihost/host.h"

#include <string>
#include <vector>

namespace velonar_call {

struct Call {
  std::string name;  // the result's name (name=Class.method), "" when none
  const jnihost::NativeInfo* native = nullptr;
  std::vector<std::string> words;  // its arguments
  std::string origin;              // "call 2", "steps.txt line 3": where a message points
};

// The calls of the command line's words, split at each "--"; throws UsageError.
std::vector<Call> callsOfWords(const std::vector<std::string>& words);
// The calls of a script's text (UTF-8), one per line; `source` names it in messages. Every
// line's errors are gathered into one UsageError.
std::vector<Call> callsOfScript(const std::string& text, const std::string& source);
// The words of one script line, quoted as a POSIX shell quotes, but that a backslash outside
// double quotes is itself (Windows paths stay as they are); # at the start of a word begins a
// comment.
std::vector<std::string> scriptWords(const std::string& line);

}  // namespace velonar_call

#endif
