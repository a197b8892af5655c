/*
 * Gives the pipe tests unique names, a reproducible byte pattern, a named event for readiness and
 * a child process under a time limit. A Peer starts the child and its watchdog thread in the
 * constructor, finish() waits for the exit and then drains the output pipe, and the destructor
 * ends whatever still runs.
 */
#include "ipc/ipc_testing.h"

namespace velonar::testing {

std::wstring uniquePipePath() {
  return L"\\\\.\\pipe\\" + uniqueName(L"velonar_ipc");
}

// The i / 251 term breaks the 256-byte period that i * 131 alone would have: byte 0 is 7, byte 256
// is 8.
jbyte patternByte(size_t i) {
  return static_cast<jbyte>((i * 131 + i / 251 + 7) & 0xff);
}

std::vector<jbyte> pattern(size_t size) {
  std::vector<jbyte> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = patternByte(i);
  return bytes;
}

ReadyEvent::ReadyEvent()
    : name_(uniqueName(L"velonar_ipc_ready")),
      event_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str())) {}

ReadyEvent::~ReadyEvent() {
  if (event_) CloseHandle(event_);
}

bool ReadyEvent::wait(DWORD timeoutMs, HANDLE peer) const {
  HANDLE handles[2] = {event_, peer};
  // The lowest signalled index is reported, so a set event wins even if the peer has ended too.
  DWORD r = WaitForMultipleObjects(peer ? 2 : 1, handles, FALSE, timeoutMs);
  return r == WAIT_OBJECT_0;
}

Peer::Peer(const std::wstring& arguments, DWORD limitMs) : limit_(limitMs) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&output_read_, &writeEnd, &sa, 1 << 16)) return;
  SetHandleInformation(output_read_, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{sizeof(si)};
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  std::wstring line = L"\"" + programDirectory() + L"\\pipe_peer.exe\" " + arguments;
  // CreateProcessW may write to the command line, so it gets the string's own mutable buffer.
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    id_ = pi.dwProcessId;
    done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    watchdog_ = CreateThread(nullptr, 0, &Peer::watch, this, 0, nullptr);
  }
  // The child has its own copy; with this one left open, the reads in collect() would never see
  // the pipe end.
  CloseHandle(writeEnd);
}

DWORD WINAPI Peer::watch(void* self) {
  auto* peer = static_cast<Peer*>(self);
  HANDLE handles[2] = {peer->process_, peer->done_};
  if (WaitForMultipleObjects(2, handles, FALSE, peer->limit_) == WAIT_TIMEOUT)
    TerminateProcess(peer->process_, kKilled);
  return 0;
}

Peer::~Peer() {
  if (process_) {
    // Wakes the watchdog before its limit; it must have returned before the handles it waits on
    // are closed.
    SetEvent(done_);
    if (watchdog_) {
      WaitForSingleObject(watchdog_, INFINITE);
      CloseHandle(watchdog_);
    }
    CloseHandle(done_);
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, kKilled);
    // TerminateProcess returns before the process is gone, so its end is awaited, for ten seconds
    // at most.
    WaitForSingleObject(process_, 10000);
    CloseHandle(process_);
  }
  if (output_read_) CloseHandle(output_read_);
}

void Peer::collect() {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(output_read_, buffer, sizeof buffer, &got, nullptr) && got > 0)
    output_.append(buffer, got);
}

DWORD Peer::finish() {
  if (!process_) return static_cast<DWORD>(-1);
  WaitForSingleObject(process_, INFINITE);  // the watchdog ends it at the latest
  collect();
  DWORD code = static_cast<DWORD>(-1);
  GetExitCodeProcess(process_, &code);
  return code;
}

}  // namespace velonar::testing
