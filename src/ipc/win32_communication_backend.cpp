// Win32CommunicationBackend: one named pipe between two processes of the installer, over
// which they exchange data blocks (a 4-byte little-endian length, then that many bytes), and
// the liveness test of a peer process. Handles live on the Java side as sign-extended longs.
#include "bridge/bridge.h"

namespace {

using velonar::Handle;
using velonar::JavaArrayElements;

constexpr DWORD kPipeBufferBytes = 65536;
constexpr DWORD kRetryPauseMs = 500;
constexpr int kConnectRetries = 600;
constexpr DWORD kFirstOpenWaitMs = 300000;
constexpr DWORD kRetryOpenWaitMs = 1000;
constexpr int kOpenRetries = 200;

// On the 32-bit platform a handle is the low half of the long; the high half is ignored.
HANDLE toHandle(jlong value) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(value));
}

// Sign extension makes INVALID_HANDLE_VALUE read as -1 in Java.
jlong toJava(HANDLE handle) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(handle));
}

// Reads exactly `count` bytes; a pipe read returns whatever part has arrived, so a block
// (and even its length) may come in pieces.
bool readFully(HANDLE pipe, void* into, DWORD count) {
  auto* bytes = static_cast<BYTE*>(into);
  DWORD received = 0;
  while (received < count) {
    DWORD got = 0;
    if (!ReadFile(pipe, bytes + received, count - received, &got, nullptr)) return false;
    received += got;
  }
  return true;
}

bool writeFully(HANDLE pipe, const void* from, DWORD count) {
  const auto* bytes = static_cast<const BYTE*>(from);
  DWORD written = 0;
  while (written < count) {
    DWORD put = 0;
    if (!WriteFile(pipe, bytes + written, count - written, &put, nullptr)) return false;
    written += put;
  }
  return true;
}

}  // namespace

extern "C" jlong JNICALL VELONAR_JNI(Win32CommunicationBackend, getInvalidHandle0)(JNIEnv*,
                                                                                   jclass) {
  return -1;
}

extern "C" jlong JNICALL VELONAR_JNI(Win32CommunicationBackend,
                                     createListener0)(JNIEnv* env, jclass, jstring path) {
  velonar::OwnedWideString name = velonar::copyJavaString(env, path);
  if (!name) return toJava(INVALID_HANDLE_VALUE);
  // One instance only: while this listener exists, nobody else can create the same name.
  HANDLE pipe =
      CreateNamedPipeW(name.get(), PIPE_ACCESS_DUPLEX,
                       PIPE_REJECT_REMOTE_CLIENTS | PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                       1, kPipeBufferBytes, kPipeBufferBytes, 0, nullptr);
  return toJava(pipe);
}

extern "C" jboolean JNICALL VELONAR_JNI(Win32CommunicationBackend,
                                        connectNamedPipe0)(JNIEnv*, jclass, jlong listener) {
  HANDLE pipe = toHandle(listener);
  if (pipe == INVALID_HANDLE_VALUE) return JNI_FALSE;
  if (ConnectNamedPipe(pipe, nullptr)) return JNI_TRUE;
  for (int failures = 1;; ++failures) {
    DWORD error = GetLastError();
    // The client opened the pipe between its creation and this call.
    if (error == ERROR_PIPE_CONNECTED) return JNI_TRUE;
    if (failures > kConnectRetries) {
      velonar::diag("could not connect named pipe %d\n", static_cast<int>(error));
      return JNI_FALSE;
    }
    Sleep(kRetryPauseMs);
    if (ConnectNamedPipe(pipe, nullptr)) return JNI_TRUE;
  }
}

extern "C" jlong JNICALL VELONAR_JNI(Win32CommunicationBackend, connectClient0)(JNIEnv* env, jclass,
                                                                                jstring path) {
  velonar::OwnedWideString name = velonar::copyJavaString(env, path);
  if (!name) return 0;
  // Identification level only: a process that took the pipe name before the listener can
  // learn who we are but cannot act with our rights.
  constexpr DWORD kFlags = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
  WaitNamedPipeW(name.get(), kFirstOpenWaitMs);
  HANDLE pipe = CreateFileW(name.get(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            kFlags, nullptr);
  for (int failures = 1; pipe == INVALID_HANDLE_VALUE; ++failures) {
    if (failures > kOpenRetries) {
      velonar::diag("could not open file %d %S\n", static_cast<int>(GetLastError()), name.get());
      return 0;
    }
    Sleep(kRetryPauseMs);
    WaitNamedPipeW(name.get(), kRetryOpenWaitMs);
    pipe = CreateFileW(name.get(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, kFlags,
                       nullptr);
  }
  return toJava(pipe);
}

extern "C" jbyteArray JNICALL VELONAR_JNI(Win32CommunicationBackend,
                                          readDataBlock0)(JNIEnv* env, jclass, jlong handle) {
  HANDLE pipe = toHandle(handle);
  if (pipe == INVALID_HANDLE_VALUE) return nullptr;
  BYTE prefix[4];
  if (!readFully(pipe, prefix, sizeof prefix)) return nullptr;
  // Little-endian on the wire, read back as a signed count: 2^31 and above are refused by
  // NewByteArray, and so are lengths the virtual machine will not allocate.
  const auto length = static_cast<jint>(
      static_cast<uint32_t>(prefix[0]) | static_cast<uint32_t>(prefix[1]) << 8 |
      static_cast<uint32_t>(prefix[2]) << 16 | static_cast<uint32_t>(prefix[3]) << 24);
  jbyteArray payload = env->NewByteArray(length);
  if (!payload) return nullptr;
  if (length == 0) return payload;
  // Mode 0: the bytes read into the elements are copied back into the array.
  JavaArrayElements<jbyte> bytes(env, payload, 0);
  if (!bytes) return nullptr;
  if (!readFully(pipe, bytes.get(), static_cast<DWORD>(length))) return nullptr;
  return payload;
}

extern "C" jboolean JNICALL VELONAR_JNI(Win32CommunicationBackend,
                                        writeDataBlock0)(JNIEnv* env, jclass, jlong handle,
                                                         jbyteArray payload) {
  HANDLE pipe = toHandle(handle);
  if (pipe == INVALID_HANDLE_VALUE || !payload) return JNI_FALSE;
  const jsize length = env->GetArrayLength(payload);
  // The elements are taken before anything is written, so a refusal leaves the stream at a
  // block boundary. JNI_ABORT: the caller's array is only read.
  JavaArrayElements<jbyte> bytes(env, length > 0 ? payload : nullptr, JNI_ABORT);
  if (length > 0 && !bytes) return JNI_FALSE;
  const auto n = static_cast<uint32_t>(length);
  const BYTE prefix[4] = {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8),
                          static_cast<BYTE>(n >> 16), static_cast<BYTE>(n >> 24)};
  DWORD put = 0;
  if (!WriteFile(pipe, prefix, sizeof prefix, &put, nullptr) || put < sizeof prefix)
    return JNI_FALSE;
  if (length > 0 && !writeFully(pipe, bytes.get(), n)) return JNI_FALSE;
  // On a pipe this returns once the peer has read everything written.
  FlushFileBuffers(pipe);
  return JNI_TRUE;
}

extern "C" void JNICALL VELONAR_JNI(Win32CommunicationBackend,
                                    disconnectNamedPipe0)(JNIEnv*, jclass, jlong listener) {
  HANDLE pipe = toHandle(listener);
  if (pipe != INVALID_HANDLE_VALUE) DisconnectNamedPipe(pipe);
}

extern "C" void JNICALL VELONAR_JNI(Win32CommunicationBackend, closeHandle0)(JNIEnv*, jclass,
                                                                             jlong handle) {
  HANDLE pipe = toHandle(handle);
  if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
}

extern "C" jint JNICALL VELONAR_JNI(Win32CommunicationBackend, getCurrentProcessId0)(JNIEnv*,
                                                                                     jclass) {
  return static_cast<jint>(GetCurrentProcessId());
}

extern "C" jboolean JNICALL VELONAR_JNI(Win32CommunicationBackend,
                                        isProcessAlive0)(JNIEnv*, jclass, jint processId) {
  Handle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId)));
  // Access denied: the process exists but may not be queried by us.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED ? JNI_TRUE : JNI_FALSE;
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(process.get(), &exitCode)) return JNI_FALSE;
  return exitCode == STILL_ACTIVE ? JNI_TRUE : JNI_FALSE;
}
