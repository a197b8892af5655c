// velonar-call: calls natives of velonar.dll from the command line, hosted in the JNI host
// exactly as a Java virtual machine would call them, and prints their results; see the usage
// text (help.cpp) and docs/velonar-call.md.
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arguments.h"
#include "calls.h"
#include "common.h"
#include "help.h"
#include "run.h"
#include "text.h"

namespace velonar_call {

namespace {

int usageError(const std::string& message) {
  fprintf(stderr, "velonar-call: %s\n%s", message.c_str(), usageText().c_str());
  return kExitUsage;
}

int list() {
  for (const auto& n : jnihost::natives()) printf("%s\n", javaSignature(n, false).c_str());
  return kExitOk;
}

int help(const std::vector<std::string>& args) {
  if (args.empty()) {
    printf("%s", usageText().c_str());
    return kExitOk;
  }
  if (args.size() > 1) return usageError("--help takes one name, Class.method or Class");
  const std::string& name = args[0];
  const size_t dot = name.find('.');
  const auto* native = dot == std::string::npos
                           ? nullptr
                           : jnihost::findNative(name.substr(0, dot), name.substr(dot + 1));
  if (native) {
    printf("%s", nativeHelp(*native).c_str());
    return kExitOk;
  }
  const std::string cls = classHelp(name);
  if (!cls.empty()) {
    printf("%s", cls.c_str());
    return kExitOk;
  }
  fprintf(stderr, "velonar-call: %s\n", noSuchNative(name).c_str());
  return kExitUsage;
}

std::string readScript(const std::string& path) {
  if (path == "-") {
    _setmode(_fileno(stdin), _O_BINARY);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, stdin)) > 0;) text.append(buffer, n);
    return text;
  }
  std::ifstream in(std::filesystem::path(widen(path)), std::ios::binary);
  if (!in) throw UsageError{"cannot read the script " + path};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int run(std::vector<std::string> args) {
  RunOptions options;
  std::optional<std::string> script;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      options.json = true;
    } else if (a == "--dry-run") {
      options.dryRun = true;
    } else if (a == "--keep-going") {
      options.keepGoing = true;
    } else if (a == "--script") {
      if (i + 1 >= args.size()) return usageError("--script needs a file, or - for standard input");
      script = args[++i];
    } else if (a == "--list") {
      return list();
    } else if (a == "--version") {
      // The release of the tool, and of the library built with it.
      printf("velonar-call %s (%s)\n", VELONAR_VERSION, VELONAR_ARCH);
      return kExitOk;
    } else if (a == "--help" || a == "-h") {
      return help(std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()));
    } else if (a.size() > 1 && a[0] == '-' && !isdigit(static_cast<unsigned char>(a[1]))) {
      if (a == "--") return usageError("a call comes before the first --");
      return usageError("unknown option " + a);
    } else {
      break;
    }
  }
  const std::vector<std::string> rest(args.begin() + static_cast<long>(i), args.end());
  std::vector<Call> calls;
  if (script) {
    if (!rest.empty())
      return usageError("calls come from the script or the command line, not both");
    calls = callsOfScript(readScript(*script), *script == "-" ? "standard input" : *script);
    options.several = true;
  } else {
    if (rest.empty()) return usageError("no call given");
    calls = callsOfWords(rest);
    options.several = calls.size() > 1;
  }
  return runCalls(calls, options);
}

}  // namespace

}  // namespace velonar_call

int main() {
  // Arguments as UTF-8, whatever the console's code page.
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide && i < count; ++i)
    args.push_back(velonar_call::utf8(std::wstring_view(wide[i])));
  if (wide) LocalFree(wide);
  SetConsoleOutputCP(CP_UTF8);
  SetUnhandledExceptionFilter(velonar_call::reportCrash);
  try {
    return velonar_call::run(std::move(args));
  } catch (const velonar_call::UsageError& e) {
    velonar_call::reportUsageError(e.message);
    return velonar_call::kExitUsage;
  } catch (const std::exception& e) {
    // Nothing the tool is given may end it otherwise: memory that cannot be had, say.
    fprintf(stderr, "velonar-call: cannot go on: %s\n", e.what());
    return velonar_call::kExitUsage;
  }
}
