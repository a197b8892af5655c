// What the soak, concurrency and hostile-peer suites share: the process's own counters, the
// table of figures printed at the end of the run, and counts a run may raise.
#ifndef VELONAR_TESTS_RELIABILITY_RELIABILITY_H
#define VELONAR_TESTS_RELIABILITY_RELIABILITY_H

#include <windows.h>

#include <string>

#include "common/testing.h"

namespace velonar::testing {

// Handle count (processHandleCount: one that counts under Wine too) and private bytes of this
// process. Where GetProcessMemoryInfo reports no private bytes (Wine), they are summed
// from the committed private regions and the peak is 0.
struct ProcessCounters {
  long handles = -1;
  SIZE_T privateBytes = 0;
  SIZE_T peakPrivateBytes = 0;
};
ProcessCounters processCounters();

// A positive count from the environment variable, or `fallback`.
unsigned countFromEnvironment(const char* name, unsigned fallback);

// A row of the table printed when the test program ends: what was measured, the figure, the
// target and whether it was met.
void recordFigure(const std::string& what, const std::string& figure, const std::string& target,
                  bool met);

// What the platform itself answers to the folder natives' questions.
struct FolderAnswers {
  wchar_t windows[MAX_PATH];
  wchar_t system[MAX_PATH];
  wchar_t appData[MAX_PATH];
  wchar_t shortSystem[MAX_PATH];  // short form of the system directory
  jint driveType = 0;             // of C:\ (GetDriveTypeW)
  bool read();                    // false when one of the answers cannot be had
};

// The file in which every test program appends its rows (tab-separated).
std::wstring figuresFile();

// The path of the build directory's file of a fixture program ("hostile_peer.exe").
std::wstring besideTests(const wchar_t* file);

}  // namespace velonar::testing

#endif
