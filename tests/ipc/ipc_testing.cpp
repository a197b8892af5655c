#include "ipc/ipc_testing.h"

namespace velonar::testing {

std::wstring uniquePipePath() {
  return L"\\\\.\\pipe\\" + uniqueName(L"velonar_ipc");
}

std::vector<jbyte> pattern(size_t size) {
  std::vector<jbyte> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<jbyte>((i * 131 + i / 251 + 7) & 0xff);
  return bytes;
}

ReadyEvent::ReadyEvent()
    : name_(uniqueName(L"velonar_ipc_ready")), event_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str())) {}

ReadyEvent::~ReadyEvent() {
  if (event_) CloseHandle(event_);
}

bool ReadyEvent::wait(DWORD timeoutMs, HANDLE peer) const {
  HANDLE handles[2] = {event_, peer};
  DWORD r = WaitForMultipleObjects(peer ? 2 : 1, handles, FALSE, timeoutMs);
  return r == WAIT_OBJECT_0;
}

Peer::Peer(const std::wstring& arguments) {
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
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                     &pi)) {
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    id_ = pi.dwProcessId;
  }
  CloseHandle(writeEnd);
}

Peer::~Peer() {
  if (process_) {
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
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

DWORD Peer::finish(DWORD timeoutMs) {
  if (!process_) return static_cast<DWORD>(-1);
  if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 10000);
    collect();
    return static_cast<DWORD>(-1);
  }
  collect();
  DWORD code = static_cast<DWORD>(-1);
  GetExitCodeProcess(process_, &code);
  return code;
}

}  // namespace velonar::testing
