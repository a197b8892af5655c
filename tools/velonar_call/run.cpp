#include "run.h"

#include <windows.h>

#include <cstdio>
#include <optional>

#include "arguments.h"
#include "common.h"
#include "help.h"
#include "output.h"
#include "results.h"
#include "text.h"

namespace velonar_call {

namespace {

// What a crash report names: the call being made, or the tool itself between calls.
char crashingCall[256] = "velonar-call itself";

}  // namespace

LONG WINAPI reportCrash(EXCEPTION_POINTERS* info) {
  fflush(stdout);
  fprintf(stderr, "velonar-call: %s crashed: exception 0x%08lx at %p\n", crashingCall,
          info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
  fflush(stderr);
  ExitProcess(kExitCrash);
}

namespace {

std::wstring libraryPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"velonar.dll";
}

// The machine a PE file is built for (IMAGE_FILE_MACHINE_*), or 0 when it is no PE file.
WORD machineOf(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  auto readAt = [&](LONG offset, void* into, DWORD size) {
    DWORD got = 0;
    return SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           ReadFile(file, into, size, &got, nullptr) && got == size;
  };
  IMAGE_DOS_HEADER dos{};
  DWORD signature = 0;
  IMAGE_FILE_HEADER header{};
  const bool ok = readAt(0, &dos, sizeof dos) && dos.e_magic == IMAGE_DOS_SIGNATURE &&
                  dos.e_lfanew > 0 && readAt(dos.e_lfanew, &signature, sizeof signature) &&
                  signature == IMAGE_NT_SIGNATURE &&
                  readAt(dos.e_lfanew + 4, &header, sizeof header);
  CloseHandle(file);
  return ok ? header.Machine : 0;
}

struct CallOutcome {
  bool failed = false;
  int exitStatus = kExitOk;  // not ok: the run ends here
};

class Runner {
 public:
  Runner(const std::vector<Call>& calls, const RunOptions& options)
      : calls_(calls), options_(options), session_(vm_) {
    jnihost::declarePlatformClasses(vm_);
  }

  int run() {
    if (int status = check(); status != kExitOk) return status;
    if (options_.dryRun) return dryRun();
    jnihost::Library library(libraryPath());
    if (!library.loaded()) {
      const DWORD error = GetLastError();
      fprintf(stderr, "velonar-call: %s\n", loadFailure(libraryPath(), error).c_str());
      return kExitLibrary;
    }
    if (options_.json && options_.several) printf("{\"calls\": [\n");
    int status = kExitOk;
    std::string stopped;
    for (size_t i = 0; i < calls_.size(); ++i) {
      const CallOutcome outcome = make(library, i);
      if (outcome.exitStatus != kExitOk) {
        status = outcome.exitStatus;
        stopped = "call " + std::to_string(i + 1) + " was not made";
        break;
      }
      if (!outcome.failed || !options_.several) continue;
      status = kExitFailureValue;
      if (options_.keepGoing) continue;
      if (i + 1 < calls_.size()) {
        stopped = "stopped after call " + std::to_string(i + 1) + " (" +
                  qualifiedName(*calls_[i].native) +
                  "): its result is its failure value; --keep-going makes the calls after it";
        if (!options_.json) fprintf(stderr, "velonar-call: %s\n", stopped.c_str());
      }
      break;
    }
    if (options_.json && options_.several)
      printf("\n], \"stopped\": %s}\n", stopped.empty() ? "null" : jsonText(stopped).c_str());
    return status;
  }

 private:
  // Every call's native and arguments, before any call is made: a run with a wrong word makes
  // no call at all. References are checked against the types of the results they name.
  int check() {
    jnihost::Vm scratch;
    jnihost::declarePlatformClasses(scratch);
    Session checking(scratch);
    std::string errors;
    for (const Call& call : calls_) {
      try {
        parseArguments(checking, *call.native, call.words, true);
      } catch (const UsageError& e) {
        errors += where(call) + e.message + "\n";
      }
      if (!call.name.empty() && checking.find(call.name))
        errors += where(call) + "the name " + call.name + " is given to an earlier call already\n";
      checking.results().push_back({call.name, call.native, jnihost::Value::none(), false});
    }
    if (errors.empty()) return kExitOk;
    reportUsageError(errors);
    return kExitUsage;
  }

  int dryRun() {
    Printer printer(vm_, false);
    for (size_t i = 0; i < calls_.size(); ++i) {
      const Call& call = calls_[i];
      const ParsedArguments parsed = parseArguments(session_, *call.native, call.words, true);
      if (options_.several) printf("%s\n", header(i).c_str());
      const auto params = jnihost::parameterTypes(call.native->signature);
      for (const std::string& w : parsed.warnings) printf("warning: %s\n", w.c_str());
      for (size_t a = 0; a < parsed.values.size(); ++a) {
        const std::string name = parameterName(*call.native, a);
        std::string shown;
        if (parsed.references[a]) {
          const size_t r = *parsed.references[a];
          shown = "the result of call " + std::to_string(r + 1) + " (" +
                  qualifiedName(*calls_[r].native) + ")";
        } else {
          shown = printer.value(parsed.values[a]);
        }
        printf("argument %zu (%s%s) = %s\n", a + 1, name.empty() ? "" : (name + ", ").c_str(),
               javaName(params[a]).c_str(), shown.c_str());
      }
      session_.results().push_back({call.name, call.native, jnihost::Value::none(), false});
    }
    return kExitOk;
  }

  static std::string where(const Call& call) {
    return call.origin.empty() ? "" : call.origin + ": ";
  }

  std::string header(size_t i) const {
    // Appended piecewise: GCC 12 warns falsely (-Wrestrict) about operator+ chains here.
    const Call& call = calls_[i];
    std::string out = "[";
    out.append(std::to_string(i + 1));
    if (!call.name.empty()) out.append(" ").append(call.name);
    out.append("] ").append(qualifiedName(*call.native));
    return out;
  }

  CallOutcome make(const jnihost::Library& library, size_t i) {
    const Call& call = calls_[i];
    const jnihost::NativeInfo& native = *call.native;
    const std::string at = where(call);
    void* fn = library.find(native.cls, native.method);
    if (!fn) {
      fprintf(stderr, "velonar-call: %svelonar.dll does not export %s\n", at.c_str(),
              native.exportName().c_str());
      return {false, kExitLibrary};
    }
    ParsedArguments parsed;
    try {
      parsed = parseArguments(session_, native, call.words, false);
    } catch (const UsageError& e) {
      // Only a named result that turned out of a class its argument cannot take gets here,
      // after the calls before it were made: the run stops as at a failure value.
      reportUsageError(at + e.message);
      return {false, kExitFailureValue};
    }
    if (!options_.json) {
      if (options_.several) printf("%s\n", header(i).c_str());
      for (const std::string& w : parsed.warnings)
        fprintf(stderr, "velonar-call: warning: %s%s\n", at.c_str(), w.c_str());
    }

    snprintf(crashingCall, sizeof crashingCall, "%s%s", at.c_str(), qualifiedName(native).c_str());
    fflush(stdout);
    std::optional<jnihost::StdoutCapture> capture;
    if (options_.json) capture.emplace();  // diagnostics go into the JSON value, in order
    const jnihost::Value result = jnihost::callBySignature(
        vm_, fn, native.signature, vm_.findClass(native.classPath()), parsed.values);
    const std::string diagnostics = capture ? capture->finish() : "";
    snprintf(crashingCall, sizeof crashingCall, "velonar-call itself");

    const ResultReading reading = readResult(vm_, native, result);
    const bool pending = vm_.exceptionPending();
    Printer printer(vm_, options_.json);
    const std::string shown = printer.value(result);
    if (options_.json) {
      printf("%s%s", i > 0 && options_.several ? ",\n" : "",
             json(i, shown, reading, pending, diagnostics, parsed.warnings).c_str());
      if (!options_.several) printf("\n");
    } else {
      printf("%s%s\n", shown.c_str(),
             reading.decoded ? ("  " + reading.decoded->text()).c_str() : "");
      if (pending)
        printf("exception pending: %s: %s\n", vm_.pendingExceptionClass().c_str(),
               vm_.pendingExceptionMessage().c_str());
    }
    fflush(stdout);
    for (const auto& v : vm_.violations())
      fprintf(stderr, "velonar-call: %sJNI violation: %s\n", at.c_str(), v.c_str());
    vm_.clearViolations();
    // A later call starts without the exception, as a Java caller that caught it would.
    if (pending) vm_.clearException();
    session_.results().push_back({call.name, &native, result, true});
    return {reading.failed, kExitOk};
  }

  std::string json(size_t i, const std::string& shown, const ResultReading& reading, bool pending,
                   const std::string& diagnostics, const std::vector<std::string>& warnings) {
    const Call& call = calls_[i];
    std::string out = "{";
    if (options_.several)
      out += "\"call\": " + std::to_string(i + 1) +
             ", \"name\": " + (call.name.empty() ? "null" : jsonText(call.name)) + ", ";
    out += "\"native\": " + jsonText(qualifiedName(*call.native)) + ", \"result\": " + shown;
    if (const auto& d = reading.decoded) {
      if (d->code) out += ", \"resultCode\": " + std::to_string(*d->code);
      if (!d->context.empty()) out += ", \"resultContext\": " + jsonText(d->context);
      if (!d->name.empty()) out += ", \"resultName\": " + jsonText(d->name);
      if (!d->message.empty()) out += ", \"resultMessage\": " + jsonText(d->message);
    }
    out += std::string(", \"failed\": ") + (reading.failed ? "true" : "false");
    out += ", \"exception\": ";
    out += pending ? "{\"class\": " + jsonText(vm_.pendingExceptionClass()) +
                         ", \"message\": " + jsonText(vm_.pendingExceptionMessage()) + "}"
                   : "null";
    out += ", \"diagnostics\": " + jsonList(linesOf(diagnostics));
    out += ", \"warnings\": " + jsonList(warnings) + "}";
    return out;
  }

  const std::vector<Call>& calls_;
  const RunOptions& options_;
  jnihost::Vm vm_;
  Session session_;
};

}  // namespace

std::string loadFailure(const std::wstring& path, unsigned long error) {
  std::string out = "cannot load " + utf8(path) + " (error " + std::to_string(error);
  const std::string described = windowsError(error);
  out += described.empty() ? ")" : ", " + described + ")";
  if (error == ERROR_MOD_NOT_FOUND) {
    out += GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES
               ? ": the file is missing; velonar.dll must lie beside velonar-call.exe"
               : ": a library that velonar.dll needs is missing";
  } else if (error == ERROR_BAD_EXE_FORMAT) {
#ifdef _WIN64
    const WORD own = IMAGE_FILE_MACHINE_AMD64, other = IMAGE_FILE_MACHINE_I386;
    const char *ownName = "64-bit", *otherName = "32-bit", *otherFolder = "x86";
#else
    const WORD own = IMAGE_FILE_MACHINE_I386, other = IMAGE_FILE_MACHINE_AMD64;
    const char *ownName = "32-bit", *otherName = "64-bit", *otherFolder = "x64";
#endif
    const WORD machine = machineOf(path);
    if (machine == other) {
      out += std::string(": it is the ") + otherName + " library, and this velonar-call is the " +
             ownName + " one: use the velonar-call.exe of the other folder (" + otherFolder +
             "\\ of the package), or --arch " + otherFolder +
             " of scripts/velonar-call in a build tree";
    } else if (machine != own) {
      out += ": the file is not a Windows library (damaged, or another file under its name)";
    }
  }
  return out;
}

int runCalls(const std::vector<Call>& calls, const RunOptions& options) {
  Runner runner(calls, options);
  return runner.run();
}

}  // namespace velonar_call
