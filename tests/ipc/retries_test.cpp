// The retry loops of connectNamedPipe0 and connectClient0 take minutes of real waits. Here
// velonar.dll's imports of Sleep, ConnectNamedPipe, WaitNamedPipeW and CreateFileW are
// pointed at recorders in this program for the length of a test, so each loop runs to its
// end at once and every call it made, with its arguments, can be checked.
#include <cstring>
#include <string>
#include <vector>

#include "common/import_hook.h"
#include "ipc/ipc_testing.h"

namespace velonar::testing {
namespace {

struct OpenCall {
  std::wstring name;
  DWORD access, share;
  bool securityAttributes;
  DWORD disposition, flags;
  bool templateFile;
};

// What the recorders saw and how they answer; reset by each test.
struct Script {
  std::vector<DWORD> sleeps;
  std::vector<DWORD> waits;
  std::vector<OpenCall> opens;
  int connects = 0;
  int failuresFirst = 0;  // calls that fail before the outcome below
  DWORD failureError = 0;
  bool connectedAtLast = true;  // false: ConnectNamedPipe fails for good
  DWORD lastCode = 0;           // the outcome's code: 0 (success) or ERROR_PIPE_CONNECTED
  decltype(&WaitNamedPipeW) realWait = nullptr;
  decltype(&CreateFileW) realOpen = nullptr;
};
Script script;

VOID WINAPI recordSleep(DWORD ms) {
  script.sleeps.push_back(ms);
}

BOOL WINAPI recordConnect(HANDLE, LPOVERLAPPED) {
  ++script.connects;
  if (script.connects <= script.failuresFirst || !script.connectedAtLast) {
    SetLastError(script.failureError);
    return FALSE;
  }
  if (script.lastCode == 0) return TRUE;
  SetLastError(script.lastCode);
  return FALSE;
}

BOOL WINAPI recordWait(LPCWSTR name, DWORD timeout) {
  script.waits.push_back(timeout);
  return script.realWait(name, timeout);
}

HANDLE WINAPI recordOpen(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                         DWORD disposition, DWORD flags, HANDLE templateFile) {
  script.opens.push_back(
      {name, access, share, sa != nullptr, disposition, flags, templateFile != nullptr});
  if (static_cast<int>(script.opens.size()) <= script.failuresFirst) {
    SetLastError(script.failureError);
    return INVALID_HANDLE_VALUE;
  }
  return script.realOpen(name, access, share, sa, disposition, flags, templateFile);
}

class PipeRetry : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    backend_ = cls("Win32CommunicationBackend");
    script = Script{};
    HMODULE dll = library().module();
    sleep_ = std::make_unique<ImportHook>(dll, "kernel32.dll", "Sleep",
                                          reinterpret_cast<void*>(&recordSleep));
    connect_ = std::make_unique<ImportHook>(dll, "kernel32.dll", "ConnectNamedPipe",
                                            reinterpret_cast<void*>(&recordConnect));
    wait_ = std::make_unique<ImportHook>(dll, "kernel32.dll", "WaitNamedPipeW",
                                         reinterpret_cast<void*>(&recordWait));
    open_ = std::make_unique<ImportHook>(dll, "kernel32.dll", "CreateFileW",
                                         reinterpret_cast<void*>(&recordOpen));
    ASSERT_TRUE(sleep_->installed() && connect_->installed() && wait_->installed() &&
                open_->installed())
        << "velonar.dll no longer imports these from kernel32";
    script.realWait = wait_->original<decltype(&WaitNamedPipeW)>();
    script.realOpen = open_->original<decltype(&CreateFileW)>();
  }
  void TearDown() override {
    open_.reset();
    wait_.reset();
    connect_.reset();
    sleep_.reset();
    NativeTest::TearDown();
  }

  Backend n;
  jclass backend_ = nullptr;
  std::unique_ptr<ImportHook> sleep_, connect_, wait_, open_;
};

// Any long that is not -1 reaches the (recorded) ConnectNamedPipe.
constexpr jlong kSomeListener = 0x1234;

struct ConnectCase {
  int line;
  int failuresFirst;
  bool connectedAtLast;
  DWORD lastCode;
  bool result;
  int connects;  // ConnectNamedPipe calls made
};

TEST_F(PipeRetry, ConnectNamedPipeRetriesEvery500MsUpTo600Times) {
  const ConnectCase cases[] = {
      {__LINE__, 0, true, 0, true, 1},
      {__LINE__, 0, true, ERROR_PIPE_CONNECTED, true, 1},
      {__LINE__, 2, true, 0, true, 3},
      {__LINE__, 3, true, ERROR_PIPE_CONNECTED, true, 4},
      {__LINE__, 599, true, 0, true, 600},
      {__LINE__, 600, true, 0, true, 601},  // the last try still counts
      {__LINE__, 0, false, 0, false, 601},
  };
  for (const ConnectCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    script.sleeps.clear();
    script.connects = 0;
    script.failuresFirst = c.failuresFirst;
    script.failureError = ERROR_NO_DATA;
    script.connectedAtLast = c.connectedAtLast;
    script.lastCode = c.lastCode;
    jnihost::StdoutCapture out;
    EXPECT_EQ(vm.call(n.connectNamedPipe, backend_, kSomeListener), c.result);
    const std::string printed = out.finish();
    EXPECT_EQ(script.connects, c.connects);
    EXPECT_EQ(script.sleeps, std::vector<DWORD>(c.connects - 1, 500));
    EXPECT_EQ(printed, c.result ? "" : "could not connect named pipe 232\n");
  }
}

// No listener at all: one wait of five minutes, then 200 retries of a 500 ms pause, a wait of
// one second and an open; then the diagnostic line and 0. Every open asks for identification
// only.
TEST_F(PipeRetry, ClientGivesUpAfter200RetriesWithZero) {
  const std::wstring path = uniquePipePath();
  jnihost::StdoutCapture out;
  EXPECT_EQ(vm.call(n.connectClient, backend_, vm.newString(std::wstring_view(path))), 0);
  const std::string printed = out.finish();

  std::vector<DWORD> waits(201, 1000);
  waits[0] = 300000;
  EXPECT_EQ(script.waits, waits);
  EXPECT_EQ(script.sleeps, std::vector<DWORD>(200, 500));
  ASSERT_EQ(script.opens.size(), 201u);
  for (const OpenCall& c : script.opens) {
    EXPECT_EQ(c.name, path);
    EXPECT_EQ(c.access, GENERIC_READ | GENERIC_WRITE);
    EXPECT_EQ(c.share, 0u);
    EXPECT_FALSE(c.securityAttributes);
    EXPECT_EQ(c.disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(c.flags, static_cast<DWORD>(SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION));
    EXPECT_FALSE(c.templateFile);
  }
  std::string narrowPath(path.begin(), path.end());
  EXPECT_EQ(printed, "could not open file " + std::to_string(ERROR_FILE_NOT_FOUND) + " " +
                         narrowPath + "\n");
}

// Two opens fail with the pipe busy; the third finds the listener of this test.
TEST_F(PipeRetry, ClientRetriesUntilThePipeOpens) {
  const std::wstring path = uniquePipePath();
  jlong listener = vm.call(n.createListener, backend_, vm.newString(std::wstring_view(path)));
  ASSERT_NE(listener, -1);
  script.failuresFirst = 2;
  script.failureError = ERROR_PIPE_BUSY;
  jnihost::StdoutCapture out;
  jlong client = vm.call(n.connectClient, backend_, vm.newString(std::wstring_view(path)));
  EXPECT_EQ(out.finish(), "");
  EXPECT_NE(client, 0);
  EXPECT_NE(client, -1);
  EXPECT_EQ(script.opens.size(), 3u);
  EXPECT_EQ(script.sleeps, std::vector<DWORD>(2, 500));
  EXPECT_EQ(script.waits, (std::vector<DWORD>{300000, 1000, 1000}));
  vm.call(n.closeHandle, backend_, client);
  vm.call(n.closeHandle, backend_, listener);
}

}  // namespace
}  // namespace velonar::testing
