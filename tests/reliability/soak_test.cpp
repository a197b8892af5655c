// Soak: each family of non-dialog natives called over and over, with every result checked.
// After a warm-up, the process's handle count and private bytes must not grow, and the host
// must hold no reference, string chars or array elements the natives left behind. Handles are
// counted one by one where GetProcessHandleCount gives 0 (Wine), and each family first shows
// that the count sees a few handles left open on purpose.
//
// The number of calls per family comes from VELONAR_SOAK_CALLS (default 3000, which keeps the
// suite short enough for CI); set VELONAR_SOAK_CALLS=100000 for the full soak. Families whose
// calls start processes or services make a tenth of that. The growth per 10000 calls of each
// family is printed in the figures table at the end of the run.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "reliability/natives.h"
#include "reliability/reliability.h"
#include "system/children.h"

namespace {

using namespace velonar::testing;

constexpr unsigned kDefaultCalls = 3000;
constexpr jint kApplicationData = 7;               // getSpecialFolder0's code for CSIDL_APPDATA
constexpr double kPrivateBytesTarget = 64 * 1024;  // per 10000 calls

// One native call; returns what was wrong with its result, or "" when it was right.
using Step = std::function<std::string(unsigned i)>;

// Handles the counter must see before its figures count: left open on purpose, then closed.
constexpr long kHandlesLeftOpen = 8;
// Returns how far the count rose while the events were open, or -1 when the counter had no figure
// to start from. A count of 120 that becomes 128 gives 8. The second reading has to come before
// the handles are closed, and an event that could not be created lowers the result instead of
// being closed.
long handlesSeenLeftOpen() {
  const long before = processHandleCount();
  HANDLE events[kHandlesLeftOpen];
  for (HANDLE& e : events) e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const long seen = processHandleCount() - before;
  for (HANDLE e : events)
    if (e) CloseHandle(e);
  return before < 0 ? -1 : seen;
}

class Soak : public NativeTest {
 protected:
  // `share` divides the number of calls, for families whose calls start processes.
  void soak(const char* family, const std::vector<Step>& cycle, unsigned share = 1) {
    const long seen = handlesSeenLeftOpen();
    ASSERT_GE(seen, kHandlesLeftOpen) << "the handle counter does not see handles left open";
    const unsigned calls =
        std::max(1u, countFromEnvironment("VELONAR_SOAK_CALLS", kDefaultCalls) / share);
    const unsigned warmUp = std::max(calls / 10, std::min(200u, calls / 2));
    unsigned wrong = 0;
    std::string firstWrong;
    auto run = [&](unsigned from, unsigned count) {
      for (unsigned i = from; i < from + count; ++i) {
        // Each call in a frame of its own: the host keeps every reference made in a frame
        // (deleted ones too) until the frame is popped, which would read as growth here.
        vm.env()->PushLocalFrame(16);
        std::string problem = cycle[i % cycle.size()](i);
        vm.env()->PopLocalFrame(nullptr);
        if (!problem.empty() && wrong++ == 0)
          firstWrong = "call " + std::to_string(i) + ": " + problem;
        if (vm.exceptionPending()) {
          if (wrong++ == 0) firstWrong = "exception left pending: " + vm.pendingExceptionClass();
          vm.clearException();
        }
      }
    };
    const size_t locals = vm.localRefs();
    run(0, warmUp);
    // The warm-up has made what the library keeps per virtual machine (the classes it uses).
    const size_t globals = vm.globalRefs();
    const ProcessCounters before = processCounters();
    run(warmUp, calls);
    const ProcessCounters after = processCounters();

    EXPECT_EQ(wrong, 0u) << family << ": " << firstWrong;
    EXPECT_EQ(vm.localRefs(), locals) << "local references left";
    EXPECT_EQ(vm.globalRefs(), globals) << "global references left";
    EXPECT_EQ(vm.heldElements(), 0u);

    const double scale = 10000.0 / calls;
    const double handleGrowth = (static_cast<double>(after.handles) - before.handles) * scale;
    const double byteGrowth =
        (static_cast<double>(after.privateBytes) - static_cast<double>(before.privateBytes)) *
        scale;
    // Private bytes move in whole pages and heap segments: below 10000 calls the target is
    // taken for the whole run, so one segment committed late does not read as a leak. A heap
    // commits 64 KiB at a time (more processes or windows than during the warm-up can make a
    // listing need one more), so one segment is the target itself.
    const double byteLimit = kPrivateBytesTarget * (calls < 10000 ? 1.0 : calls / 10000.0);
    const double byteDelta =
        static_cast<double>(after.privateBytes) - static_cast<double>(before.privateBytes);
    char figure[96];
    std::snprintf(figure, sizeof figure, "%+.1f handles, %+.1f KiB", handleGrowth,
                  byteGrowth / 1024);
    const bool met =
        before.handles >= 0 && after.handles <= before.handles && byteDelta <= byteLimit;
    recordFigure(std::string("soak ") + family + " per 10000 (" + std::to_string(calls) + " calls)",
                 figure, "0 handles, <=64 KiB", met);
    EXPECT_LE(after.handles, before.handles) << family << ": handles grew";
    EXPECT_GT(before.privateBytes, 0u);
    EXPECT_LE(byteDelta, byteLimit) << family << ": private bytes grew by " << byteDelta;
  }

  // Call this outside the steps. A reference made before soak() lies outside the frames it pushes
  // and pops, so it stays valid for the whole run and belongs to the baseline of local references.
  jstring keep(const std::wstring& s) { return vm.newString(s); }
  std::wstring text(jobject s) { return vm.isNull(s) ? L"<null>" : vm.wstringValue(s); }
  // For failure messages only: each wide character is cut down to a char, so text beyond ASCII
  // does not survive.
  static std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
  // Compares a string result with what it should be and drops the reference.
  std::string sameText(jobject result, const std::wstring& expected, const char* what) {
    std::string problem;
    if (vm.isNull(result))
      problem = std::string(what) + " returned null";
    else if (vm.wstringValue(result) != expected)
      problem = std::string(what) + " returned " + narrow(vm.wstringValue(result)) + ", not " +
                narrow(expected);
    // Dropped on a mismatch too, so a wrong answer does not also pile up references.
    if (result) vm.deleteLocal(result);
    return problem;
  }
  static std::string check(bool ok, const char* what) { return ok ? "" : what; }
};

// The handle rows count only if the counter counts: handles left open must show, all of them.
TEST_F(Soak, HandleCounterSeesHandlesLeftOpen) {
  const long seen = handlesSeenLeftOpen();
  recordFigure("soak handle counter (" + std::to_string(kHandlesLeftOpen) + " left open)",
               std::to_string(seen) + " seen", std::to_string(kHandlesLeftOpen) + " seen",
               seen == kHandlesLeftOpen);
  // Stricter than the check in soak(), which accepts more than the number left open: here a handle
  // opened or closed elsewhere in the process between the two readings also fails.
  EXPECT_EQ(seen, kHandlesLeftOpen);
}

TEST_F(Soak, Registry) {
  RegistryNatives n;
  jclass c = cls("Registry");
  const std::wstring path = L"Software\\" + uniqueName(L"velonar-soak");
  jstring key = keep(path), sub = keep(path + L"\\sub"), name = keep(L"v"),
          data = keep(L"soak value");
  ASSERT_TRUE(vm.call(n.createKey0, c, 2, key, 0));
  // The order is part of the test. The cycle starts with the key alone, adds and removes the
  // value, then adds and removes the subkey, so that both listings have exactly one entry to show
  // and the last step leaves things as the first found them. The key itself is made before the
  // loop.
  const std::vector<Step> cycle = {
      [&](unsigned) { return check(vm.call(n.keyExists0, c, 2, key, 0), "keyExists0 false"); },
      [&](unsigned) {
        return check(vm.call(n.setValue0, c, 2, key, name, data, 1, 0), "setValue0 false");
      },
      [&](unsigned) {
        return sameText(vm.call(n.getValue0, c, 2, key, name, 0), L"soak value", "getValue0");
      },
      [&](unsigned) {
        jobjectArray values = vm.call(n.enumValues0, c, 2, key, 0);
        const bool ok =
            !vm.isNull(values) && vm.stringArrayValue(values) == std::vector<std::wstring>{L"v"};
        if (values) vm.deleteLocal(values);
        return check(ok, "enumValues0 is not {v}");
      },
      [&](unsigned) {
        // The result is not looked at here; the next step proves the deletion by reading the value
        // again and expecting null.
        vm.call(n.deleteValue0, c, 2, key, name, 0);
        return std::string();
      },
      [&](unsigned) {
        jobject value = vm.call(n.getValue0, c, 2, key, name, 0);
        const bool gone = vm.isNull(value);
        if (value) vm.deleteLocal(value);
        return check(gone, "getValue0 of a deleted value is not null");
      },
      [&](unsigned) { return check(vm.call(n.createKey0, c, 2, sub, 0), "createKey0 false"); },
      [&](unsigned) {
        jobjectArray keys = vm.call(n.enumSubKeys0, c, 2, key, 0);
        const bool ok =
            !vm.isNull(keys) && vm.stringArrayValue(keys) == std::vector<std::wstring>{L"sub"};
        if (keys) vm.deleteLocal(keys);
        return check(ok, "enumSubKeys0 is not {sub}");
      },
      [&](unsigned) {
        // As with the value, the step after this one checks the effect, by asking whether the
        // subkey still exists.
        vm.call(n.deleteKey0, c, 2, sub, JNI_TRUE, 0);
        return std::string();
      },
      [&](unsigned) {
        return check(!vm.call(n.keyExists0, c, 2, sub, 0), "deleted key still exists");
      },
  };
  soak("registry", cycle);
  // Raw calls clear up whatever the natives left. With ten steps, a call count that is not a
  // multiple of ten can stop the loop while the value or the subkey is still there.
  RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
}

TEST_F(Soak, ServiceQueries) {
  ServiceNatives n;
  jclass c = cls("Win32Services");
  const std::wstring existing = someExistingService();
  if (existing.empty()) GTEST_SKIP() << "the service manager lists no service to query";
  // What the natives must answer, read once through the service manager directly.
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service =
      OpenServiceW(manager, existing.c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
  ASSERT_NE(service, nullptr);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  std::vector<BYTE> buffer(8192);
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                                  8192, &needed));
  const auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  // The natives give states and start types negated, so that a positive answer is an error code:
  // SERVICE_RUNNING (4) is expected as -4. Both values are read once, so a service that changes
  // its state during the soak makes the queryStatus0 step fail.
  const jint state = -static_cast<jint>(status.dwCurrentState);
  const jint startType = -static_cast<jint>(config->dwStartType);
  const std::wstring binary = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
  CloseServiceHandle(service);
  CloseServiceHandle(manager);

  jstring name = keep(existing), missing = keep(uniqueName(L"velonar-soak-missing"));
  const std::vector<Step> cycle = {
      [&](unsigned) {
        return check(vm.call(n.queryStatus0, c, name) == state, "queryStatus0 changed");
      },
      [&](unsigned) {
        return check(vm.call(n.getStartType0, c, name) == startType, "getStartType0 wrong");
      },
      [&](unsigned) {
        return sameText(vm.call(n.getServiceBinary0, c, name), binary, "getServiceBinary0");
      },
      [&](unsigned) {
        return check(vm.call(n.queryStatus0, c, missing) == ERROR_SERVICE_DOES_NOT_EXIST,
                     "queryStatus0 of a missing service is not 1060");
      },
      [&](unsigned) {
        // A failure comes back in the string itself, as a space followed by the error code, which
        // keeps it apart from a real path.
        return sameText(vm.call(n.getServiceBinary0, c, missing), L" 1060", "getServiceBinary0");
      },
  };
  soak("service queries", cycle);
}

// Reads whole blocks from a raw pipe end on its own thread and checks them against the
// sequence the soak writes.
class RawBlockReader {
 public:
  explicit RawBlockReader(HANDLE pipe) : pipe_(pipe), thread_([this] { run(); }) {}
  // The join waits for a read to fail, so the other end of the pipe has to be closed before this
  // object goes out of scope; otherwise the destructor hangs.
  ~RawBlockReader() { thread_.join(); }  // ends when the pipe breaks
  unsigned blocks() const { return blocks_; }
  unsigned wrong() const { return wrong_; }
  // Both sides compute the block from its number alone, so no copy has to be passed between
  // threads. Number 0 gives an empty block, number 1 gives 37 bytes starting 1, 8, 15, and number
  // 41 wraps round to 17 bytes (1517 % 1500). The longest possible block is 1499 bytes.
  static std::vector<jbyte> payload(unsigned i) {
    std::vector<jbyte> bytes((i * 37) % 1500);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<jbyte>(i + k * 7);
    return bytes;
  }

 private:
  bool readFully(void* into, DWORD count) {
    auto* bytes = static_cast<BYTE*>(into);
    // One ReadFile may return less than was asked for, so the loop goes on from where the last one
    // ended. A broken pipe makes it return false, even when part of the data has arrived.
    for (DWORD got = 0, n = 0; got < count; got += n)
      if (!ReadFile(pipe_, bytes + got, count - got, &n, nullptr)) return false;
    return true;
  }
  void run() {
    for (;;) {
      // A block on the wire is a four-byte length in the machine's own byte order, followed by
      // that many bytes. A length of 0 is a valid empty block and has no second read.
      uint32_t length = 0;
      if (!readFully(&length, 4)) return;
      std::vector<jbyte> got(length);
      if (length && !readFully(got.data(), length)) return;
      // The sequence number travels in the first four bytes of each expected payload's seed.
      if (got != payload(next_)) ++wrong_;
      // Moves on after a wrong block as well, so one damaged block is counted once and does not
      // put all later ones out of step.
      ++next_;
      ++blocks_;
    }
  }
  HANDLE pipe_;
  // Atomic because the test's thread reads them while the reader thread may still be counting.
  std::atomic<unsigned> blocks_{0}, wrong_{0};
  unsigned next_ = 0;
  // Has to stay the last member: members are initialized in the order of declaration, and the
  // thread starts using the pipe, the counters and next_ as soon as it is constructed.
  std::thread thread_;
};

TEST_F(Soak, Pipes) {
  PipeNatives n;
  jclass c = cls("Win32CommunicationBackend");
  auto pipePath = [] { return L"\\\\.\\pipe\\" + uniqueName(L"velonar-soak"); };
  // Blocks written by the native are read raw on another thread; blocks the native reads are
  // written raw on this thread first (they fit in the pipe's buffer).
  const std::wstring writePath = pipePath(), readPath = pipePath();
  jstring writeName = keep(writePath), readName = keep(readPath), cycleName = keep(pipePath());
  const jlong writer = vm.call(n.createListener0, c, writeName);
  ASSERT_NE(writer, -1);
  // The raw client opens the pipe before connectNamedPipe0 is called. This one thread plays both
  // sides, so a listener that waited for its client first would never get one.
  HANDLE writerPeer = CreateFileW(writePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writerPeer, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(vm.call(n.connectNamedPipe0, c, writer));
  const jlong reader = vm.call(n.createListener0, c, readName);
  ASSERT_NE(reader, -1);
  HANDLE readerPeer = CreateFileW(readPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(readerPeer, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(vm.call(n.connectNamedPipe0, c, reader));

  unsigned written = 0, sent = 0;
  // Kept outside the steps because one step opens a handle and a later one closes it. With the
  // default 3000 calls the counters are read after calls 300 and 3300, both whole cycles of ten,
  // when neither handle is open.
  jlong listener = -1, client = 0;
  {
    RawBlockReader rawReader(writerPeer);
    const std::vector<Step> cycle = {
        [&](unsigned) {
          // Numbered by a counter of its own, not by the call index, because the reader expects
          // blocks 0, 1, 2 and so on without gaps, and this step comes round only once in ten
          // calls.
          std::vector<jbyte> bytes = RawBlockReader::payload(written++);
          jbyteArray block = vm.newByteArray(bytes);
          const bool ok = vm.call(n.writeDataBlock0, c, writer, block);
          vm.deleteLocal(block);
          return check(ok, "writeDataBlock0 false");
        },
        [&](unsigned) {
          std::vector<jbyte> bytes = RawBlockReader::payload(sent++);
          const uint32_t length = static_cast<uint32_t>(bytes.size());
          // The same framing that RawBlockReader takes apart. Block 0 is just four zero bytes, for
          // which readDataBlock0 must return an empty array and not null. The largest frame is
          // 1503 bytes and is written in full before the native reads.
          std::vector<BYTE> frame(4 + bytes.size());
          std::memcpy(frame.data(), &length, 4);
          if (!bytes.empty()) std::memcpy(frame.data() + 4, bytes.data(), bytes.size());
          DWORD put = 0;
          if (!WriteFile(readerPeer, frame.data(), static_cast<DWORD>(frame.size()), &put, nullptr))
            return std::string("raw write failed");
          jbyteArray got = vm.call(n.readDataBlock0, c, reader);
          const bool ok = !vm.isNull(got) && vm.byteArrayValue(got) == bytes;
          if (got) vm.deleteLocal(got);
          return check(ok, "readDataBlock0 is not the block written");
        },
        [&](unsigned) {
          listener = vm.call(n.createListener0, c, cycleName);
          return check(listener != -1, "createListener0 failed");
        },
        [&](unsigned) {
          // Connects while the listener is not yet waiting; connectNamedPipe0 in the next step
          // then finds its client already there and does not hold up the thread.
          client = vm.call(n.connectClient0, c, cycleName);
          return check(client != 0 && client != -1, "connectClient0 failed");
        },
        [&](unsigned) {
          return check(vm.call(n.connectNamedPipe0, c, listener), "connectNamedPipe0 false");
        },
        [&](unsigned) {
          vm.call(n.disconnectNamedPipe0, c, listener);
          return std::string();
        },
        [&](unsigned) {
          vm.call(n.closeHandle0, c, client);
          return std::string();
        },
        [&](unsigned) {
          vm.call(n.closeHandle0, c, listener);
          return std::string();
        },
        [&](unsigned) {
          return check(vm.call(n.isProcessAlive0, c, static_cast<jint>(GetCurrentProcessId())),
                       "isProcessAlive0 of this process is false");
        },
        [&](unsigned) {
          return check(
              vm.call(n.getCurrentProcessId0, c) == static_cast<jint>(GetCurrentProcessId()),
              "getCurrentProcessId0 wrong");
        },
    };
    soak("pipes", cycle);
    // Has to happen inside this scope: rawReader joins its thread at the closing brace, and that
    // thread returns only once its read fails.
    vm.call(n.closeHandle0, c, writer);  // ends the raw reader
    EXPECT_EQ(rawReader.blocks(), written);
    EXPECT_EQ(rawReader.wrong(), 0u) << "blocks that arrived changed";
  }
  vm.call(n.closeHandle0, c, reader);
  CloseHandle(writerPeer);
  CloseHandle(readerPeer);
}

TEST_F(Soak, Folders) {
  FolderNatives n;
  jclass c = cls("FolderInfo");
  FolderAnswers answers;
  ASSERT_TRUE(answers.read());
  // The binding goes by position, so the names must follow the order of FolderAnswers' members.
  // The four paths have the same type: swapping two of them would still compile and compare the
  // wrong folders.
  const auto& [windows, system, appData, shortSystem, driveType] = answers;
  jstring drive = keep(L"C:\\"), systemName = keep(system);
  const std::vector<Step> cycle = {
      [&](unsigned) {
        return sameText(vm.call(n.getWindowsDirectory0, c), windows, "getWindowsDirectory0");
      },
      [&](unsigned) {
        return sameText(vm.call(n.getSystemDirectory0, c), system, "getSystemDirectory0");
      },
      [&](unsigned) {
        return sameText(vm.call(n.getSpecialFolder0, c, kApplicationData, JNI_FALSE), appData,
                        "getSpecialFolder0");
      },
      [&](unsigned) {
        return check(vm.call(n.getDriveType0, c, drive) == driveType, "getDriveType0 wrong");
      },
      [&](unsigned) {
        return sameText(vm.call(n.getShortPathName0, c, systemName), shortSystem,
                        "getShortPathName0");
      },
  };
  soak("folders", cycle);
}

TEST_F(Soak, Versions) {
  VersionNatives n;
  jclass c = cls("FileVersion");
  jstring older = keep(olderModule()), newer = keep(newerModule());
  jstring missing = keep(programDirectory() + L"\\" + uniqueName(L"missing") + L".dll");
  // Checked up front so that an absent fixture is reported as such and not as a wrong comparison
  // further down.
  ASSERT_NE(GetFileAttributesW(olderModule().c_str()), INVALID_FILE_ATTRIBUTES)
      << "version fixtures missing";
  const std::vector<Step> cycle = {
      [&](unsigned) {
        // Holds only if the fields are compared as numbers, 10 being more than 2. The next step
        // swaps the arguments, so an answer that ignores their order cannot pass both.
        return check(vm.call(n.compare0, c, older, newer) == 2,
                     "1.2.3.4 against 1.10.0.0 is not 2");
      },
      [&](unsigned) {
        return check(vm.call(n.compare0, c, newer, older) == 1,
                     "1.10.0.0 against 1.2.3.4 is not 1");
      },
      [&](unsigned) {
        return check(vm.call(n.compare0, c, older, older) == 0, "a file against itself is not 0");
      },
      [&](unsigned) {
        return check(vm.call(n.compare0, c, missing, older) == 3, "a missing file is not 3");
      },
  };
  soak("versions", cycle);
}

TEST_F(Soak, Processes) {
  ProcessNatives n;
  jclass c = cls("Misc");
  // A name unique to this run, so the pair mark=1 in the listing can only be the variable set
  // here.
  const std::wstring mark = uniqueName(L"VELONAR_SOAK_MARK");
  ASSERT_TRUE(SetEnvironmentVariableW(mark.c_str(), L"1"));
  MEMORYSTATUSEX memory{sizeof memory};
  ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
  jstring drive = keep(L"C:\\");
  // An empty list of process ids: terminateProcesses0 is driven over and over without a process
  // named for it to end.
  jintArray none = vm.newIntArray({});
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The program's file name in lower case, since a module may be listed with other casing. Without
  // a separator find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole string.
  const std::wstring selfName = [&] {
    std::wstring s = self;
    s = s.substr(s.find_last_of(L"\\/") + 1);
    for (auto& ch : s) ch = towlower(ch);
    return s;
  }();
  // Takes over the array and drops its reference, whether or not a match was found. A null array
  // counts as no match.
  auto contains = [&](jobjectArray a, auto&& match) {
    bool found = false;
    if (!vm.isNull(a))
      for (const auto& s : vm.stringArrayValue(a)) found = found || match(s);
    if (a) vm.deleteLocal(a);
    return found;
  };
  const std::vector<Step> cycle = {
      [&](unsigned) {
        return check(contains(vm.call(n.getEnvVarPairs0, c),
                              [&](const std::wstring& s) { return s == mark + L"=1"; }),
                     "getEnvVarPairs0 lacks this process's variable");
      },
      [&](unsigned) {
        return check(vm.call(n.getPhysicalMemory0, c) == static_cast<jlong>(memory.ullTotalPhys),
                     "getPhysicalMemory0 wrong");
      },
      [&](unsigned) {
        return check(vm.call(n.getFreeDiskSpace0, c, drive) > 0, "getFreeDiskSpace0 not positive");
      },
      [&](unsigned) {
        jstring title = vm.call(n.getWindowTitle0, c, static_cast<jint>(GetCurrentProcessId()));
        // Only null is wrong here; the text of the title is not checked.
        const bool ok = !vm.isNull(title);
        if (title) vm.deleteLocal(title);
        return check(ok, "getWindowTitle0 null");
      },
      [&](unsigned) {
        vm.call(n.terminateProcesses0, c, none, JNI_TRUE, 0);
        return std::string();
      },
      [&](unsigned i) {
        // The whole process list is slow to walk; one call in five cycles is enough to show a leak.
        if (i % 30 != 5)
          return check(vm.call(n.getPhysicalMemory0, c) > 0, "getPhysicalMemory0 not positive");
        return check(contains(vm.call(n.getRunningModules0, c, JNI_FALSE),
                              [&](const std::wstring& s) {
                                std::wstring lower = s;
                                for (auto& ch : lower) ch = towlower(ch);
                                // Compares the end of the entry with the program's name, which
                                // works for full paths and bare names alike. The size check comes
                                // first because the subtraction would wrap for a shorter entry.
                                return lower.size() >= selfName.size() &&
                                       lower.compare(lower.size() - selfName.size(),
                                                     selfName.size(), selfName) == 0;
                              }),
                     "getRunningModules0 lacks this program");
      },
  };
  soak("processes", cycle);
  SetEnvironmentVariableW(mark.c_str(), nullptr);
}

TEST_F(Soak, AccountQueries) {
  AccountNatives n;
  jclass c = cls("Win32UserInfo");
  jstring first = vm.call(n.getUserSid0, c);
  ASSERT_FALSE(vm.isNull(first));
  const std::wstring sid = vm.wstringValue(first);
  ASSERT_EQ(sid.rfind(L"S-1-", 0), 0u) << narrow(sid);
  jstring sidText = keep(sid);
  jstring firstName = vm.call(n.getAccountName0, c, sidText, JNI_TRUE);
  ASSERT_FALSE(vm.isNull(firstName));
  const std::wstring name = vm.wstringValue(firstName);
  ASSERT_FALSE(name.empty());
  // A leading space marks a failure with its error code, as in the service queries. Without this
  // check an error text would become the expected name and the soak would go on to confirm it.
  ASSERT_NE(name[0], L' ') << "getAccountName0 failed: " << narrow(name);
  // Group membership and elevation depend on who runs the tests, so the first answers serve as the
  // reference and the steps check that they stay the same.
  const jboolean admin = vm.call(n.isMemberOfGroup0, c, 544);
  const jint elevation = vm.call(n.getElevationType0, c);
  const std::vector<Step> cycle = {
      [&](unsigned) { return sameText(vm.call(n.getUserSid0, c), sid, "getUserSid0"); },
      [&](unsigned) {
        return sameText(vm.call(n.getAccountName0, c, sidText, JNI_TRUE), name, "getAccountName0");
      },
      [&](unsigned) {
        return check(vm.call(n.isMemberOfGroup0, c, 544) == admin, "isMemberOfGroup0 changed");
      },
      [&](unsigned) {
        return check(vm.call(n.getElevationType0, c) == elevation, "getElevationType0 changed");
      },
  };
  soak("account queries", cycle);
}

// Programs started and ended: launch0 of a child that ends at once, liveness of a running and
// of an ended child, and each termination mode on children of the test's own.
TEST_F(Soak, Children) {
  ProcessNatives n;
  PipeNatives pipes;
  jclass c = cls("Misc");
  jclass backend = cls("Win32CommunicationBackend");
  // The launched child tells the test it ran, then ends.
  NamedEvent launched;
  // The path is quoted because it may contain spaces. The event's name goes along as an argument,
  // for the child to signal that it really ran.
  jstring line = keep(L"\"" + childImage() + L"\" ready=" + launched.name());
  auto running = Child::start(L"linger");
  // Kept until the test ends. Windows does not hand out a process id again while a handle to the
  // ended process is open, so isProcessAlive0 cannot meet a stranger under this id.
  auto ended = Child::start(L"");
  ASSERT_TRUE(running && ended);
  ASSERT_TRUE(ended->exited()) << "a child without windows ends at once";
  // The caller owns the array and has to delete its reference.
  auto ids = [&](DWORD id) {
    const jint one[] = {static_cast<jint>(id)};
    return vm.newIntArray(one);
  };
  // Ends a child through terminateProcesses0 and waits for its end; the child's own handles
  // are the test's and go with it.
  auto terminated = [&](const std::wstring& args, jboolean force, const char* what) {
    auto child = Child::start(args);
    if (!child) return std::string(what) + ": child not started";
    jintArray list = ids(child->id());
    const jint status = vm.call(n.terminateProcesses0, c, list, force, 30000);
    vm.deleteLocal(list);
    DWORD code = 1;
    // The native's word is not enough: the child must really have ended. A forced end must also
    // leave exit code 0, while for a polite one the code is not looked at. A status other than 1
    // is reported first, with its number.
    const bool gone = child->exited() && GetExitCodeProcess(child->handle(), &code);
    if (status != 1) return std::string(what) + " gave " + std::to_string(status);
    return check(gone && (force == JNI_FALSE || code == 0), what);
  };
  const std::vector<Step> cycle = {
      [&](unsigned) {
        const jint status = vm.call(n.launch0, c, nullptr, line);
        const bool ran = status == 0 && launched.wait();
        // Reset even when the launch failed, so that a signal from this round cannot pass for the
        // start of the next child.
        ResetEvent(launched.handle());
        return check(ran, "launch0 did not start the child");
      },
      [&](unsigned) {
        return check(vm.call(pipes.isProcessAlive0, backend, static_cast<jint>(running->id())),
                     "isProcessAlive0 of a running child is false");
      },
      [&](unsigned) {
        return check(!vm.call(pipes.isProcessAlive0, backend, static_cast<jint>(ended->id())),
                     "isProcessAlive0 of an ended child is true");
      },
      [&](unsigned) { return terminated(L"linger", JNI_TRUE, "forced terminateProcesses0"); },
      [&](unsigned) {
        return terminated(L"window=visible:soak close=exit", JNI_FALSE,
                          "polite terminateProcesses0");
      },
  };
  // By default 300 calls after a warm-up of 150, which makes 90 cycles of five steps. Three steps
  // in each cycle start a child, so about 270 processes come and go.
  soak("children", cycle, 10);
}

// Service control: a test service installed, configured, started, stopped and removed again.
TEST_F(Soak, ServiceControl) {
  ServiceNatives n;
  jclass c = cls("Win32Services");
  const std::wstring program =
      L"\"" + programDirectory() + L"\\fixtures\\test_service\\test_service.exe\"";
  // The command line needs the quotes, the file check must not have them: substr drops the first
  // and the last character.
  ASSERT_NE(GetFileAttributesW(program.substr(1, program.size() - 2).c_str()),
            INVALID_FILE_ATTRIBUTES)
      << "test_service.exe not built";
  // Services the test made, removed with raw calls whatever the natives did.
  struct Removed {
    std::vector<std::wstring> names;
    // Runs however the test ends, also when an ASSERT returns early. The stop goes before the
    // deletion because a service marked for deletion stays in place while it is running. A name
    // that cannot be opened is skipped, which is the normal case once the natives have removed it.
    ~Removed() {
      SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
      for (const auto& name : names) {
        SC_HANDLE service =
            manager ? OpenServiceW(manager, name.c_str(), SERVICE_ALL_ACCESS) : nullptr;
        if (!service) continue;
        SERVICE_STATUS status{};
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        DeleteService(service);
        CloseServiceHandle(service);
      }
      if (manager) CloseServiceHandle(manager);
    }
  } removed;
  const std::wstring name = uniqueName(L"velonar_soak_svc");
  const std::wstring base = L"Global\\" + name;
  // Set before anything is installed, so that an installation that fails halfway is cleared up as
  // well.
  removed.names = {name, name + L"_other"};
  // The name is global because services run in a session apart from the test's. The event resets
  // itself when a wait succeeds, so each start in the loop has to signal it anew.
  HANDLE runningEvent = CreateEventW(nullptr, FALSE, FALSE, (base + L"_running").c_str());
  ASSERT_NE(runningEvent, nullptr);
  jstring service = keep(name), other = keep(name + L"_other"),
          display = keep(L"velonar soak " + name),
          otherDisplay = keep(L"velonar soak " + name + L" other"),
          commandLine = keep(program + L" quick " + base), description = keep(L"soaked"),
          none = keep(L"");
  ASSERT_EQ(vm.call(n.installService0, c, service, display, commandLine), 0);
  const jint stopped = -static_cast<jint>(SERVICE_STOPPED);
  const std::vector<Step> cycle = {
      [&](unsigned) {
        return check(vm.call(n.changeServiceConfig0, c, service, display, commandLine, -1, -1, none,
                             nullptr, nullptr, description) == 0,
                     "changeServiceConfig0 failed");
      },
      [&](unsigned) {
        return check(vm.call(n.setRestartServiceConfig0, c, service, JNI_TRUE, 1000) == 0,
                     "setRestartServiceConfig0 (restart) failed");
      },
      [&](unsigned) {
        return check(vm.call(n.setRestartServiceConfig0, c, service, JNI_FALSE, 0) == 0,
                     "setRestartServiceConfig0 (none) failed");
      },
      [&](unsigned) {
        // A result of 0 says only that the start was accepted; the event shows that the service's
        // own code ran. The wait allows 30 seconds.
        const bool started = vm.call(n.startService0, c, service) == 0 &&
                             WaitForSingleObject(runningEvent, 30000) == WAIT_OBJECT_0;
        return check(started, "startService0 did not start the service");
      },
      [&](unsigned) {
        return check(vm.call(n.stopService0, c, service) == 0, "stopService0 failed");
      },
      [&](unsigned) {
        // Asked right after stopService0, so that native must not return while the service is
        // still stopping.
        return check(vm.call(n.queryStatus0, c, service) == stopped,
                     "not stopped after stopService0");
      },
      [&](unsigned) {
        // The second service is installed and removed within the cycle and never started. Windows
        // keeps a deleted service until the last handle to it is closed, so a handle leaked by a
        // native would make the 1060 check below or the next installation fail.
        return check(vm.call(n.installService0, c, other, otherDisplay, commandLine) == 0,
                     "installService0 failed");
      },
      [&](unsigned) {
        return check(vm.call(n.uninstallService0, c, other) == 0, "uninstallService0 failed");
      },
      [&](unsigned) {
        return check(vm.call(n.stopService0, c, other) == ERROR_SERVICE_DOES_NOT_EXIST,
                     "stopService0 of a removed service is not 1060");
      },
  };
  soak("service control", cycle, 10);
  // The removal is itself a check here; the destructor of removed is there for the runs that do
  // not get this far.
  EXPECT_EQ(vm.call(n.uninstallService0, c, service), 0);
  CloseHandle(runningEvent);
}

}  // namespace
