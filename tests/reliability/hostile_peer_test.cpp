// The pipe reader against a hostile peer (tests/fixtures/hostile_peer): random blocks,
// lengths of every sign and size, blocks and lengths cut short, random bytes, and a close at
// any point, round after round on one listener. The test rebuilds each round's bytes from the
// seed and knows what every read must return: the block sent, or null where the stream can
// hold no block. The host allocates arrays up to its default limit (512 MiB), as a virtual
// machine with a normal heap would; but a length whose bytes do not follow (a peer claims up
// to 2^31 - 1 and sends at most 70000) must cost no array at all, and the reader may hold no
// more than a bounded chunk beside the array of a block (private bytes are sampled at each of
// its reads). A watchdog ends the run if a read is still blocked 20 s after the peer closed
// its end.
//
// VELONAR_HOSTILE_SEED and VELONAR_HOSTILE_ROUNDS choose the seed (printed with the run) and
// the number of rounds (default 300).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>

#include "common/import_hook.h"
#include "fixtures/hostile_peer/hostile_script.h"
#include "reliability/natives.h"
#include "reliability/reliability.h"

namespace {

using namespace velonar::testing;

// The most bytes the host allocates for one array: its default, what a virtual machine with a
// normal heap agrees to.
constexpr uint32_t kArrayBound = 512u << 20;

// What one read must give: a block, or null (with `mayBeNull`, either null or the block).
struct Expected {
  std::optional<std::vector<jbyte>> block;
  bool mayBeNull = false;
  bool refusedLength = false;  // negative: the virtual machine refuses the array
  uint32_t claimed = 0;        // a length not followed by its bytes
};

// Walks the bytes of a round as the reader must: a length, then that many bytes, until the
// stream cannot hold the next block.
std::vector<Expected> expectedReads(const hostile::Round& round) {
  std::vector<Expected> reads;
  const auto& s = round.bytes;
  size_t at = 0;
  auto splitAt = [&](size_t from) {
    for (size_t end : round.writeEnds)
      if (end > from && end < from + 4) return true;
    return false;
  };
  for (;;) {
    if (s.size() - at < 4) {
      reads.push_back({});
      return reads;
    }
    const auto length =
        static_cast<int32_t>(static_cast<uint32_t>(s[at]) | s[at + 1] << 8 | s[at + 2] << 16 |
                             static_cast<uint32_t>(s[at + 3]) << 24);
    if (length < 0) {
      reads.push_back({std::nullopt, false, true});
      return reads;
    }
    if (s.size() - at - 4 < static_cast<size_t>(length)) {
      reads.push_back({std::nullopt, false, false, static_cast<uint32_t>(length)});
      return reads;
    }
    // A length that arrives in pieces may be refused (the stream is then out of step).
    reads.push_back(
        {std::vector<jbyte>(s.begin() + at + 4, s.begin() + at + 4 + length), splitAt(at)});
    at += 4 + static_cast<size_t>(length);
  }
}

// Ends the test program if a read is still blocked long after the peer closed its end: a hang
// becomes a failure of this test instead of a stalled run.
class Watchdog {
 public:
  Watchdog(HANDLE peerClosed, HANDLE peer) : closed_(peerClosed), peer_(peer) {
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    progress_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    thread_ = std::thread([this] { run(); });
  }
  ~Watchdog() {
    SetEvent(stop_);
    thread_.join();
    CloseHandle(stop_);
    CloseHandle(progress_);
  }
  void roundDone() {
    ++done_;
    SetEvent(progress_);
  }

 private:
  static constexpr DWORD kLimitMs = 20000;
  void run() {
    unsigned closes = 0;
    for (;;) {
      HANDLE wait[] = {stop_, closed_, peer_};
      const DWORD which = WaitForMultipleObjects(3, wait, FALSE, INFINITE);
      if (which == WAIT_OBJECT_0) return;
      // The peer closed round `closes` (or ended): the reader must finish that round soon.
      ++closes;
      const ULONGLONG deadline = GetTickCount64() + kLimitMs;
      while (done_.load() < closes) {
        const ULONGLONG now = GetTickCount64();
        HANDLE w[] = {stop_, progress_};
        if (now >= deadline ||
            WaitForMultipleObjects(2, w, FALSE, static_cast<DWORD>(deadline - now)) ==
                WAIT_TIMEOUT) {
          std::printf("watchdog: a read is still blocked %lu ms after the peer closed round %u\n",
                      kLimitMs, closes - 1);
          std::fflush(stdout);
          TerminateProcess(GetCurrentProcess(), 3);
        }
        if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return;
      }
      if (which == WAIT_OBJECT_0 + 2) {
        WaitForSingleObject(stop_, INFINITE);
        return;
      }
    }
  }
  HANDLE closed_, peer_, stop_ = nullptr, progress_ = nullptr;
  std::atomic<unsigned> done_{0};
  std::thread thread_;
};

// The highest committed private memory seen at the reader's ReadFile calls: from the first
// payload read on, its array exists.
decltype(&ReadFile) realRead = nullptr;
SIZE_T highestInRead = 0;
BOOL WINAPI sampledRead(HANDLE h, LPVOID into, DWORD count, LPDWORD got, LPOVERLAPPED o) {
  highestInRead = std::max(highestInRead, committedPrivateBytes());
  return realRead(h, into, count, got, o);
}

class HostilePeer : public NativeTest {};

TEST_F(HostilePeer, ReaderGivesTheBlockSentOrNull) {
  PipeNatives n;
  jclass c = cls("Win32CommunicationBackend");
  const unsigned seed = countFromEnvironment("VELONAR_HOSTILE_SEED", 20261222);
  const unsigned rounds = countFromEnvironment("VELONAR_HOSTILE_ROUNDS", 300);
  std::printf("[ hostile  ] seed %u, %u rounds\n", seed, rounds);
  vm.setMaxArrayBytes(kArrayBound);
  velonar::testing::ImportHook hook(library().module(), "kernel32.dll", "ReadFile",
                                    reinterpret_cast<void*>(&sampledRead));
  ASSERT_TRUE(hook.installed());
  realRead = hook.original<decltype(&ReadFile)>();

  const std::wstring path = L"\\\\.\\pipe\\" + uniqueName(L"velonar-hostile");
  const std::wstring goName = uniqueName(L"velonar-hostile-go"),
                     closedName = uniqueName(L"velonar-hostile-closed");
  HANDLE go = CreateEventW(nullptr, FALSE, FALSE, goName.c_str());
  HANDLE closed = CreateEventW(nullptr, FALSE, FALSE, closedName.c_str());
  ASSERT_TRUE(go && closed);
  jstring name = vm.newString(path);
  const jlong listener = vm.call(n.createListener0, c, name);
  ASSERT_NE(listener, -1);

  std::wstring line = L"\"" + besideTests(L"hostile_peer.exe") + L"\" " + path + L" " +
                      std::to_wstring(seed) + L" " + std::to_wstring(rounds) + L" " + goName +
                      L" " + closedName;
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION peer{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &peer));
  CloseHandle(peer.hThread);

  std::map<std::string, unsigned> outcomes;
  unsigned blocks = 0, wrong = 0;
  // Private bytes held during a read beyond those before it: the most beyond the read's own
  // array, and the highest of all with the array it had. The heap may keep a freed array for
  // later, so each read is measured from its own start.
  double worstBeyondArray = 0, highestGrowth = 0;
  uint32_t highestGrowthArray = 0;
  std::string firstWrong;
  auto fault = [&](unsigned round, size_t read, const std::string& what) {
    if (wrong++ == 0)
      firstWrong = "round " + std::to_string(round) + " read " + std::to_string(read) + ": " + what;
  };
  {
    Watchdog watchdog(closed, peer.hProcess);
    for (unsigned r = 0; r < rounds; ++r) {
      const hostile::Round round = hostile::makeRound(seed, r);
      const std::vector<Expected> reads = expectedReads(round);
      SetEvent(go);
      if (!vm.call(n.connectNamedPipe0, c, listener)) {
        fault(r, 0, "connectNamedPipe0 false");
        break;
      }
      for (size_t k = 0; k < reads.size(); ++k) {
        const Expected& e = reads[k];
        const SIZE_T start = committedPrivateBytes();
        highestInRead = start;
        const int arraysBefore = vm.callCount("NewByteArray");
        jbyteArray got = vm.call(n.readDataBlock0, c, listener);
        const int arrays = vm.callCount("NewByteArray") - arraysBefore;
        const uint32_t array = e.block ? static_cast<uint32_t>(e.block->size()) : 0;
        if (!e.block && !e.refusedLength && arrays != 0)
          fault(r, k,
                "an array made for a length of " + std::to_string(e.claimed) +
                    " whose bytes did not follow");
        const double growth = static_cast<double>(highestInRead - start);
        worstBeyondArray = std::max(worstBeyondArray, growth - array);
        if (growth > highestGrowth) {
          highestGrowth = growth;
          highestGrowthArray = array;
        }
        const bool pending = vm.exceptionPending();
        const std::string exception = pending ? vm.pendingExceptionClass() : "";
        vm.clearException();
        if (vm.isNull(got)) {
          if (e.block && !e.mayBeNull) fault(r, k, "null where a whole block was sent");
          if (pending && !e.refusedLength)
            fault(r, k, "exception " + exception + " without a refused length");
          ++outcomes[e.refusedLength           ? "null, length refused (" + exception + ")"
                     : e.block                 ? "null, length in pieces"
                     : e.claimed > kArrayBound ? "null, length beyond the host's bound unsent"
                     : e.claimed > (1u << 20)  ? "null, more than 1 MiB claimed, stream cut short"
                                               : "null, stream cut short"];
          break;
        }
        if (!e.block) {
          fault(r, k,
                "a block of " + std::to_string(vm.arrayLength(got)) +
                    " bytes where none was sent whole");
        } else if (vm.byteArrayValue(got) != *e.block) {
          fault(r, k, "the block differs from the one sent");
        } else {
          ++blocks;
        }
        if (pending) fault(r, k, "exception " + exception + " with a block");
        vm.deleteLocal(got);
        if (!e.block) break;
      }
      vm.call(n.disconnectNamedPipe0, c, listener);
      watchdog.roundDone();
      if (!vm.violations().empty()) break;
    }
    EXPECT_EQ(WaitForSingleObject(peer.hProcess, 60000), WAIT_OBJECT_0);
  }
  DWORD peerExit = 99;
  GetExitCodeProcess(peer.hProcess, &peerExit);
  TerminateProcess(peer.hProcess, 1);  // only if it still runs after a failure
  CloseHandle(peer.hProcess);
  vm.call(n.closeHandle0, c, listener);
  CloseHandle(go);
  CloseHandle(closed);

  EXPECT_EQ(wrong, 0u) << firstWrong << " (seed " << seed << ")";
  EXPECT_EQ(peerExit, 0u) << "the peer did not finish its rounds";
  EXPECT_GT(blocks, 0u);
  for (const auto& [what, count] : outcomes)
    std::printf("[ hostile  ] %5u x %s\n", count, what.c_str());
  // An array or a copy of the reader's own for a claimed length (or the whole array's elements)
  // would show as growth beyond the read's array.
  constexpr double kMiB = 1024.0 * 1024;
  constexpr double kBeyondLimit = 16 * kMiB;
  char figure[96];
  std::snprintf(figure, sizeof figure, "%u rounds, %u blocks, %u wrong", rounds, blocks, wrong);
  recordFigure("hostile peer reads (seed " + std::to_string(seed) + ")", figure, "0 wrong, no hang",
               wrong == 0);
  std::snprintf(figure, sizeof figure, "%+.1f MiB with a %.1f MiB array", highestGrowth / kMiB,
                highestGrowthArray / kMiB);
  recordFigure("hostile peer peak private growth in a read", figure, "array + <16 MiB",
               worstBeyondArray < kBeyondLimit);
  std::snprintf(figure, sizeof figure, "%+.1f KiB", worstBeyondArray / 1024);
  recordFigure("hostile peer private growth beyond the array", figure, "<16 MiB",
               worstBeyondArray < kBeyondLimit);
  EXPECT_LT(worstBeyondArray, kBeyondLimit) << "the reader held more than its array and a chunk";
}

}  // namespace
