// Data blocks between two processes: this test program on one end of the pipe, pipe_peer.exe
// on the other, either through the natives too (echo) or through raw Win32 calls.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/import_hook.h"
#include "common/owners.h"
#include "ipc/ipc_testing.h"

namespace velonar::testing {
namespace {

using ::testing::HasSubstr;
using velonar::FileHandle;
using velonar::Handle;
using velonar::LocalMemory;
using velonar::OutParam;

std::string hex(const std::vector<jbyte>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (jbyte b : bytes) {
    s += digits[(b >> 4) & 0xf];
    s += digits[b & 0xf];
  }
  return s;
}

std::wstring quoted(const std::wstring& s) {
  return L"\"" + s + L"\"";
}

class Pipe : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    backend_ = cls("Win32CommunicationBackend");
    ASSERT_NE(backend_, nullptr);
  }

  jlong listen(const std::wstring& path) { return vm.call(n.createListener, backend_, str(path)); }
  jlong open(const std::wstring& path) { return vm.call(n.connectClient, backend_, str(path)); }
  bool connect(jlong h) { return vm.call(n.connectNamedPipe, backend_, h); }
  bool write(jlong h, const std::vector<jbyte>& data) {
    jbyteArray a = vm.newByteArray(data);
    bool ok = vm.call(n.writeBlock, backend_, h, a);
    vm.deleteLocal(a);
    return ok;
  }
  bool write(jlong h, std::string_view text) {
    return write(h, std::vector<jbyte>(text.begin(), text.end()));
  }
  jbyteArray readRaw(jlong h) { return vm.call(n.readBlock, backend_, h); }
  // The payload of the next block; false when the native returned null.
  bool read(jlong h, std::vector<jbyte>& out) {
    jbyteArray a = readRaw(h);
    if (!a) return false;
    out = vm.byteArrayValue(a);
    vm.deleteLocal(a);
    return true;
  }
  std::string readText(jlong h) {
    std::vector<jbyte> out;
    if (!read(h, out)) return "<null>";
    return std::string(out.begin(), out.end());
  }
  void close(jlong h) { vm.call(n.closeHandle, backend_, h); }
  jstring str(const std::wstring& s) { return vm.newString(std::wstring_view(s)); }

  // A listener of a fresh name with a raw peer connected that runs `steps`.
  jlong listenWithRawPeer(const std::wstring& steps, std::unique_ptr<Peer>& peer,
                          DWORD limitMs = 30000) {
    const std::wstring path = uniquePipePath();
    jlong h = listen(path);
    EXPECT_NE(h, -1);
    peer = std::make_unique<Peer>(L"raw-client " + quoted(path) + L" - " + steps, limitMs);
    EXPECT_TRUE(peer->started());
    EXPECT_TRUE(connect(h));
    return h;
  }

  Backend n;
  jclass backend_ = nullptr;
};

const size_t kBlockSizes[] = {0, 1, 65535, 65536, 100000, 4u << 20};

// The listener writes each block, the peer reads it with readDataBlock0 and writes it back
// with writeDataBlock0, and the listener reads it: both directions, byte for byte.
TEST_F(Pipe, ListenerBlocksOfEverySizeArriveWholeBothWays) {
  const std::wstring path = uniquePipePath();
  jlong h = listen(path);
  ASSERT_NE(h, -1);
  Peer peer(L"echo-client " + quoted(path) + L" -");
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(connect(h));
  for (size_t size : kBlockSizes) {
    const std::vector<jbyte> sent = pattern(size);
    ASSERT_TRUE(write(h, sent)) << size;
    std::vector<jbyte> back;
    ASSERT_TRUE(read(h, back)) << size;
    EXPECT_TRUE(back == sent) << "block of " << size << " bytes came back as " << back.size();
  }
  close(h);
  EXPECT_EQ(peer.finish(), 0u) << peer.output();
  EXPECT_THAT(peer.output(), HasSubstr("echoed 6"));
}

TEST_F(Pipe, ClientBlocksOfEverySizeArriveWholeBothWays) {
  const std::wstring path = uniquePipePath();
  ReadyEvent ready;
  Peer peer(L"echo-listener " + quoted(path) + L" " + ready.name());
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(ready.wait(60000, peer.process())) << "the peer made no listener";
  jlong h = open(path);
  ASSERT_NE(h, 0);
  ASSERT_NE(h, -1);
  for (size_t size : kBlockSizes) {
    const std::vector<jbyte> sent = pattern(size);
    ASSERT_TRUE(write(h, sent)) << size;
    std::vector<jbyte> back;
    ASSERT_TRUE(read(h, back)) << size;
    EXPECT_TRUE(back == sent) << "block of " << size << " bytes came back as " << back.size();
  }
  close(h);
  EXPECT_EQ(peer.finish(), 0u) << peer.output();
  EXPECT_THAT(peer.output(), HasSubstr("echoed 6"));
}

// The wire format seen from a raw reader: a little-endian length, then the payload; an
// empty block is the four length bytes alone, and reads back as an empty array.
TEST_F(Pipe, WireFormatAndTheEmptyBlock) {
  std::unique_ptr<Peer> peer;
  jlong h = listenWithRawPeer(L"r4 r4 r258 w00000000 w03000000616263 x", peer);
  ASSERT_TRUE(write(h, std::vector<jbyte>{}));
  const std::vector<jbyte> block = pattern(258);
  ASSERT_TRUE(write(h, block));

  jbyteArray empty = readRaw(h);
  ASSERT_NE(empty, nullptr) << "an empty block must read as an empty array, not null";
  EXPECT_EQ(vm.arrayLength(empty), 0);
  EXPECT_EQ(readText(h), "abc");
  close(h);
  EXPECT_EQ(peer->finish(), 0u) << peer->output();
  EXPECT_EQ(peer->output(), "read 00000000\nread 02010000\nread " + hex(block) + "\neof\n");
}

// Each length byte is flushed alone, so the reader's first ReadFile gets one byte only; the
// length is put together and the stream stays aligned for the next block.
TEST_F(Pipe, LengthArrivingOneByteAtATimeIsReassembled) {
  std::unique_ptr<Peer> peer;
  jlong h = listenWithRawPeer(L"s05000000 w68656c6c6f s01 s000000 s21 x", peer);
  EXPECT_EQ(readText(h), "hello");
  EXPECT_EQ(readText(h), "!");
  close(h);
  EXPECT_EQ(peer->finish(), 0u) << peer->output();
}

// A length of 2^31 or more is a negative count: no array, and none of the bytes after it
// taken as payload (the next block still reads whole).
TEST_F(Pipe, LengthOf2GiBOrMoreGivesNullAndReadsNoPayload) {
  for (const wchar_t* length : {L"00000080", L"ffffffff"}) {
    SCOPED_TRACE(::testing::Message() << "length bytes " << std::string(length, length + 8));
    std::unique_ptr<Peer> peer;
    jlong h = listenWithRawPeer(std::wstring(L"w") + length + L" w03000000616263 x", peer);
    EXPECT_EQ(readRaw(h), nullptr);
    // The refusal is the virtual machine's, and stays pending for the Java caller.
    EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/NegativeArraySizeException");
    vm.clearException();
    EXPECT_EQ(readText(h), "abc");
    close(h);
    EXPECT_EQ(peer->finish(), 0u) << peer->output();
  }
}

// A block the virtual machine refuses to allocate, once its payload has begun to arrive: null
// with its OutOfMemoryError pending. A block of up to a chunk has been read whole by then, so
// the next block reads as sent; a longer one is refused after its first chunk, and the peer's
// further writes fail once the listener is closed.
TEST_F(Pipe, BlockTheHostRefusesGivesNullWithOutOfMemoryPending) {
  const struct {
    int line;
    size_t limit;  // the most bytes the host allocates for an array
    const wchar_t* steps;
    const char* next;  // the block read after the refused one (nullptr: none)
    DWORD peerExit;
  } cases[] = {
      {__LINE__, 16, L"w11000000 p17 w0100000021 x", "!", 0},
      {__LINE__, 2u << 20, L"b3145728 x", nullptr, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    vm.setMaxArrayBytes(c.limit);
    std::unique_ptr<Peer> peer;
    jlong h = listenWithRawPeer(c.steps, peer);
    const int arraysBefore = vm.callCount("NewByteArray");
    EXPECT_EQ(readRaw(h), nullptr);
    EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/OutOfMemoryError");
    EXPECT_EQ(vm.callCount("NewByteArray"), arraysBefore + 1);
    vm.clearException();
    if (c.next) {
      EXPECT_EQ(readText(h), c.next);
    }
    close(h);
    EXPECT_EQ(peer->finish(), c.peerExit) << peer->output();
  }
}

// The payload goes into the array through a chunk of the library's own, never through the
// array's elements: a host that would refuse them still gets the block.
TEST_F(Pipe, ReadTakesNoElementsOfTheNewArray) {
  std::unique_ptr<Peer> peer;
  jlong h = listenWithRawPeer(L"w03000000616263 x", peer);
  vm.failNext(jnihost::Fault::GetArrayElements);
  EXPECT_EQ(readText(h), "abc");
  EXPECT_FALSE(vm.exceptionPending());
  vm.clearFaults();
  close(h);
  EXPECT_EQ(peer->finish(), 0u) << peer->output();
}

TEST_F(Pipe, PeerClosingMidBlockGivesNullThenFalse) {
  std::unique_ptr<Peer> peer;
  jlong h = listenWithRawPeer(L"w0a000000 w010203 c", peer);
  EXPECT_EQ(readRaw(h), nullptr);
  EXPECT_FALSE(write(h, "late"));
  close(h);
  EXPECT_EQ(peer->finish(), 0u) << peer->output();
}

TEST_F(Pipe, PeerClosingBetweenBlocksGivesNullThenFalse) {
  std::unique_ptr<Peer> peer;
  jlong h = listenWithRawPeer(L"w0100000041 c", peer);
  EXPECT_EQ(readText(h), "A");
  EXPECT_EQ(readRaw(h), nullptr);
  EXPECT_FALSE(write(h, "late"));
  close(h);
  EXPECT_EQ(peer->finish(), 0u) << peer->output();
}

// Likewise the payload written leaves the array through the chunk: the elements a host
// would refuse are never asked for, and the block arrives whole.
TEST_F(Pipe, WriteTakesNoElementsOfThePayload) {
  const std::wstring path = uniquePipePath();
  jlong h = listen(path);
  ASSERT_NE(h, -1);
  Peer peer(L"echo-client " + quoted(path) + L" -");
  ASSERT_TRUE(connect(h));
  vm.failNext(jnihost::Fault::GetArrayElements);
  EXPECT_TRUE(write(h, "kept"));
  EXPECT_FALSE(vm.exceptionPending());
  vm.clearFaults();
  EXPECT_EQ(readText(h), "kept");
  close(h);
  EXPECT_EQ(peer.finish(), 0u) << peer.output();
  EXPECT_THAT(peer.output(), HasSubstr("echoed 1"));
}

// The peer opened the pipe before the listener asked for a client: ConnectNamedPipe reports
// ERROR_PIPE_CONNECTED, which counts as connected.
TEST_F(Pipe, ClientThatConnectedFirstCountsAsConnected) {
  const std::wstring path = uniquePipePath();
  jlong h = listen(path);
  ASSERT_NE(h, -1);
  ReadyEvent ready;
  Peer peer(L"raw-client " + quoted(path) + L" " + ready.name() + L" r9 w03000000686921 x");
  ASSERT_TRUE(ready.wait(60000, peer.process())) << "the peer did not open the pipe";
  EXPECT_TRUE(connect(h));
  ASSERT_TRUE(write(h, "hello"));
  EXPECT_EQ(readText(h), "hi!");
  close(h);
  EXPECT_EQ(peer.finish(), 0u) << peer.output();
  EXPECT_EQ(peer.output(), "read 0500000068656c6c6f\neof\n");
}

TEST_F(Pipe, OnlyOneListenerPerName) {
  const std::wstring path = uniquePipePath();
  jlong first = listen(path);
  ASSERT_NE(first, -1);
  EXPECT_EQ(listen(path), -1);
  close(first);
  jlong again = listen(path);
  EXPECT_NE(again, -1) << "the name is free again once the listener is closed";
  close(again);
}

TEST_F(Pipe, DisconnectedListenerTakesTheNextClient) {
  const std::wstring path = uniquePipePath();
  jlong h = listen(path);
  ASSERT_NE(h, -1);
  for (const char* word : {"one", "two"}) {
    SCOPED_TRACE(word);
    Peer peer(L"echo-client " + quoted(path) + L" -");
    ASSERT_TRUE(connect(h));
    ASSERT_TRUE(write(h, word));
    EXPECT_EQ(readText(h), word);
    vm.call(n.disconnect, backend_, h);
    // The disconnect breaks the peer's pipe: its next read fails and it ends.
    EXPECT_EQ(peer.finish(), 0u) << peer.output();
    EXPECT_THAT(peer.output(), HasSubstr("echoed 1"));
  }
  close(h);
}

// -1 is no handle: nothing reaches Windows, so the last error stays as it was. On 32-bit
// Windows so is any long whose low half is all ones (the high half is no part of a handle);
// on 64-bit Windows a handle is the whole long, and such a long is a handle Windows refuses.
TEST_F(Pipe, NoHandleMeansNoSystemCall) {
  EXPECT_EQ(vm.call(n.getInvalidHandle, backend_), -1);
#ifdef _WIN64
  const jlong nones[] = {-1};
  for (jlong bogus : {jlong{0xFFFFFFFF}, jlong{0x12345678FFFFFFFFLL}}) {
    SCOPED_TRACE(::testing::Message() << std::hex << bogus);
    EXPECT_EQ(readRaw(bogus), nullptr);
    EXPECT_FALSE(write(bogus, "x"));
    EXPECT_FALSE(connect(bogus));  // at once: no listener's end, nothing to retry
  }
#else
  const jlong nones[] = {-1, 0xFFFFFFFF, 0x12345678FFFFFFFFLL};
#endif
  for (jlong none : nones) {
    SCOPED_TRACE(::testing::Message() << std::hex << none);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(readRaw(none), nullptr);
    EXPECT_FALSE(write(none, "x"));
    EXPECT_FALSE(connect(none));
    vm.call(n.disconnect, backend_, none);
    close(none);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  }
}

TEST_F(Pipe, NullNameOrPayloadFailsWithoutSystemCall) {
  SetLastError(0xdeadbeef);
  EXPECT_EQ(vm.call(n.createListener, backend_, static_cast<jstring>(nullptr)), -1);
  EXPECT_EQ(vm.call(n.connectClient, backend_, static_cast<jstring>(nullptr)), 0);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);

  // A real, unconnected listener: a WriteFile on it would fail and set the last error.
  jlong h = listen(uniquePipePath());
  ASSERT_NE(h, -1);
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(vm.call(n.writeBlock, backend_, h, static_cast<jbyteArray>(nullptr)));
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  close(h);
}

TEST_F(Pipe, FailedCreationGivesMinusOne) {
  // Not a pipe path: CreateNamedPipeW refuses it.
  EXPECT_EQ(listen(L"\\\\.\\nopipe\\" + uniqueName(L"velonar_ipc")), -1);
  EXPECT_EQ(listen(L""), -1);
}

// The client opens with SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, so the listener can
// only identify it. A raw client that opens without those flags is the control: where the
// two levels do not differ, the platform does not carry the level and the test cannot tell.
TEST_F(Pipe, ListenerCanOnlyIdentifyTheClient) {
  auto levelOf = [&](const std::wstring& peerMode) -> int {
    const std::wstring path = uniquePipePath();
    jlong h = listen(path);
    EXPECT_NE(h, -1);
    Peer peer(peerMode + L" " + quoted(path) + L" - r5 w0100000021 x");
    EXPECT_TRUE(connect(h));
    EXPECT_TRUE(write(h, "!"));
    EXPECT_EQ(readText(h), "!");  // impersonation needs data read from the client first
    HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<intptr_t>(h));
    int level = -1;
    if (ImpersonateNamedPipeClient(pipe)) {
      Handle token;
      OutParam opened(token);
      if (opened.adoptIf(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, opened))) {
        SECURITY_IMPERSONATION_LEVEL value{};
        DWORD size = 0;
        if (GetTokenInformation(token.get(), TokenImpersonationLevel, &value, sizeof value, &size))
          level = value;
      }
      RevertToSelf();
    }
    close(h);
    EXPECT_EQ(peer.finish(), 0u) << peer.output();
    return level;
  };
  // echo-client echoes the block; raw-client reads it and answers the same bytes raw.
  const int ours = levelOf(L"echo-client");
  const int control = levelOf(L"raw-client");
  if (ours == -1 || ours == control)
    GTEST_SKIP() << "this platform does not carry the client's impersonation level "
                 << "(ours " << ours << ", default " << control << "); the flags the client "
                 << "asks with are recorded in PipeRetry, and only the platform can show the "
                 << "level the listener then gets";
  EXPECT_EQ(ours, SecurityIdentification);
  EXPECT_EQ(control, SecurityImpersonation);
}

// ---- who may open the listener --------------------------------------------------------------

// A SID given as text, LocalFree'd on scope exit; null when the text does not convert, since a
// failed conversion hands nothing over (Wine's frees what it had stored in `sid`).
struct Sid {
  explicit Sid(const wchar_t* text) {
    if (!ConvertStringSidToSidW(text, &sid)) sid = nullptr;
  }
  ~Sid() { LocalFree(sid); }
  Sid(const Sid&) = delete;
  Sid& operator=(const Sid&) = delete;
  PSID sid = nullptr;
};

std::wstring sidText(PSID sid) {
  if (!sid) return L"<none>";
  LocalMemory<LPWSTR> text;
  OutParam converted(text);
  if (!converted.adoptIf(ConvertSidToStringSidW(sid, converted))) return L"<unreadable>";
  return text.get();
}

std::wstring currentUserSid() {
  Handle token;
  OutParam opened(token);
  if (!opened.adoptIf(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, opened))) return L"";
  BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  const bool ok = GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size);
  return ok ? sidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) : L"";
}

// The descriptor read back from the listener's handle: owned by this user, and a DACL of
// full access for this user, LocalSystem and Administrators, nobody else (the default one
// lets Everyone and anonymous open the pipe for reading; Wine's has no DACL at all).
TEST_F(Pipe, ListenerBelongsToItsUserAndAdmitsOnlyItSystemAndAdministrators) {
  jlong h = listen(uniquePipePath());
  ASSERT_NE(h, -1);
  PSID owner = nullptr;
  PACL dacl = nullptr;
  LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
  OutParam read(descriptor);
  ASSERT_EQ(read.adoptUnlessError(GetSecurityInfo(
                reinterpret_cast<HANDLE>(static_cast<intptr_t>(h)), SE_KERNEL_OBJECT,
                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                nullptr, read)),
            static_cast<DWORD>(ERROR_SUCCESS));
  const std::wstring user = currentUserSid();
  ASSERT_FALSE(user.empty());
  EXPECT_EQ(sidText(owner), user);
  std::vector<std::wstring> granted;
  ASSERT_NE(dacl, nullptr) << "the pipe has no DACL: everybody may open it";
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    const auto* header = static_cast<ACE_HEADER*>(ace);
    ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE) << "entry " << i;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Mask, static_cast<DWORD>(FILE_ALL_ACCESS)) << "entry " << i;
    granted.push_back(sidText(const_cast<DWORD*>(&allowed->SidStart)));
  }
  descriptor.reset();
  close(h);
  std::sort(granted.begin(), granted.end());
  std::vector<std::wstring> expected{user, L"S-1-5-18", L"S-1-5-32-544"};
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(granted == expected) << "the DACL grants " << granted.size() << " entries";
}

// A name some other process created first, with any number of instances, is refused: the
// listener would otherwise be a second instance of the other's pipe, and clients could reach
// the other. Once that pipe is gone the name is free.
TEST_F(Pipe, NameSomebodyElseCreatedFirstIsRefused) {
  for (DWORD instances : {DWORD{PIPE_UNLIMITED_INSTANCES}, DWORD{1}, DWORD{2}}) {
    SCOPED_TRACE(::testing::Message() << instances << " instances");
    const std::wstring path = uniquePipePath();
    FileHandle squatter(CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                         instances, 65536, 65536, 0, nullptr));
    ASSERT_TRUE(squatter);
    const jlong h = listen(path);
    EXPECT_EQ(h, -1);
    if (h != -1) close(h);
    squatter.reset();  // the other's pipe gone, the name is free
    const jlong again = listen(path);
    EXPECT_NE(again, -1);
    close(again);
  }
}

// ---- a client that came and went ------------------------------------------------------------

// A client that opened the pipe and closed it before the listener connects leaves it failing
// with ERROR_NO_DATA until it is disconnected; the listener disconnects it and takes the next.
TEST_F(Pipe, ClientThatCameAndWentMakesWayForTheNext) {
  const std::wstring path = uniquePipePath();
  jlong h = listen(path);
  ASSERT_NE(h, -1);
  FileHandle early(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(early);
  early.reset();  // the client goes before the listener connects
  Peer peer(L"echo-client " + quoted(path) + L" -");
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(connect(h));
  ASSERT_TRUE(write(h, "hello"));
  EXPECT_EQ(readText(h), "hello");
  close(h);
  EXPECT_EQ(peer.finish(), 0u) << peer.output();
  EXPECT_THAT(peer.output(), HasSubstr("echoed 1"));
}

// A client may write its blocks and close its end before the listener calls
// connectNamedPipe0: the blocks are there to be read, and the reads end where they end.
TEST_F(Pipe, BlocksOfAClientThatLeftBeforeTheConnectAreRead) {
  const std::wstring path = uniquePipePath();
  jlong h = listen(path);
  ASSERT_NE(h, -1);
  FileHandle client(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(client);
  const char block[] = {3, 0, 0, 0, 'a', 'b', 'c'};
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(client.get(), block, sizeof block, &put, nullptr));
  client.reset();  // the client leaves before the connect

  // A connect that throws the blocks away would wait for a client that never comes: one
  // that comes and goes without a word ends that wait, and the read then shows the loss.
  const Handle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  bool ok = false;
  std::thread listener([&] {
    ok = connect(h);
    SetEvent(connected.get());
  });
  if (WaitForSingleObject(connected.get(), 10000) == WAIT_TIMEOUT) {
    ADD_FAILURE() << "connectNamedPipe0 waits for another client";
    // A client that comes and goes at once ends the wait.
    const FileHandle cameAndWent(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
  }
  listener.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(readText(h), "abc");
  EXPECT_EQ(readRaw(h), nullptr);  // the client's end is closed: no further block
  close(h);
}

// ---- names ----------------------------------------------------------------------------------

// A pipe path holding U+0000 is refused before anything is touched: cut there it would name
// another pipe. So is a path whose copy finds no memory, with nothing pending.
TEST_F(Pipe, PathHoldingNulOrRefusedIsNoPipe) {
  const std::wstring path = uniquePipePath();
  jlong listener = listen(path);
  ASSERT_NE(listener, -1);
  const std::wstring other = uniquePipePath();
  const std::wstring tail(L"\0tail", 5);

  SetLastError(0xdeadbeef);
  const jlong made = listen(other + tail);
  EXPECT_EQ(made, -1);
  const jlong opened = open(path + tail);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  if (made != -1) close(made);
  if (opened != 0 && opened != -1) close(opened);
  EXPECT_FALSE(WaitNamedPipeW(other.c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "a pipe was created";

  // A path whose copy finds no memory: long enough to be copied to the heap, through steps
  // that Windows takes back ("x\..\"), so that it names the listener's pipe, or a new one.
  auto longer = [](const std::wstring& pipe) {
    const std::wstring prefix = L"\\\\.\\pipe\\";
    std::wstring steps;
    while (steps.size() < kHeapCopyUnits) steps += L"x\\..\\";
    return prefix + steps + pipe.substr(prefix.size());
  };
  const std::wstring fresh = uniquePipePath();
  for (bool client : {false, true}) {
    SCOPED_TRACE(client ? "connectClient0" : "createListener0");
    const std::wstring refused = longer(client ? path : fresh);
    const int before = vm.refusedCopies();
    vm.failNext(jnihost::Fault::StringCopy, 1, utf8(refused));
    SetLastError(0xdeadbeef);
    const jlong h = client ? open(refused) : listen(refused);
    EXPECT_EQ(h, client ? 0 : -1);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    EXPECT_EQ(vm.refusedCopies(), before + 1);
    EXPECT_FALSE(vm.exceptionPending());
    vm.clearFaults();
    if (h != 0 && h != -1) close(h);
  }
  EXPECT_FALSE(WaitNamedPipeW(fresh.c_str(), 0)) << "a pipe was created";
  close(listener);
}

// ---- failures the platform will not produce on demand ---------------------------------------

// Hooks on velonar.dll's imports: what its reads and flushes get, and what they cost.
struct Recorder {
  decltype(&ReadFile) realRead = nullptr;
  int reads = 0;
  int readLimit = 0;  // beyond this many reads, ReadFile fails (0: no limit)
  bool sampleMemory = false;
  SIZE_T highestPrivate = 0;
};
Recorder recorder;

BOOL WINAPI recordRead(HANDLE h, LPVOID into, DWORD count, LPDWORD got, LPOVERLAPPED o) {
  ++recorder.reads;
  if (recorder.sampleMemory)
    recorder.highestPrivate = std::max(recorder.highestPrivate, committedPrivateBytes());
  if (recorder.readLimit && recorder.reads > recorder.readLimit) {
    SetLastError(ERROR_HANDLE_EOF);
    return FALSE;
  }
  return recorder.realRead(h, into, count, got, o);
}

BOOL WINAPI failFlush(HANDLE) {
  SetLastError(ERROR_BROKEN_PIPE);
  return FALSE;
}

// A read that succeeds with no bytes (a file at its end, or a handle value that now names a
// file) ends the block: null, at once, where a loop waiting for more would spin for ever. The
// hook stops such a loop after 1000 reads.
TEST_F(Pipe, ReadOfNoBytesEndsTheBlock) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const struct {
    int line;
    std::string content;
  } cases[] = {
      {__LINE__, ""},
      {__LINE__, std::string("\x03\x00", 2)},
      {__LINE__, std::string("\x0a\x00\x00\x00"
                             "abc",
                             7)},
  };
  ImportHook hook(library().module(), "kernel32.dll", "ReadFile",
                  reinterpret_cast<void*>(&recordRead));
  ASSERT_TRUE(hook.installed());
  recorder = Recorder{};
  recorder.realRead = hook.original<decltype(&ReadFile)>();
  recorder.readLimit = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    const std::wstring file = std::wstring(temp) + uniqueName(L"velonar_ipc") + L".bin";
    const FileHandle f(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    ASSERT_TRUE(f);
    DWORD put = 0;
    ASSERT_TRUE(
        WriteFile(f.get(), c.content.data(), static_cast<DWORD>(c.content.size()), &put, nullptr));
    SetFilePointer(f.get(), 0, nullptr, FILE_BEGIN);
    recorder.reads = 0;
    EXPECT_EQ(readRaw(static_cast<jlong>(reinterpret_cast<intptr_t>(f.get()))), nullptr);
    EXPECT_LE(recorder.reads, 3) << "the reader kept reading past the end";
  }
}

// A block written to a peer that went away without reading it all is not delivered: the
// flush that waits for the peer fails, and so does the write.
TEST_F(Pipe, WriteWhoseFlushFailsIsFalse) {
  std::unique_ptr<Peer> peer;
  jlong h = listenWithRawPeer(L"x", peer);
  {
    ImportHook hook(library().module(), "kernel32.dll", "FlushFileBuffers",
                    reinterpret_cast<void*>(&failFlush));
    ASSERT_TRUE(hook.installed());
    EXPECT_FALSE(write(h, "lost"));
    EXPECT_FALSE(write(h, std::vector<jbyte>{}));
  }
  EXPECT_TRUE(write(h, "kept"));
  close(h);
  EXPECT_EQ(peer->finish(), 0u) << peer->output();
}

DWORD longestWrite = 0;
int writes = 0;
decltype(&WriteFile) realWrite = nullptr;
BOOL WINAPI measuredWrite(HANDLE h, LPCVOID from, DWORD count, LPDWORD put, LPOVERLAPPED o) {
  longestWrite = std::max(longestWrite, count);
  ++writes;
  return realWrite(h, from, count, put, o);
}

// No single WriteFile is longer than what the pipe's 64 KiB buffer holds with room to spare:
// under Wine a pipe write is one request to its server, written down a pipe of that size, and
// a request the pipe cannot take at once may be cut by a signal, which ends the process.
TEST_F(Pipe, NoWriteIsLongerThanThePipeHolds) {
  const std::wstring path = uniquePipePath();
  jlong h = listen(path);
  ASSERT_NE(h, -1);
  Peer peer(L"echo-client " + quoted(path) + L" -");
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(connect(h));
  const std::vector<jbyte> sent = pattern(4u << 20);
  {
    ImportHook hook(library().module(), "kernel32.dll", "WriteFile",
                    reinterpret_cast<void*>(&measuredWrite));
    ASSERT_TRUE(hook.installed());
    realWrite = hook.original<decltype(&WriteFile)>();
    longestWrite = 0;
    ASSERT_TRUE(write(h, sent));
  }
  // The request's own header (64 bytes) travels with the data.
  EXPECT_GT(longestWrite, 0u);
  EXPECT_LE(longestWrite, 65536u - 64);
  std::vector<jbyte> back;
  ASSERT_TRUE(read(h, back));
  EXPECT_TRUE(back == sent);
  close(h);
  EXPECT_EQ(peer.finish(), 0u) << peer.output();
}

// Each pipe write is a trip to Wine's server: a block that fits one write, its length prefix
// included, takes one.
TEST_F(Pipe, ABlockThatFitsOneWriteTakesOne) {
  const std::wstring path = uniquePipePath();
  jlong h = listen(path);
  ASSERT_NE(h, -1);
  Peer peer(L"echo-client " + quoted(path) + L" -");
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(connect(h));
  for (const size_t size : {size_t{0}, size_t{1}, size_t{60000}}) {
    const std::vector<jbyte> sent = pattern(size);
    {
      ImportHook hook(library().module(), "kernel32.dll", "WriteFile",
                      reinterpret_cast<void*>(&measuredWrite));
      ASSERT_TRUE(hook.installed());
      realWrite = hook.original<decltype(&WriteFile)>();
      writes = 0;
      ASSERT_TRUE(write(h, sent));
    }
    EXPECT_EQ(writes, 1) << size << " bytes";
    std::vector<jbyte> back;
    ASSERT_TRUE(read(h, back));
    EXPECT_TRUE(back == sent) << size << " bytes";
  }
  close(h);
  EXPECT_EQ(peer.finish(), 0u) << peer.output();
}

// A block costs its Java array and a bounded part of it beside: the library never holds a
// second copy of the whole block (as the array's elements would be in a real virtual machine,
// and are in the host), only the thirty-second of it that arrives before the array is made.
// Private bytes are sampled at each of the reader's ReadFile calls.
TEST_F(Pipe, BlockCostsItsArrayAndABoundedPartBeside) {
  constexpr jsize kBlock = 256 << 20;
  constexpr SIZE_T kMiB = 1 << 20;
  std::unique_ptr<Peer> peer;
  jlong h = listenWithRawPeer(L"b" + std::to_wstring(kBlock) + L" x", peer, 120000);
  const SIZE_T before = committedPrivateBytes();
  jbyteArray block = nullptr;
  {
    ImportHook hook(library().module(), "kernel32.dll", "ReadFile",
                    reinterpret_cast<void*>(&recordRead));
    ASSERT_TRUE(hook.installed());
    recorder = Recorder{};
    recorder.realRead = hook.original<decltype(&ReadFile)>();
    recorder.sampleMemory = true;
    recorder.highestPrivate = before;
    block = readRaw(h);
  }
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(vm.arrayLength(block), kBlock);
  std::vector<jbyte> part(kMiB);
  bool same = true;
  for (jsize at = 0; at < kBlock && same; at += static_cast<jsize>(kMiB)) {
    vm.env()->GetByteArrayRegion(block, at, static_cast<jsize>(kMiB), part.data());
    for (size_t i = 0; i < kMiB && same; ++i)
      same = part[i] == patternByte(static_cast<size_t>(at) + i);
  }
  EXPECT_TRUE(same) << "the block differs from the one sent";
  vm.deleteLocal(block);
  close(h);
  EXPECT_EQ(peer->finish(), 0u) << peer->output();

  const double growth = static_cast<double>(recorder.highestPrivate - before) / kMiB;
  std::printf("[ memory   ] one block of 256 MiB: peak private bytes +%.1f MiB (%d reads)\n",
              growth, recorder.reads);
  EXPECT_LT(growth, 256 + 16) << "the reader held more than the array and a chunk";
}

// A length alone costs nothing: the array is made once a thirty-second of the payload (or all
// of it) has arrived, so a peer that claims up to 2^31 - 1 bytes, sends a few and hangs up
// leaves the reader no more than the bytes it sent and a chunk. Null, with nothing pending.
TEST_F(Pipe, AClaimedLengthCostsNothingUntilItsBytesArrive) {
  constexpr uint32_t kMiB = 1 << 20;
  const struct {
    int line;
    uint32_t claimed, sent;
    int arrays;  // NewByteArray calls of the read
  } cases[] = {
      {__LINE__, 0x7fffffff, 10, 0},     {__LINE__, (64 << 20) + 1, 10, 0},
      {__LINE__, 256 << 20, 4 << 20, 0},  // below a thirty-second
      {__LINE__, 256 << 20, 9 << 20, 1},  // past it: the array is made, the block cut short
      {__LINE__, 3 << 20, 3 << 20, 1},    // sent whole
      {__LINE__, 100000, 100000, 1},
  };
  ImportHook hook(library().module(), "kernel32.dll", "ReadFile",
                  reinterpret_cast<void*>(&recordRead));
  ASSERT_TRUE(hook.installed());
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    wchar_t length[16];
    std::swprintf(length, 16, L"%02x%02x%02x%02x", c.claimed & 0xff, (c.claimed >> 8) & 0xff,
                  (c.claimed >> 16) & 0xff, c.claimed >> 24);
    std::unique_ptr<Peer> peer;
    jlong h = listenWithRawPeer(
        std::wstring(L"w") + length + L" p" + std::to_wstring(c.sent) + L" c", peer, 120000);
    recorder = Recorder{};
    recorder.realRead = hook.original<decltype(&ReadFile)>();
    recorder.sampleMemory = true;
    const SIZE_T before = committedPrivateBytes();
    recorder.highestPrivate = before;
    const int arraysBefore = vm.callCount("NewByteArray");
    jbyteArray block = readRaw(h);
    const double growth =
        static_cast<double>(std::max(recorder.highestPrivate, committedPrivateBytes()) - before) /
        kMiB;
    recorder.sampleMemory = false;
    EXPECT_FALSE(vm.exceptionPending()) << vm.pendingExceptionClass();
    vm.clearException();
    EXPECT_EQ(vm.callCount("NewByteArray") - arraysBefore, c.arrays);
    if (c.sent == c.claimed) {
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(vm.byteArrayValue(block) == pattern(c.sent));
    } else {
      EXPECT_EQ(block, nullptr);
    }
    if (block) vm.deleteLocal(block);
    const double array = c.arrays ? static_cast<double>(c.claimed) / kMiB : 0;
    EXPECT_LT(growth, array + static_cast<double>(c.sent) / kMiB + 2)
        << "the reader held more than its array, the bytes sent and a chunk";
    close(h);
    EXPECT_EQ(peer->finish(), 0u) << peer->output();
  }
}

}  // namespace
}  // namespace velonar::testing
