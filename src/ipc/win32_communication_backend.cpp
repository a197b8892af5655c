// Win32CommunicationBackend: one named pipe between two processes of the installer, over
// which they exchange data blocks (a 4-byte little-endian length, then that many bytes), and
// the liveness test of a peer process. Handles live on the Java side as sign-extended longs.
#include <aclapi.h>

#include "bridge/bridge.h"
#include "bridge/tokens.h"

namespace velonar {
namespace {

constexpr DWORD kPipeBufferBytes = 65536;
constexpr DWORD kWriteBytes = kPipeBufferBytes - 1024;
constexpr DWORD kRetryPauseMs = 500;
constexpr int kConnectRetries = 600;
constexpr DWORD kFirstOpenWaitMs = 300000;
constexpr DWORD kRetryOpenWaitMs = 1000;
constexpr int kOpenRetries = 200;

// A payload moves between the pipe and its Java array through chunks of at most this size,
// so a block costs its Java array and a bounded part of it beside: taking the array's elements
// would make a virtual machine hold a second copy of the whole block. A block of up to 1 MiB
// still takes one ReadFile or WriteFile; under Wine each pipe call is a trip to its server,
// and smaller pieces would cost a raw transfer's time again.
constexpr jsize kChunkBytes = 1 << 20;
// A block's length prefix; a chunk has room for it before the payload, so that a write sends
// both in one go.
constexpr DWORD kPrefixBytes = 4;

// The library's own chunks, made on first use and kept until it is unloaded, so that a
// transfer allocates nothing. Two serve the usual pair of a reading and a writing thread.
constexpr int kKeptChunks = 2;
LONG chunkTaken[kKeptChunks];
Buffer<BYTE> keptChunk[kKeptChunks];

// On the 32-bit platform a handle is the low half of the long; the high half is ignored.
HANDLE toHandle(jlong value) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

// Sign extension makes INVALID_HANDLE_VALUE read as -1 in Java.
jlong toJava(HANDLE handle) {
  return reinterpret_cast<intptr_t>(handle);
}

// The pipe path as a whole name: 0, or the code that refuses it (87 for none): a text holding
// U+0000 would name the pipe up to it.
jint pipeName(JNIEnv* env, jstring path, StringCopy& name) {
  if (jint refused = nameRefusal(env, path, name)) return refused;
  return name ? 0 : kRefusedArgument;
}

// True for the name of a pipe on this computer: \\.\pipe\ and a name, in any case, that
// stays below \\.\pipe\ once Windows has normalised it ("\\.\pipe\..\C:\x" would
// name a file). A pipe of another computer would answer to an owner check made with SIDs that
// mean the same on every computer (Administrators, LocalSystem).
bool isLocalPipeName(const wchar_t* name) {
  constexpr wchar_t kPrefix[] = L"\\\\.\\pipe\\";
  constexpr size_t kUnits = sizeof kPrefix / sizeof(wchar_t) - 1;
  auto local = [&](const wchar_t* text) {
    return _wcsnicmp(text, kPrefix, kUnits) == 0 && text[kUnits] != L'\0';
  };
  if (!local(name)) return false;
  Buffer<wchar_t> full = Buffer<wchar_t>::uninitialised(kPathUnits);
  const DWORD n = full ? GetFullPathNameW(name, kPathUnits, full.get(), nullptr) : 0;
  return n > 0 && n < kPathUnits && local(full.get());
}

// The last sub-authority of a SID, which for an integrity label is its level (a
// SECURITY_MANDATORY_*_RID); 0, untrusted, for a SID that has none.
DWORD lastSubAuthority(const void* sid) {
  const auto* s = static_cast<const SID*>(sid);
  return s->SubAuthorityCount > 0 ? s->SubAuthority[s->SubAuthorityCount - 1] : 0;
}

// The accounts a pipe may belong to: the user this process runs as, LocalSystem and the
// Administrators group. No other local process can create a pipe owned by one of them. Beside
// them, the integrity level of this process: a program of the same user at a lower level owns
// its pipes as that user too.
class PipeAccounts {
 public:
  bool read() {
    functions_ = loadTokenFunctions();
    if (!functions_) {
      SetLastError(kNoSuchFunction);
      return false;
    }
    const Handle token = openProcessToken(functions_);
    if (!token || !readTokenSid(functions_, token.get(), TokenUser, user_)) return false;
    // Windows before Vista has no integrity levels, and its token knows no such class: the
    // query fails, and pipes are told apart by their owner alone, as they are there.
    knowsIntegrity_ = readTokenSid(functions_, token.get(), TokenIntegrityLevel, label_);
    DWORD size = sizeof system_;
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system_, &size)) return false;
    size = sizeof administrators_;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators_, &size);
  }
  PSID user() const { return user_.user.User.Sid; }
  PSID system() const { return const_cast<BYTE*>(system_); }
  PSID administrators() const { return const_cast<BYTE*>(administrators_); }
  bool includes(PSID sid) const {
    const auto equal = functions_.equalSid;
    return sid && (equal(sid, user()) || equal(sid, system()) || equal(sid, administrators()));
  }
  bool knowsIntegrity() const { return knowsIntegrity_; }
  // This process's integrity label (S-1-16-level) and its level; only when knowsIntegrity().
  PSID integritySid() const { return label_.label.Label.Sid; }
  DWORD integrity() const { return lastSubAuthority(integritySid()); }

 private:
  TokenFunctions functions_;
  bool knowsIntegrity_ = false;
  TokenSidRecord user_, label_;
  alignas(DWORD) BYTE system_[SECURITY_MAX_SID_SIZE];
  alignas(DWORD) BYTE administrators_[SECURITY_MAX_SID_SIZE];
};

// The listener's descriptor: owned by the creating user, full access for that user,
// LocalSystem and Administrators, nobody else. The default one lets Everyone and anonymous
// open the pipe for reading (Wine's has no DACL at all), so any local process could become
// the one client, read every block and lock the real peer out. Where integrity levels exist,
// the pipe also carries a mandatory label of the process's own level that forbids writing and
// reading up: a program of the same user at medium integrity, which the DACL admits, cannot
// open an elevated listener. A label no higher than one's own needs no privilege.
class ListenerSecurity {
 public:
  bool make(const PipeAccounts& accounts) {
    auto* acl = reinterpret_cast<ACL*>(acl_);
    return InitializeAcl(acl, sizeof acl_, ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, accounts.user()) &&
           AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, accounts.system()) &&
           AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, accounts.administrators()) &&
           InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorOwner(&descriptor_, accounts.user(), FALSE) &&
           SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
           (!accounts.knowsIntegrity() || label(accounts.integritySid()));
  }
  SECURITY_DESCRIPTOR* descriptor() { return &descriptor_; }

 private:
  // AddMandatoryAce is there wherever the token tells a level (Vista and later).
  bool label(PSID integrity) {
    const auto addMandatoryAce = VELONAR_OPTIONAL(AddMandatoryAce).find();
    if (!addMandatoryAce) {
      SetLastError(kNoSuchFunction);
      return false;
    }
    auto* sacl = reinterpret_cast<ACL*>(sacl_);
    return InitializeAcl(sacl, sizeof sacl_, ACL_REVISION) &&
           addMandatoryAce(sacl, ACL_REVISION, 0,
                           SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP,
                           integrity) &&
           SetSecurityDescriptorSacl(&descriptor_, TRUE, sacl, FALSE);
  }
  static constexpr size_t kAceBytes =
      sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + SECURITY_MAX_SID_SIZE;
  static constexpr size_t kLabelBytes =
      sizeof(SYSTEM_MANDATORY_LABEL_ACE) - sizeof(DWORD) + SECURITY_MAX_SID_SIZE;
  alignas(DWORD) BYTE acl_[sizeof(ACL) + 3 * kAceBytes];
  alignas(DWORD) BYTE sacl_[sizeof(ACL) + kLabelBytes];
  SECURITY_DESCRIPTOR descriptor_;
};

// True when the new listener is the only instance of its name and no other can join it.
// FILE_FLAG_FIRST_PIPE_INSTANCE refuses a name that exists already, but Wine ignores it when
// the existing pipe allows more instances: the listener then becomes a further instance of
// a pipe someone else created, and clients may reach theirs.
bool aloneUnderItsName(HANDLE pipe) {
  DWORD maxInstances = 0, instances = 0;
  return GetNamedPipeInfo(pipe, nullptr, nullptr, nullptr, &maxInstances) && maxInstances == 1 &&
         GetNamedPipeHandleStateW(pipe, nullptr, &instances, nullptr, nullptr, nullptr, 0) &&
         instances == 1;
}

// The server end of a pipe; anything else (a file, a client end, no handle at all) can
// never be connected, however often it is tried.
bool isListenerEnd(HANDLE pipe) {
  DWORD flags = 0;
  return GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr) && (flags & PIPE_SERVER_END);
}

// The bytes a client that has closed its end left unread in the pipe; 0 when none (or when
// the pipe cannot tell).
DWORD bytesLeftBy(HANDLE pipe) {
  DWORD available = 0;
  return PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) ? available : 0;
}

// The integrity level a label SACL gives its object; one without a label counts as medium,
// as Windows counts it. A label that only what is made inside the object inherits is not its
// own.
DWORD integrityOf(PACL sacl) {
  for (DWORD i = 0; sacl && i < sacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(sacl, i, &ace)) break;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
      continue;
    return lastSubAuthority(&static_cast<const SYSTEM_MANDATORY_LABEL_ACE*>(ace)->SidStart);
  }
  return SECURITY_MANDATORY_MEDIUM_RID;
}

// True when what a handle names may be the listener's: its owner is one of `accounts` and,
// where integrity levels exist, its label is at least this process's level. A program of the
// same user at medium integrity can take the pipe name first, but cannot label its pipe above
// its own level, so an elevated client never takes it for the listener. (The label is asked
// for only where the token told a level: older Windows versions refuse the request.)
bool trusted(HANDLE handle, const PipeAccounts& accounts) {
  const bool labelled = accounts.knowsIntegrity();
  SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION;
  if (labelled) what |= LABEL_SECURITY_INFORMATION;
  PSID owner = nullptr;
  PACL sacl = nullptr;
  LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
  OutParam read(descriptor);
  return read.adoptIf(GetSecurityInfo(handle, SE_KERNEL_OBJECT, what, &owner, nullptr, nullptr,
                                      labelled ? &sacl : nullptr, read) == ERROR_SUCCESS) &&
         accounts.includes(owner) && (!labelled || integrityOf(sacl) >= accounts.integrity());
}

// One open of the pipe the listener serves. CreateFileW opens files and devices too, and a
// process that took the name first can serve it: only a pipe `trusted` as the listener's is
// kept; anything else is closed again and reads as not there yet.
FileHandle openListener(const wchar_t* name, const PipeAccounts& accounts) {
  // Identification level only: a process that took the pipe name before the listener can
  // learn who we are but cannot act with our rights.
  FileHandle pipe(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!pipe) return pipe;
  if (GetFileType(pipe.get()) != FILE_TYPE_PIPE) {
    SetLastError(ERROR_BAD_PIPE);
    return FileHandle();
  }
  if (!trusted(pipe.get(), accounts)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FileHandle();
  }
  return pipe;
}

// Reads exactly `count` bytes; a pipe read returns whatever part has arrived, so a block
// (and even its length) may come in pieces. A read of no bytes is the end of the stream (a
// file, or a handle value that now names one), never part of a block: ERROR_HANDLE_EOF then
// in GetLastError(), the read's own error otherwise.
bool readFully(HANDLE pipe, void* into, DWORD count) {
  auto* bytes = static_cast<BYTE*>(into);
  DWORD received = 0;
  while (received < count) {
    DWORD got = 0;
    if (!ReadFile(pipe, bytes + received, count - received, &got, nullptr)) return false;
    if (got == 0) {
      SetLastError(ERROR_HANDLE_EOF);
      return false;
    }
    received += got;
  }
  return true;
}

// Writes all `count` bytes, at most kWriteBytes in one WriteFile: no more than the pipe's
// buffer holds is ever waited on in one call. (Under Wine a pipe write is one request to its
// server, and one longer than that server's request pipe holds can be cut by a signal, which
// ends the whole process.)
bool writeFully(HANDLE pipe, const void* from, DWORD count) {
  const auto* bytes = static_cast<const BYTE*>(from);
  DWORD written = 0;
  while (written < count) {
    const DWORD part = count - written < kWriteBytes ? count - written : kWriteBytes;
    DWORD put = 0;
    if (!WriteFile(pipe, bytes + written, part, &put, nullptr)) return false;
    written += put;
  }
  return true;
}

// The chunk of one transfer of `length` bytes (none for none): a kept one when one is free,
// else one made for this transfer alone (while other threads' transfers hold the kept ones).
// No thread waits.
class ChunkLease {
 public:
  explicit ChunkLease(jsize length) {
    if (length <= 0) return;
    for (int i = 0; i < kKeptChunks; ++i) {
      if (InterlockedCompareExchange(&chunkTaken[i], 1, 0) != 0) continue;
      if (!keptChunk[i]) keptChunk[i] = Buffer<BYTE>(kPrefixBytes + kChunkBytes);
      if (keptChunk[i]) {
        slot_ = i;
        bytes_ = keptChunk[i].get();
        return;
      }
      InterlockedExchange(&chunkTaken[i], 0);
      break;
    }
    own_ = Buffer<BYTE>(kPrefixBytes +
                        static_cast<size_t>(length < kChunkBytes ? length : kChunkBytes));
    bytes_ = own_.get();
  }
  ChunkLease(const ChunkLease&) = delete;
  ChunkLease& operator=(const ChunkLease&) = delete;
  ~ChunkLease() {
    if (slot_ >= 0) InterlockedExchange(&chunkTaken[slot_], 0);
  }
  BYTE* get() const { return bytes_; }
  explicit operator bool() const { return bytes_ != nullptr; }

 private:
  int slot_ = -1;
  Buffer<BYTE> own_;
  BYTE* bytes_ = nullptr;
};

// A block's array is made once its payload has begun to arrive, never for its length alone: a
// peer could claim 2^31 - 1 bytes and send none. Until a thirty-second of the payload (or all
// of it) has arrived, the bytes are held in chunks of the library's own, so what a peer makes
// the reader allocate stays within 33 times what it sent (and one chunk), while a real block
// costs its array and at most a thirty-second of it beside (8 MiB beside one of 256 MiB). A
// block of up to a chunk, the common case, is still one read into one chunk and one array.
constexpr jsize kArrayAfterPart = 32;

// The payload read ahead of its array: into the transfer's chunk, then into chunks of its own.
class ReadAhead {
 public:
  explicit ReadAhead(BYTE* chunk) : chunk_(chunk) {}
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Reads the payload of `length` bytes in whole chunks until its array is due; false on a
  // short read, or when a chunk cannot be had. Each chunk of its own is had just before its
  // bytes are read.
  bool fill(HANDLE pipe, jsize length) {
    const jsize due = length / kArrayAfterPart;
    const jsize parts = due > kChunkBytes ? (due + kChunkBytes - 1) / kChunkBytes : 1;
    if (parts > 1) {
      own_ = Buffer<Buffer<BYTE>>(static_cast<size_t>(parts - 1));
      if (!own_) return shortOfMemory();
    }
    for (jsize i = 0; i < parts; ++i) {
      const jsize part = partAt(length, received_);
      BYTE* into = chunk_;
      if (i > 0) {
        Buffer<BYTE>& own = own_[static_cast<size_t>(i - 1)];
        own = Buffer<BYTE>::uninitialised(static_cast<size_t>(part));
        into = own.get();
      }
      if (!into) return shortOfMemory();
      if (!readFully(pipe, into, static_cast<DWORD>(part))) return false;
      received_ += part;
    }
    return true;
  }
  jsize received() const { return received_; }

  // Copies what was read into `array`, freeing the chunks of its own as it goes.
  void moveInto(JNIEnv* env, jbyteArray array) {
    for (jsize at = 0, i = 0; at < received_; ++i) {
      const jsize part = partAt(received_, at);
      const BYTE* from = i == 0 ? chunk_ : own_[static_cast<size_t>(i - 1)].get();
      env->SetByteArrayRegion(array, at, part, reinterpret_cast<const jbyte*>(from));
      if (i > 0) own_[static_cast<size_t>(i - 1)] = Buffer<BYTE>();
      at += part;
    }
  }

  static bool shortOfMemory() {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }

  // The part of a payload of `length` bytes that starts `at`: a chunk, or what is left.
  static jsize partAt(jsize length, jsize at) {
    return length - at < kChunkBytes ? length - at : kChunkBytes;
  }

 private:
  BYTE* chunk_;
  Buffer<Buffer<BYTE>> own_;
  jsize received_ = 0;
};

// A block's length: little-endian on the wire, read back as a signed count, which the virtual
// machine refuses from 2^31 on.
bool readLength(HANDLE pipe, jint& length) {
  BYTE prefix[kPrefixBytes];
  if (!readFully(pipe, prefix, sizeof prefix)) return false;
  length = static_cast<jint>(
      static_cast<uint32_t>(prefix[0]) | static_cast<uint32_t>(prefix[1]) << 8 |
      static_cast<uint32_t>(prefix[2]) << 16 | static_cast<uint32_t>(prefix[3]) << 24);
  return true;
}

}  // namespace
}  // namespace velonar

using namespace velonar;

extern "C" jlong JNICALL VELONAR_JNI(Win32CommunicationBackend, getInvalidHandle0)(JNIEnv*,
                                                                                   jclass) {
  return -1;
}

extern "C" jlong JNICALL VELONAR_JNI(Win32CommunicationBackend, createListener0)(  //
    JNIEnv* env, jclass, jstring path) {
  StringCopy name;
  if (jint refused = pipeName(env, path, name))
    return VELONAR_FAILED(refused, toJava(INVALID_HANDLE_VALUE));
  PipeAccounts accounts;
  ListenerSecurity security;
  if (!accounts.read() || !security.make(accounts))
    return VELONAR_FAILED(lastError(), toJava(INVALID_HANDLE_VALUE));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor(), FALSE};
  // One instance only, and the first of its name: while this listener exists, nobody else
  // can create the same name, and a name somebody else created first is refused.
  FileHandle pipe(
      CreateNamedPipeW(name.get(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                       PIPE_REJECT_REMOTE_CLIENTS | PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                       1, kPipeBufferBytes, kPipeBufferBytes, 0, &attributes));
  if (!pipe) return VELONAR_FAILED(lastError(), toJava(INVALID_HANDLE_VALUE));
  if (!aloneUnderItsName(pipe.get())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return VELONAR_FAILED(ERROR_ACCESS_DENIED, toJava(INVALID_HANDLE_VALUE));
  }
  return toJava(pipe.release());
}

extern "C" jboolean JNICALL VELONAR_JNI(Win32CommunicationBackend, connectNamedPipe0)(  //
    JNIEnv*, jclass, jlong listener) {
  HANDLE pipe = toHandle(listener);
  if (pipe == INVALID_HANDLE_VALUE) return VELONAR_FAILED(ERROR_INVALID_HANDLE, JNI_FALSE);
  if (ConnectNamedPipe(pipe, nullptr)) return JNI_TRUE;
  for (int failures = 1;; ++failures) {
    DWORD error = GetLastError();
    // The client opened the pipe between its creation and this call.
    if (error == ERROR_PIPE_CONNECTED) return JNI_TRUE;
    if (failures > kConnectRetries || !isListenerEnd(pipe)) {
      diag("could not connect named pipe %d\n", static_cast<int>(error));
      return VELONAR_FAILED(error, JNI_FALSE);
    }
    // A client that opened the pipe and closed it again before this call: every connect now
    // fails with ERROR_NO_DATA. What it wrote first is still there to be read, so that is a
    // connection, whose reads end where its writes ended; one that left nothing is
    // disconnected, so that the next client can come.
    if (error == ERROR_NO_DATA) {
      if (bytesLeftBy(pipe) > 0) return JNI_TRUE;
      DisconnectNamedPipe(pipe);
    }
    Sleep(kRetryPauseMs);
    if (ConnectNamedPipe(pipe, nullptr)) return JNI_TRUE;
  }
}

extern "C" jlong JNICALL VELONAR_JNI(Win32CommunicationBackend, connectClient0)(JNIEnv* env, jclass,
                                                                                jstring path) {
  StringCopy name;
  if (jint refused = pipeName(env, path, name)) return VELONAR_FAILED(refused, 0);
  if (!isLocalPipeName(name.get())) return VELONAR_FAILED(ERROR_BAD_PATHNAME, 0);
  PipeAccounts accounts;
  if (!accounts.read()) return VELONAR_FAILED(lastError(), 0);
  WaitNamedPipeW(name.get(), kFirstOpenWaitMs);
  FileHandle pipe = openListener(name.get(), accounts);
  for (int failures = 1; !pipe; ++failures) {
    if (failures > kOpenRetries) {
      const DWORD error = GetLastError();
      diag("could not open file %d %S\n", static_cast<int>(error), name.get());
      return VELONAR_FAILED(error, 0);
    }
    Sleep(kRetryPauseMs);
    WaitNamedPipeW(name.get(), kRetryOpenWaitMs);
    pipe = openListener(name.get(), accounts);
  }
  return toJava(pipe.release());
}

extern "C" jbyteArray JNICALL VELONAR_JNI(Win32CommunicationBackend, readDataBlock0)(  //
    JNIEnv* env, jclass, jlong handle) {
  HANDLE pipe = toHandle(handle);
  jint length = 0;
  if (pipe == INVALID_HANDLE_VALUE) return VELONAR_FAILED(ERROR_INVALID_HANDLE, nullptr);
  if (!readLength(pipe, length)) return VELONAR_FAILED(lastError(), nullptr);
  // No payload follows: the empty array, or the virtual machine's refusal of a negative count
  // (its exception pending).
  if (length <= 0) {
    jbyteArray empty = env->NewByteArray(length);
    return empty ? empty : VELONAR_FAILED(kVmRefused, nullptr);
  }
  ChunkLease chunk(length);
  if (!chunk) return VELONAR_FAILED(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  ReadAhead ahead(chunk.get());
  if (!ahead.fill(pipe, length)) return VELONAR_FAILED(lastError(), nullptr);
  LocalRef<jbyteArray> payload(env, env->NewByteArray(length));
  if (!payload) return VELONAR_FAILED(kVmRefused, nullptr);
  ahead.moveInto(env, payload.get());
  for (jsize at = ahead.received(); at < length;) {
    const jsize part = ReadAhead::partAt(length, at);
    if (!readFully(pipe, chunk.get(), static_cast<DWORD>(part)))
      return VELONAR_FAILED(lastError(), nullptr);
    env->SetByteArrayRegion(payload.get(), at, part, reinterpret_cast<const jbyte*>(chunk.get()));
    at += part;
  }
  return payload.release();
}

extern "C" jboolean JNICALL VELONAR_JNI(Win32CommunicationBackend, writeDataBlock0)(  //
    JNIEnv* env, jclass, jlong handle, jbyteArray payload) {
  HANDLE pipe = toHandle(handle);
  if (pipe == INVALID_HANDLE_VALUE) return VELONAR_FAILED(ERROR_INVALID_HANDLE, JNI_FALSE);
  if (!payload) return VELONAR_FAILED(kRefusedArgument, JNI_FALSE);
  const jsize length = env->GetArrayLength(payload);
  // The chunk is had before anything is written, so a shortage leaves the stream at a block
  // boundary.
  ChunkLease chunk(length);
  if (length > 0 && !chunk) return VELONAR_FAILED(ERROR_NOT_ENOUGH_MEMORY, JNI_FALSE);
  // The prefix leads the payload's first part, so a block of up to a chunk is one write (an
  // empty block, the prefix alone).
  BYTE prefixOnly[kPrefixBytes];
  BYTE* const out = length > 0 ? chunk.get() : prefixOnly;
  const auto n = static_cast<uint32_t>(length);
  for (DWORD i = 0; i < kPrefixBytes; ++i) out[i] = static_cast<BYTE>(n >> (8 * i));
  DWORD lead = kPrefixBytes;
  jsize at = 0;
  do {
    const jsize part = length - at < kChunkBytes ? length - at : kChunkBytes;
    if (part > 0) env->GetByteArrayRegion(payload, at, part, reinterpret_cast<jbyte*>(out + lead));
    if (!writeFully(pipe, out, lead + static_cast<DWORD>(part)))
      return VELONAR_FAILED(lastError(), JNI_FALSE);
    at += part;
    lead = 0;
  } while (at < length);
  // On a pipe this returns once the peer has read everything written; it fails when the
  // peer went away without reading it all.
  return FlushFileBuffers(pipe) ? JNI_TRUE : VELONAR_FAILED(lastError(), JNI_FALSE);
}

extern "C" void JNICALL VELONAR_JNI(Win32CommunicationBackend, disconnectNamedPipe0)(  //
    JNIEnv*, jclass, jlong listener) {
  HANDLE pipe = toHandle(listener);
  if (pipe == INVALID_HANDLE_VALUE) return VELONAR_RECORD(ERROR_INVALID_HANDLE);
  if (!DisconnectNamedPipe(pipe)) VELONAR_RECORD(lastError());
}

extern "C" void JNICALL VELONAR_JNI(Win32CommunicationBackend, closeHandle0)(JNIEnv*, jclass,
                                                                             jlong handle) {
  HANDLE pipe = toHandle(handle);
  if (pipe == INVALID_HANDLE_VALUE) return VELONAR_RECORD(ERROR_INVALID_HANDLE);
  if (!CloseHandle(pipe)) VELONAR_RECORD(lastError());
}

extern "C" jint JNICALL VELONAR_JNI(Win32CommunicationBackend, getCurrentProcessId0)(JNIEnv*,
                                                                                     jclass) {
  return static_cast<jint>(GetCurrentProcessId());
}

extern "C" jboolean JNICALL VELONAR_JNI(Win32CommunicationBackend, isProcessAlive0)(  //
    JNIEnv*, jclass, jint processId) {
  Handle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId)));
  // Access denied: the process exists but may not be waited on by us. Any other refusal
  // (87 for no such process) is recorded with its false.
  if (!process) {
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED ? JNI_TRUE : VELONAR_FAILED(error, JNI_FALSE);
  }
  // Alive while its handle is not signalled. The exit code cannot tell: a process may end
  // with 259 (STILL_ACTIVE) itself.
  switch (WaitForSingleObject(process.get(), 0)) {
    case WAIT_TIMEOUT:
      return JNI_TRUE;
    case WAIT_OBJECT_0:
      return JNI_FALSE;
    default:
      return VELONAR_FAILED(lastError(), JNI_FALSE);
  }
}
