/*
 * Starts test child processes, waits for their ready signal and finds their windows. Child::start
 * creates a NamedEvent, passes its name on the command line and waits for either that event or the
 * end of the process. The returned Child owns the process and job handles, and its destructor ends
 * the process before releasing them. Window lookup walks the top-level windows by process id, then
 * keeps those of the child's own window class.
 */
#include "system/children.h"

#include <gtest/gtest.h>

#include "common/testing.h"

namespace velonar::testing {

std::wstring childImage() {
  return programDirectory() + L"\\system_child.exe";
}

// Manual reset and initially unset: once signalled, the event stays so for later waits. The name
// must be initialised before the handle that uses it, which the member order in the class ensures.
NamedEvent::NamedEvent()
    : name_(uniqueName(L"velonar_child_event")),
      handle_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str())) {}

NamedEvent::~NamedEvent() {
  if (handle_) CloseHandle(handle_);
}

std::unique_ptr<Child> Child::start(const std::wstring& args, const std::wstring& image) {
  NamedEvent ready;
  std::wstring line = L"\"" + image + L"\" " + args + L" ready=" + ready.name();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // Made before the process exists, so each early return lets the destructor release whatever was
  // acquired so far.
  std::unique_ptr<Child> child(new Child);
  child->image_ = image;
  // A job that ends the child when the test program ends, whatever happens to the test.
  child->job_ = CreateJobObjectW(nullptr, nullptr);
  if (child->job_) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(child->job_, JobObjectExtendedLimitInformation, &limits,
                            sizeof(limits));
  }
  // Started suspended so that the child joins the job before it runs any code. CreateProcessW may
  // write to the command line, hence the mutable buffer.
  if (!CreateProcessW(image.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                      nullptr, nullptr, &startup, &info)) {
    ADD_FAILURE() << "cannot start " << std::string(image.begin(), image.end()) << ": "
                  << GetLastError();
    return nullptr;
  }
  child->process_ = info.hProcess;
  child->id_ = info.dwProcessId;
  if (child->job_) AssignProcessToJobObject(child->job_, info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  // The event comes first, so WAIT_OBJECT_0 means ready; an early exit gives WAIT_OBJECT_0 + 1,
  // and a timeout fails the comparison too.
  HANDLE waitFor[2] = {ready.handle(), info.hProcess};
  if (WaitForMultipleObjects(2, waitFor, FALSE, 60000) != WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    ADD_FAILURE() << "child did not get ready (exit code " << code << ")";
    return nullptr;
  }
  return child;
}

Child::~Child() {
  if (process_) {
    if (running()) TerminateProcess(process_, 99);
    // Termination is asynchronous; waiting lets callers delete a copied image file afterwards.
    WaitForSingleObject(process_, 30000);
    CloseHandle(process_);
  }
  if (job_) CloseHandle(job_);
}

std::vector<HWND> Child::windows() const {
  // Only the windows the child made: the system may give a process windows of its own
  // (a hidden input-method window, say).
  std::vector<HWND> own;
  for (HWND window : topLevelWindows(id_)) {
    // Starts empty, so a window that vanished since the walk matches nothing.
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    if (wcscmp(name, L"VelonarTestChild") == 0) own.push_back(window);
  }
  return own;
}

namespace {
struct Walk {
  DWORD id;
  std::vector<HWND> found;
};
BOOL CALLBACK collect(HWND window, LPARAM param) {
  auto& w = *reinterpret_cast<Walk*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == w.id) w.found.push_back(window);
  // Returning FALSE would stop the enumeration at this window.
  return TRUE;
}
}  // namespace

std::vector<HWND> topLevelWindows(DWORD processId) {
  Walk walk{processId, {}};
  // EnumWindows returns only after its last callback, so passing the address of a local is enough.
  EnumWindows(collect, reinterpret_cast<LPARAM>(&walk));
  return walk.found;
}

}  // namespace velonar::testing
