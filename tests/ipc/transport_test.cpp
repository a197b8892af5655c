// Data blocks between two processes: this test program on one end of the pipe, pipe_peer.exe
// on the other, either through the natives too (echo) or through raw Win32 calls.
#include <string>
#include <vector>

#include "ipc/ipc_testing.h"

namespace velonar::testing {
namespace {

using ::testing::HasSubstr;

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
  jlong listenWithRawPeer(const std::wstring& steps, std::unique_ptr<Peer>& peer) {
    const std::wstring path = uniquePipePath();
    jlong h = listen(path);
    EXPECT_NE(h, -1);
    peer = std::make_unique<Peer>(L"raw-client " + quoted(path) + L" - " + steps);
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

// A length the virtual machine refuses to allocate: null with its OutOfMemoryError pending,
// and nothing read past the length.
TEST_F(Pipe, LengthTheHostRefusesGivesNullWithOutOfMemoryPending) {
  std::unique_ptr<Peer> peer;
  jlong h = listenWithRawPeer(L"wffffff7f w0100000021 x", peer);
  EXPECT_EQ(readRaw(h), nullptr);
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/OutOfMemoryError");
  vm.clearException();
  EXPECT_EQ(readText(h), "!");
  close(h);
  EXPECT_EQ(peer->finish(), 0u) << peer->output();
}

// The array is made but its elements are refused: null, with the host's error pending.
TEST_F(Pipe, RefusedElementsOfTheNewArrayGiveNull) {
  std::unique_ptr<Peer> peer;
  jlong h = listenWithRawPeer(L"w03000000616263 x", peer);
  vm.failNext(jnihost::Fault::GetArrayElements);
  EXPECT_EQ(readRaw(h), nullptr);
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/OutOfMemoryError");
  vm.clearException();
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

// A payload whose elements the host refuses is not announced: no length goes out, so the
// next block is the first the peer sees.
TEST_F(Pipe, RefusedPayloadElementsWriteNothing) {
  const std::wstring path = uniquePipePath();
  jlong h = listen(path);
  ASSERT_NE(h, -1);
  Peer peer(L"echo-client " + quoted(path) + L" -");
  ASSERT_TRUE(connect(h));
  vm.failNext(jnihost::Fault::GetArrayElements);
  EXPECT_FALSE(write(h, "lost"));
  vm.clearException();
  ASSERT_TRUE(write(h, "kept"));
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

// -1 is no handle, and so is any long whose low half is all ones (the high half is not
// part of a 32-bit handle): nothing reaches Windows, so the last error stays as it was.
TEST_F(Pipe, NoHandleMeansNoSystemCall) {
  EXPECT_EQ(vm.call(n.getInvalidHandle, backend_), -1);
  for (jlong none : {jlong{-1}, jlong{0xFFFFFFFF}, jlong{0x12345678FFFFFFFFLL}}) {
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
      HANDLE token = nullptr;
      if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        SECURITY_IMPERSONATION_LEVEL value{};
        DWORD size = 0;
        if (GetTokenInformation(token, TokenImpersonationLevel, &value, sizeof value, &size))
          level = value;
        CloseHandle(token);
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
                 << "(ours " << ours << ", default " << control << ")";
  EXPECT_EQ(ours, SecurityIdentification);
  EXPECT_EQ(control, SecurityImpersonation);
}

}  // namespace
}  // namespace velonar::testing
