/*
 * Measures the test process, collects the figures that tests record, and supplies the paths,
 * platform answers and service name they compare against. A recorded row goes into a vector
 * guarded by rowsLock, which a GoogleTest environment prints after the last test, and is also
 * appended to a file shared by the test processes.
 */
#include "reliability/reliability.h"
#include "reliability/natives.h"

#include <psapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace velonar::testing {

ProcessCounters processCounters() {
  ProcessCounters c;
  c.handles = processHandleCount();
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                           sizeof memory)) {
    c.privateBytes = memory.PrivateUsage;
    c.peakPrivateBytes = memory.PeakPagefileUsage;
  }
  // Covers both a failed call and one that reports zero. The peak is cleared because the region
  // sum has no history to take it from.
  if (c.privateBytes == 0) {
    c.privateBytes = committedPrivateBytes();
    c.peakPrivateBytes = 0;
  }
  return c;
}

unsigned countFromEnvironment(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  const unsigned long n = std::strtoul(text, nullptr, 10);
  // Text without leading digits parses as 0 and so gives the fallback, as does "0" itself; "12x"
  // gives 12.
  return n > 0 ? static_cast<unsigned>(n) : fallback;
}

namespace {

struct Row {
  std::string what, figure, target;
  bool met;
};

std::mutex rowsLock;
// A function-local static is built on first use, whatever the order of static initialization. Hold
// rowsLock while using the result.
std::vector<Row>& rows() {
  static std::vector<Row> r;
  return r;
}

// Prints the figures of this run once every test has ended.
class FiguresTable : public ::testing::Environment {
 public:
  void TearDown() override {
    std::lock_guard<std::mutex> hold(rowsLock);
    if (rows().empty()) return;
    std::printf("\n[ figures  ] %-46s %-28s %-18s %s\n", "measured", "figure", "target", "met");
    for (const auto& r : rows())
      std::printf("[ figures  ] %-46s %-28s %-18s %s\n", r.what.c_str(), r.figure.c_str(),
                  r.target.c_str(), r.met ? "yes" : "NO");
    std::fflush(stdout);
  }
};

// Registration happens during static initialization, before the tests run. GoogleTest owns the
// environment and deletes it.
[[maybe_unused]] ::testing::Environment* const kFigures =
    ::testing::AddGlobalTestEnvironment(new FiguresTable);

}  // namespace

void recordFigure(const std::string& what, const std::string& figure, const std::string& target,
                  bool met) {
  std::lock_guard<std::mutex> hold(rowsLock);
  rows().push_back({what, figure, target, met});
  // CTest runs each test in a process of its own: the rows are gathered in a file too, for
  // the table that FiguresTable.Print shows once every suite has run.
  const std::string line =
      what + "\t" + figure + "\t" + target + "\t" + (met ? "yes" : "NO") + "\n";
  // FILE_APPEND_DATA without FILE_WRITE_DATA puts the write at the end of the file, and the share
  // modes let other test processes have it open too. If it cannot be opened, the row stays in
  // memory for this process's table.
  HANDLE file = CreateFileW(figuresFile().c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD put = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
    CloseHandle(file);
  }
}

bool FolderAnswers::read() {
  driveType = static_cast<jint>(GetDriveTypeW(L"C:\\"));
  // The order matters: GetShortPathNameW reads the system path filled in just before. The chain
  // stops at the first failure and leaves later buffers unset, so use them only after true.
  return GetWindowsDirectoryW(windows, MAX_PATH) > 0 && GetSystemDirectoryW(system, MAX_PATH) > 0 &&
         SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData) == S_OK &&
         GetShortPathNameW(system, shortSystem, MAX_PATH) > 0;
}

std::wstring figuresFile() {
  return besideTests(L"reliability-figures.txt");
}

std::wstring besideTests(const wchar_t* file) {
  return programDirectory() + L"\\" + file;
}

}  // namespace velonar::testing

namespace velonar::testing {

std::wstring olderModule() {
  return programDirectory() + L"\\fixtures\\versions\\ver_1_2_3_4.dll";
}
std::wstring newerModule() {
  return programDirectory() + L"\\fixtures\\versions\\ver_1_10_0_0.dll";
}

std::wstring someExistingService() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
  if (!manager) return L"";
  std::vector<BYTE> buffer(256 * 1024);
  DWORD needed = 0, count = 0, resume = 0;
  std::wstring name;
  // A full buffer (ERROR_MORE_DATA) is good enough, since only the first entry is wanted. Its name
  // points into the buffer and is copied out before that goes.
  if (EnumServicesStatusW(manager, SERVICE_WIN32, SERVICE_STATE_ALL,
                          reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.data()),
                          static_cast<DWORD>(buffer.size()), &needed, &count, &resume) ||
      GetLastError() == ERROR_MORE_DATA) {
    if (count > 0) name = reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.data())[0].lpServiceName;
  }
  CloseServiceHandle(manager);
  return name;
}

}  // namespace velonar::testing
