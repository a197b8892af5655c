// What the pipe tests share: the natives of Win32CommunicationBackend, a unique pipe path,
// the peer process (tests/fixtures/pipe_peer) and the named event it sets when ready.
#ifndef VELONAR_TESTS_IPC_IPC_TESTING_H
#define VELONAR_TESTS_IPC_IPC_TESTING_H

#include <string>
#include <vector>

#include "common/testing.h"

namespace velonar::testing {

struct Backend {
  decltype(&VELONAR_JNI(Win32CommunicationBackend, getInvalidHandle0)) getInvalidHandle =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, getInvalidHandle0);
  decltype(&VELONAR_JNI(Win32CommunicationBackend, createListener0)) createListener =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, createListener0);
  decltype(&VELONAR_JNI(Win32CommunicationBackend, connectNamedPipe0)) connectNamedPipe =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, connectNamedPipe0);
  decltype(&VELONAR_JNI(Win32CommunicationBackend, connectClient0)) connectClient =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, connectClient0);
  decltype(&VELONAR_JNI(Win32CommunicationBackend, readDataBlock0)) readBlock =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, readDataBlock0);
  decltype(&VELONAR_JNI(Win32CommunicationBackend, writeDataBlock0)) writeBlock =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, writeDataBlock0);
  decltype(&VELONAR_JNI(Win32CommunicationBackend, disconnectNamedPipe0)) disconnect =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, disconnectNamedPipe0);
  decltype(&VELONAR_JNI(Win32CommunicationBackend, closeHandle0)) closeHandle =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, closeHandle0);
  decltype(&VELONAR_JNI(Win32CommunicationBackend, getCurrentProcessId0)) currentProcessId =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, getCurrentProcessId0);
  decltype(&VELONAR_JNI(Win32CommunicationBackend, isProcessAlive0)) isProcessAlive =
      JNIHOST_NATIVE(library(), Win32CommunicationBackend, isProcessAlive0);
};

// A fresh pipe path: \\.\pipe\velonar_<test>_<pid>_<tick>_<n>.
std::wstring uniquePipePath();

// Bytes that differ from their neighbours and from a shifted copy of themselves.
std::vector<jbyte> pattern(size_t size);

// A named manual-reset event that a peer sets (OpenEventW by name).
class ReadyEvent {
 public:
  ReadyEvent();
  ~ReadyEvent();
  const std::wstring& name() const { return name_; }
  // True once set; false after `timeoutMs` (or when `peer` ends first, if given).
  bool wait(DWORD timeoutMs = 60000, HANDLE peer = nullptr) const;

 private:
  std::wstring name_;
  HANDLE event_;
};

// pipe_peer.exe running beside the test, its output collected.
class Peer {
 public:
  explicit Peer(const std::wstring& arguments);
  ~Peer();  // ends the peer if it still runs
  bool started() const { return process_ != nullptr; }
  HANDLE process() const { return process_; }
  DWORD id() const { return id_; }
  // Waits for the peer to end; its exit code, or -1 if it had to be ended.
  DWORD finish(DWORD timeoutMs = 60000);
  const std::string& output() const { return output_; }

 private:
  void collect();
  HANDLE process_ = nullptr;
  HANDLE output_read_ = nullptr;
  DWORD id_ = 0;
  std::string output_;
};

}  // namespace velonar::testing

#endif
