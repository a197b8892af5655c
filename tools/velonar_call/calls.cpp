#include "calls.h"

#include <cctype>

#include "common.h"
#include "help.h"

namespace velonar_call {

namespace {

bool isName(const std::string& s) {
  if (s.empty() || !(isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// A call of its words: "[name=]Class.method" and the arguments.
Call callOf(const std::vector<std::string>& words, const std::string& origin) {
  // A message of a single call needs no origin; one of several names its call.
  const std::string where = origin.empty() ? "" : origin + ": ";
  if (words.empty()) throw UsageError{where + "an empty call: no Class.method"};
  Call call;
  call.origin = origin;
  std::string head = words[0];
  const size_t equals = head.find('=');
  if (equals != std::string::npos) {
    call.name = head.substr(0, equals);
    head = head.substr(equals + 1);
    if (!isName(call.name))
      throw UsageError{where + call.name +
                       " cannot name a result (a letter or _, then letters, digits or _)"};
  }
  if (head.rfind("-", 0) == 0)
    throw UsageError{where + head + " is an option: options come before the first call"};
  const size_t dot = head.find('.');
  call.native = dot == std::string::npos
                    ? nullptr
                    : jnihost::findNative(head.substr(0, dot), head.substr(dot + 1));
  if (!call.native) throw UsageError{where + noSuchNative(head)};
  call.words.assign(words.begin() + 1, words.end());
  return call;
}

}  // namespace

std::vector<Call> callsOfWords(const std::vector<std::string>& words) {
  std::vector<std::vector<std::string>> groups(1);
  for (const std::string& w : words) {
    if (w == "--")
      groups.emplace_back();
    else
      groups.back().push_back(w);
  }
  std::vector<Call> calls;
  for (size_t i = 0; i < groups.size(); ++i)
    calls.push_back(callOf(groups[i], groups.size() == 1 ? "" : "call " + std::to_string(i + 1)));
  return calls;
}

std::vector<std::string> scriptWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      ++i;
    } else if (c == '#' && !inWord) {
      break;
    } else if (c == '\'') {
      const size_t close = line.find('\'', i + 1);
      if (close == std::string::npos) throw UsageError{"a ' is not closed"};
      word += line.substr(i + 1, close - i - 1);
      inWord = true;
      i = close + 1;
    } else if (c == '"') {
      inWord = true;
      for (++i;; ++i) {
        if (i >= line.size()) throw UsageError{"a \" is not closed"};
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
          ++i;
        word += line[i];
      }
      ++i;
    } else {
      word += c;
      inWord = true;
      ++i;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

std::vector<Call> callsOfScript(const std::string& text, const std::string& source) {
  std::vector<Call> calls;
  std::string errors;
  size_t errorCount = 0;
  size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;  // a UTF-8 byte order mark
  for (size_t number = 1; start <= text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::string origin = source + " line " + std::to_string(number);
    try {
      std::vector<std::string> words = scriptWords(line);
      if (!words.empty()) calls.push_back(callOf(words, origin));
    } catch (const UsageError& e) {
      // callOf names the line itself; the quoting errors do not.
      const bool named = e.message.rfind(origin + ":", 0) == 0;
      if (++errorCount <= 20)
        errors += (errors.empty() ? "" : "\n") + (named ? "" : origin + ": ") + e.message;
    }
  }
  if (errorCount > 20) errors += "\n(" + std::to_string(errorCount - 20) + " more)";
  if (!errors.empty()) throw UsageError{errors};
  if (calls.empty()) throw UsageError{source + ": no call"};
  return calls;
}

}  // namespace velonar_call
