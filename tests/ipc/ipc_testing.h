// What the pipe tests share: the natives of Win32CommunicationBackend, a unique pipe path,
// the peer process (tests/fixtures/pipe_peer) and the named event it sets when ready.
#ifndef VELONAR_TESTS_IPC_IPC_TESTING_H
#define VELONAR_TESTS_IPC_IPC_TESTING_H

#include <string>
#include <vector>

#include "common/testing.h"

namespace velonar::testing {

struct Backend {
  velonar::native::Win32CommunicationBackend::getInvalidHandle0 getInvalidHandle =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, getInvalidHandle0);
  velonar::native::Win32CommunicationBackend::createListener0 createListener =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, createListener0);
  velonar::native::Win32CommunicationBackend::connectNamedPipe0 connectNamedPipe =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, connectNamedPipe0);
  velonar::native::Win32CommunicationBackend::connectClient0 connectClient =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, connectClient0);
  velonar::native::Win32CommunicationBackend::readDataBlock0 readBlock =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, readDataBlock0);
  velonar::native::Win32CommunicationBackend::writeDataBlock0 writeBlock =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, writeDataBlock0);
  velonar::native::Win32CommunicationBackend::disconnectNamedPipe0 disconnect =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, disconnectNamedPipe0);
  velonar::native::Win32CommunicationBackend::closeHandle0 closeHandle =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, closeHandle0);
  velonar::native::Win32CommunicationBackend::getCurrentProcessId0 currentProcessId =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, getCurrentProcessId0);
  velonar::native::Win32CommunicationBackend::isProcessAlive0 isProcessAlive =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, isProcessAlive0);
};

// A fresh pipe path: \\.\pipe\velonar_<test>_<pid>_<tick>_<n>.
std::wstring uniquePipePath();

// Bytes that differ from their neighbours and from a shifted copy of themselves; byte i is
// patternByte(i) (pipe_peer's block step sends the same bytes).
std::vector<jbyte> pattern(size_t size);
jbyte patternByte(size_t i);

// A named manual-reset event that a peer sets (OpenEventW by name).
class ReadyEvent {
 public:
  ReadyEvent();
  ~ReadyEvent();
  ReadyEvent(const ReadyEvent&) = delete;
  ReadyEvent& operator=(const ReadyEvent&) = delete;
  const std::wstring& name() const { return name_; }
  // True once set; false after `timeoutMs` (or when `peer` ends first, if given).
  bool wait(DWORD timeoutMs = 60000, HANDLE peer = nullptr) const;

 private:
  std::wstring name_;
  HANDLE event_;
};

// pipe_peer.exe running beside the test, its output collected. A watchdog ends the peer
// once `limitMs` have passed, which breaks the pipe: a native blocked on it returns and the
// test fails instead of hanging the run (the peer's exit code is then kKilled).
class Peer {
 public:
  static constexpr DWORD kKilled = 98;
  explicit Peer(const std::wstring& arguments, DWORD limitMs = 30000);
  ~Peer();  // ends the peer if it still runs
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  bool started() const { return process_ != nullptr; }
  HANDLE process() const { return process_; }
  DWORD id() const { return id_; }
  // Waits for the peer to end and returns its exit code.
  DWORD finish();
  const std::string& output() const { return output_; }

 private:
  void collect();
  static DWORD WINAPI watch(void* self);
  HANDLE process_ = nullptr;
  HANDLE watchdog_ = nullptr;
  HANDLE done_ = nullptr;
  DWORD limit_ = 0;
  HANDLE output_read_ = nullptr;
  DWORD id_ = 0;
  std::string output_;
};

}  // namespace velonar::testing

#endif
