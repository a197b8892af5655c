// Concurrency: 16 threads at once on the same natives, each with its own JNIEnv, every result
// checked against what Windows itself answers. The very first version comparison of a
// process is raced in fresh child processes (tests/fixtures/version_race).
//
// VELONAR_CONCURRENCY_ROUNDS sets the calls each thread makes per family (default 100).
#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reliability/natives.h"
#include "reliability/reliability.h"

namespace {

using namespace velonar::testing;

constexpr int kThreads = 16;
constexpr jint kApplicationData = 7;  // getSpecialFolder0's code for CSIDL_APPDATA

unsigned rounds() {
  return countFromEnvironment("VELONAR_CONCURRENCY_ROUNDS", 100);
}

std::string narrow(const std::wstring& w) {
  return std::string(w.begin(), w.end());
}

class Concurrency : public NativeTest {
 protected:
  // Runs body(thread) on `threads` threads released together; body returns its problems.
  // gtest's assertions are not used off the main thread: problems are gathered and reported
  // here.
  void together(int threads, const std::function<std::vector<std::string>(int)>& body) {
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(start, nullptr);
    std::mutex lock;
    std::vector<std::string> problems;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        WaitForSingleObject(start, INFINITE);
        std::vector<std::string> mine = body(t);
        std::lock_guard<std::mutex> hold(lock);
        for (auto& p : mine) problems.push_back("thread " + std::to_string(t) + ": " + p);
      });
    SetEvent(start);
    for (auto& th : pool) th.join();
    CloseHandle(start);
    EXPECT_THAT(problems, ::testing::IsEmpty());
    EXPECT_THAT(vm.violations(), ::testing::IsEmpty());
    // None but the four bootstrap classes the library keeps per virtual machine, however the
    // threads raced for them.
    EXPECT_LE(vm.globalRefs(), 4u);
  }

  // Text result check that drops the reference (on the calling thread).
  bool sameText(jobject result, const std::wstring& expected) {
    const bool ok = !vm.isNull(result) && vm.wstringValue(result) == expected;
    if (result) vm.deleteLocal(result);
    return ok;
  }

  void figure(const char* family, int threads, unsigned callsPerThread) {
    recordFigure(
        std::string("concurrency ") + family,
        std::to_string(threads) + " threads x " + std::to_string(callsPerThread) + " calls",
        "all results right", !HasFailure());
  }
};

TEST_F(Concurrency, Registry) {
  RegistryNatives n;
  jclass c = cls("Registry");
  const std::wstring base = L"Software\\" + uniqueName(L"velonar-concurrency");
  // A value every thread reads while each writes its own key.
  HKEY shared = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, base.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &shared, nullptr),
            ERROR_SUCCESS);
  const wchar_t kShared[] = L"read by everyone";
  RegSetValueExW(shared, L"shared", 0, REG_SZ, reinterpret_cast<const BYTE*>(kShared),
                 sizeof kShared);
  RegCloseKey(shared);
  const unsigned r = rounds();
  together(kThreads, [&](int t) {
    std::vector<std::string> problems;
    const std::wstring own = base + L"\\t" + std::to_wstring(t);
    jstring basePath = vm.newString(base), path = vm.newString(own);
    jstring sharedName = vm.newString(std::wstring(L"shared")),
            name = vm.newString(std::wstring(L"v"));
    if (!vm.call(n.createKey0, c, 2, path, 0)) problems.push_back("createKey0 false");
    for (unsigned i = 0; i < r && problems.size() < 5; ++i) {
      const std::wstring value = L"thread " + std::to_wstring(t) + L" round " + std::to_wstring(i);
      jstring data = vm.newString(value);
      if (!vm.call(n.setValue0, c, 2, path, name, data, 1, 0))
        problems.push_back("setValue0 false");
      if (!sameText(vm.call(n.getValue0, c, 2, path, name, 0), value))
        problems.push_back("getValue0 is not " + narrow(value));
      if (!sameText(vm.call(n.getValue0, c, 2, basePath, sharedName, 0), kShared))
        problems.push_back("shared value wrong");
      jobjectArray values = vm.call(n.enumValues0, c, 2, path, 0);
      if (vm.isNull(values) || vm.stringArrayValue(values) != std::vector<std::wstring>{L"v"})
        problems.push_back("enumValues0 is not {v}");
      if (values) vm.deleteLocal(values);
      vm.deleteLocal(data);
    }
    vm.call(n.deleteKey0, c, 2, path, JNI_FALSE, 0);
    if (vm.call(n.keyExists0, c, 2, path, 0)) problems.push_back("key left after deleteKey0");
    return problems;
  });
  figure("registry", kThreads, rounds() * 4);
  RegDeleteTreeW(HKEY_CURRENT_USER, base.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, base.c_str());
}

TEST_F(Concurrency, SeparatePipes) {
  PipeNatives n;
  jclass c = cls("Win32CommunicationBackend");
  std::vector<std::wstring> paths;
  std::vector<jlong> listeners;
  std::vector<HANDLE> lastWritten;
  for (int t = 0; t < kThreads; ++t) {
    lastWritten.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    paths.push_back(L"\\\\.\\pipe\\" + uniqueName(L"velonar-concurrency"));
    jstring name = vm.newString(paths.back());
    listeners.push_back(vm.call(n.createListener0, c, name));
    ASSERT_NE(listeners.back(), -1);
  }
  auto block = [](int t, unsigned i, bool answer) {
    std::vector<jbyte> bytes(static_cast<size_t>((t * 977 + i * 131) % 70000));
    for (size_t k = 0; k < bytes.size(); ++k)
      bytes[k] = static_cast<jbyte>(k * 31 + t + i + answer);
    return bytes;
  };
  const unsigned r = rounds();
  // Threads 0..15 serve the pipes, 16..31 are their clients: 16 pipes busy at once.
  together(2 * kThreads, [&](int thread) {
    std::vector<std::string> problems;
    const int t = thread % kThreads;
    const bool server = thread < kThreads;
    // The server writes last. A write's flush fails when the peer has already gone, even
    // after reading everything: the client keeps its end open until the server is done.
    struct DoneOnExit {
      HANDLE event;
      ~DoneOnExit() {
        if (event) SetEvent(event);
      }
    } done{server ? lastWritten[t] : nullptr};
    jlong handle = listeners[t];
    if (server) {
      if (!vm.call(n.connectNamedPipe0, c, handle))
        return std::vector<std::string>{"connectNamedPipe0 false"};
    } else {
      jstring name = vm.newString(paths[t]);
      handle = vm.call(n.connectClient0, c, name);
      vm.deleteLocal(name);
      if (handle == 0) return std::vector<std::string>{"connectClient0 failed"};
    }
    for (unsigned i = 0; i < r && problems.empty(); ++i) {
      // The client asks, the server answers: each side writes only after reading.
      for (bool answer : {false, true}) {
        const bool writes = server == answer;
        if (writes) {
          jbyteArray out = vm.newByteArray(block(t, i, answer));
          if (!vm.call(n.writeDataBlock0, c, handle, out))
            problems.push_back("writeDataBlock0 false");
          vm.deleteLocal(out);
        } else {
          jbyteArray in = vm.call(n.readDataBlock0, c, handle);
          if (vm.isNull(in) || vm.byteArrayValue(in) != block(t, i, answer))
            problems.push_back("block " + std::to_string(i) + " arrived wrong");
          if (in) vm.deleteLocal(in);
        }
        if (!problems.empty()) break;
      }
    }
    if (server)
      vm.call(n.disconnectNamedPipe0, c, handle);
    else
      WaitForSingleObject(lastWritten[t], INFINITE);
    vm.call(n.closeHandle0, c, handle);
    return problems;
  });
  for (HANDLE e : lastWritten) CloseHandle(e);
  figure("pipes", 2 * kThreads, rounds() * 2);
}

TEST_F(Concurrency, VersionComparison) {
  VersionNatives n;
  jclass c = cls("FileVersion");
  ASSERT_NE(GetFileAttributesW(olderModule().c_str()), INVALID_FILE_ATTRIBUTES)
      << "version fixtures missing";
  const unsigned r = rounds();
  together(kThreads, [&](int) {
    std::vector<std::string> problems;
    jstring older = vm.newString(olderModule()), newer = vm.newString(newerModule());
    for (unsigned i = 0; i < r && problems.empty(); ++i) {
      if (vm.call(n.compare0, c, older, newer) != 2)
        problems.push_back("older against newer is not 2");
      if (vm.call(n.compare0, c, newer, older) != 1)
        problems.push_back("newer against older is not 1");
      if (vm.call(n.compare0, c, newer, newer) != 0)
        problems.push_back("a file against itself is not 0");
    }
    return problems;
  });
  figure("versions", kThreads, rounds() * 3);
}

// The lookup of the version functions happens on the first call of a process; a child whose
// 16 threads make that first call together shows whether any of them uses it half done.
TEST(ConcurrencyFirstCall, VersionComparisonInFreshProcesses) {
  ASSERT_NE(GetFileAttributesW(olderModule().c_str()), INVALID_FILE_ATTRIBUTES)
      << "version fixtures missing";
  const int children = static_cast<int>(countFromEnvironment("VELONAR_FIRST_CALL_PROCESSES", 6));
  for (int i = 0; i < children; ++i) {
    SCOPED_TRACE("child " + std::to_string(i));
    const ProcessResult child =
        runProcess(L"\"" + besideTests(L"version_race.exe") + L"\" " + std::to_wstring(kThreads) +
                   L" \"" + olderModule() + L"\" \"" + newerModule() + L"\" 2");
    EXPECT_EQ(child.exitCode, 0u) << child.output;
  }
  recordFigure("concurrency first version call",
               std::to_string(children) + " processes x " + std::to_string(kThreads) + " threads",
               "all results right", !::testing::Test::HasFailure());
}

TEST_F(Concurrency, Folders) {
  FolderNatives n;
  jclass c = cls("FolderInfo");
  FolderAnswers answers;
  ASSERT_TRUE(answers.read());
  const auto& [windows, system, appData, shortSystem, driveType] = answers;
  const unsigned r = rounds();
  together(kThreads, [&](int) {
    std::vector<std::string> problems;
    jstring drive = vm.newString(std::wstring(L"C:\\")),
            systemName = vm.newString(std::wstring(system));
    for (unsigned i = 0; i < r && problems.empty(); ++i) {
      if (!sameText(vm.call(n.getSpecialFolder0, c, kApplicationData, JNI_FALSE), appData))
        problems.push_back("getSpecialFolder0 wrong");
      if (!sameText(vm.call(n.getWindowsDirectory0, c), windows))
        problems.push_back("getWindowsDirectory0 wrong");
      if (!sameText(vm.call(n.getSystemDirectory0, c), system))
        problems.push_back("getSystemDirectory0 wrong");
      if (!sameText(vm.call(n.getShortPathName0, c, systemName), shortSystem))
        problems.push_back("getShortPathName0 wrong");
      if (vm.call(n.getDriveType0, c, drive) != driveType)
        problems.push_back("getDriveType0 wrong");
    }
    return problems;
  });
  figure("folders", kThreads, rounds() * 5);
}

TEST_F(Concurrency, ServiceQueries) {
  ServiceNatives n;
  jclass c = cls("Win32Services");
  const std::wstring existing = someExistingService();
  if (existing.empty()) GTEST_SKIP() << "the service manager lists no service to query";
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = OpenServiceW(manager, existing.c_str(), SERVICE_QUERY_CONFIG);
  ASSERT_NE(service, nullptr);
  std::vector<BYTE> buffer(8192);
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                                  8192, &needed));
  const auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  const jint startType = -static_cast<jint>(config->dwStartType);
  const std::wstring binary = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  // Wine's service manager client, used by many threads at once, now and then fails a call
  // with ERROR_INVALID_HANDLE (6) whoever makes it: raw calls below show it too. Under Wine
  // that one code is counted apart (and must stay rare); any other wrong answer fails.
  const bool wine = isWine();
  std::atomic<unsigned> rawCalls{0}, rawFaults{0}, calls{0}, wineFaults{0};
  const unsigned r = rounds();
  together(kThreads, [&](int) {
    for (unsigned i = 0; i < r / 4; ++i) {
      SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
      SC_HANDLE s = m ? OpenServiceW(m, existing.c_str(), SERVICE_QUERY_STATUS) : nullptr;
      SERVICE_STATUS st{};
      ++rawCalls;
      if (!s || !QueryServiceStatus(s, &st)) ++rawFaults;
      if (s) CloseServiceHandle(s);
      if (m) CloseServiceHandle(m);
    }
    return std::vector<std::string>{};
  });
  together(kThreads, [&](int t) {
    std::vector<std::string> problems;
    jstring name = vm.newString(existing);
    jstring missing = vm.newString(uniqueName(L"velonar-missing-" + std::to_wstring(t)));
    auto code = [&](jint got, jint expected, const char* what) {
      ++calls;
      if (got == expected) return;
      if (wine && got == ERROR_INVALID_HANDLE)
        ++wineFaults;
      else
        problems.push_back(std::string(what) + " gave " + std::to_string(got));
    };
    for (unsigned i = 0; i < r && problems.empty(); ++i) {
      // A state is negative; the service may be starting or stopping meanwhile.
      const jint state = vm.call(n.queryStatus0, c, name);
      code(state <= -SERVICE_STOPPED && state >= -SERVICE_PAUSED ? 0 : state, 0, "queryStatus0");
      code(vm.call(n.getStartType0, c, name), startType, "getStartType0");
      jstring text = vm.call(n.getServiceBinary0, c, name);
      const std::wstring got = vm.isNull(text) ? L"<null>" : vm.wstringValue(text);
      if (text) vm.deleteLocal(text);
      code(got == binary ? 0 : got == L" 6" ? ERROR_INVALID_HANDLE : -1, 0, "getServiceBinary0");
      code(vm.call(n.queryStatus0, c, missing), ERROR_SERVICE_DOES_NOT_EXIST,
           "queryStatus0 of a missing service");
    }
    return problems;
  });
  if (wineFaults || rawFaults)
    std::printf(
        "[ note     ] Wine's service manager failed %u of %u raw calls and %u of %u native calls "
        "with error 6\n",
        rawFaults.load(), rawCalls.load(), wineFaults.load(), calls.load());
  EXPECT_LT(wineFaults * 10, calls.load()) << "error 6 is not rare: more than Wine's own fault";
  recordFigure("concurrency service queries",
               std::to_string(kThreads) + " threads x " + std::to_string(r * 4) + " calls",
               "all results right", !HasFailure());
  if (wineFaults)
    recordFigure("  of which Wine's error 6",
                 std::to_string(wineFaults.load()) + " of " + std::to_string(calls.load()),
                 "rare (<10%)", wineFaults * 10 < calls.load());
}

}  // namespace
