// Runs the calls of a command line or script in one process, on one thread, in order: each
// call's arguments are made just before it, from the words and the results of the calls
// before it.
#ifndef VELONAR_CALL_RUN_H
#define VELONAR_CALL_RUN_H

#include <windows.h>

#include <string>
#include <vector>

#include "calls.h"

namespace velonar_call {

struct RunOptions {
  bool json = false;
  bool dryRun = false;
  bool keepGoing = false;
  bool several = false;  // a run of several calls (--, or a script), even of one
};

// The exit status (see common.h).
int runCalls(const std::vector<Call>& calls, const RunOptions& options);

// Reports a crash, naming the call being made, and ends the process with kExitCrash.
LONG WINAPI reportCrash(EXCEPTION_POINTERS* info);

// Why velonar.dll could not be loaded, from LoadLibrary's error, for a reader.
std::string loadFailure(const std::wstring& path, unsigned long error);

}  // namespace velonar_call

#endif
