// NativeCalls' processes: a program started as launch0 starts it and kept, its id, waits with
// and without a time limit, its exit code, and what each refuses, with the code recorded.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "common/owners.h"
#include "system/misc_fixture.h"

namespace velonar::testing {
namespace {

class FollowedProcesses : public MiscTest {
 protected:
  void SetUp() override {
    MiscTest::SetUp();
    calls = cls("NativeCalls");
    ASSERT_NE(calls, nullptr);
  }

  jlong start(const std::wstring& application, const std::wstring& commandLine) {
    return vm.call(startProcess, calls, vm.newString(application), vm.newString(commandLine));
  }
  jlong startChild(const std::wstring& arguments) {
    const std::wstring image = childImage();
    return start(image, L"\"" + image + L"\" " + arguments);
  }
  // The code recorded for the native, read (and so forgotten).
  jint recorded(const char* native) {
    return vm.call(failureOf, calls, vm.newStringUtf8(std::string("NativeCalls.") + native));
  }

  jclass calls = nullptr;
  velonar::native::NativeCalls::failureOf0 failureOf =
      JNIHOST_NATIVE(library(), NativeCalls, failureOf0);
  velonar::native::NativeCalls::startProcess0 startProcess =
      JNIHOST_NATIVE(library(), NativeCalls, startProcess0);
  velonar::native::NativeCalls::processId0 processId =
      JNIHOST_NATIVE(library(), NativeCalls, processId0);
  velonar::native::NativeCalls::waitForProcess0 waitForProcess =
      JNIHOST_NATIVE(library(), NativeCalls, waitForProcess0);
  velonar::native::NativeCalls::exitCode0 exitCode =
      JNIHOST_NATIVE(library(), NativeCalls, exitCode0);
  velonar::native::NativeCalls::closeProcess0 closeProcess =
      JNIHOST_NATIVE(library(), NativeCalls, closeProcess0);
};

// Each ends with the code it is told; the code is read as it is, STILL_ACTIVE and -1 among
// them, with nothing recorded for an answer that looks like a failure.
TEST_F(FollowedProcesses, AStartedProcessIsWaitedForWithItsExitCode) {
  ASSERT_NE(startProcess, nullptr) << "no NativeCalls.startProcess0";
  for (DWORD code : {0u, 7u, 259u, 0xFFFFFFFFu, 0xC0000005u}) {
    SCOPED_TRACE(code);
    const jlong process = startChild(L"exit=" + std::to_wstring(code));
    ASSERT_NE(process, 0) << recorded("startProcess0");
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(process));
    EXPECT_EQ(vm.call(processId, calls, process), static_cast<jint>(GetProcessId(handle)));
    EXPECT_EQ(vm.call(waitForProcess, calls, process, 30000), 0);
    EXPECT_EQ(vm.call(exitCode, calls, process), static_cast<jint>(code));
    EXPECT_EQ(recorded("exitCode0"), 0) << "an exit code is an answer";
    vm.call(closeProcess, calls, process);
    EXPECT_EQ(recorded("closeProcess0"), 0);
  }
}

TEST_F(FollowedProcesses, AWaitRunsOutWhileTheProcessRuns) {
  ASSERT_NE(startProcess, nullptr) << "no NativeCalls.startProcess0";
  NamedEvent release;
  const jlong process = startChild(L"until=" + release.name() + L" exit=3");
  ASSERT_NE(process, 0) << recorded("startProcess0");
  const jint id = vm.call(processId, calls, process);
  auto alive = JNIHOST_NATIVE(library(), Win32CommunicationBackend, isProcessAlive0);
  for (jint limit : {0, 200}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(vm.call(waitForProcess, calls, process, limit), static_cast<jint>(WAIT_TIMEOUT));
    EXPECT_EQ(recorded("waitForProcess0"), 0) << "a wait that runs out is no failure";
  }
  EXPECT_EQ(vm.call(exitCode, calls, process), static_cast<jint>(STILL_ACTIVE));
  EXPECT_TRUE(vm.call(alive, cls("Win32CommunicationBackend"), id));
  SetEvent(release.handle());
  EXPECT_EQ(vm.call(waitForProcess, calls, process, -1), 0);
  EXPECT_EQ(vm.call(exitCode, calls, process), 3);
  EXPECT_FALSE(vm.call(alive, cls("Win32CommunicationBackend"), id));
  vm.call(closeProcess, calls, process);
}

// What names no process is refused with its code, and so is a time limit below -1: 0 and -1
// (the caller's own pseudo handle) at once with 87, a handle of another object, or one closed,
// with Windows' 6.
TEST_F(FollowedProcesses, WhatNamesNoProcessIsRefusedWithItsCode) {
  ASSERT_NE(startProcess, nullptr) << "no NativeCalls.startProcess0";
  const velonar::Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  const jlong closed = startChild(L"");
  ASSERT_NE(closed, 0);
  vm.call(waitForProcess, calls, closed, 30000);
  vm.call(closeProcess, calls, closed);
  struct Case {
    int line;
    jlong handle;
    jint timeout;
    DWORD code;
  };
  const jlong eventHandle = static_cast<jlong>(reinterpret_cast<intptr_t>(event.get()));
  const Case cases[] = {
      {__LINE__, 0, 0, ERROR_INVALID_PARAMETER},
      {__LINE__, -1, 0, ERROR_INVALID_PARAMETER},
      {__LINE__, eventHandle, 0, ERROR_INVALID_HANDLE},
      {__LINE__, closed, 0, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(vm.call(processId, calls, c.handle), 0);
    EXPECT_EQ(recorded("processId0"), static_cast<jint>(c.code));
    EXPECT_EQ(vm.call(waitForProcess, calls, c.handle, c.timeout), -1);
    EXPECT_EQ(recorded("waitForProcess0"), static_cast<jint>(c.code));
    EXPECT_EQ(vm.call(exitCode, calls, c.handle), -1);
    EXPECT_EQ(recorded("exitCode0"), static_cast<jint>(c.code));
  }
  for (jlong none : {jlong{0}, jlong{-1}}) {
    vm.call(closeProcess, calls, none);
    EXPECT_EQ(recorded("closeProcess0"), ERROR_INVALID_PARAMETER);
  }
  EXPECT_TRUE(WaitForSingleObject(event.get(), 0) == WAIT_TIMEOUT) << "the event is left as it was";

  const jlong running = startChild(L"");
  ASSERT_NE(running, 0);
  EXPECT_EQ(vm.call(waitForProcess, calls, running, -2), -1);
  EXPECT_EQ(recorded("waitForProcess0"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(vm.call(waitForProcess, calls, running, 30000), 0);
  vm.call(closeProcess, calls, running);
}

// startProcess0 names its program as launch0 does and refuses what launch0 refuses, the code
// launch0 returns recorded for it.
TEST_F(FollowedProcesses, StartRefusesWhatLaunchRefuses) {
  ASSERT_NE(startProcess, nullptr) << "no NativeCalls.startProcess0";
  const std::wstring missing = L"C:\\" + uniqueName(L"velonar-missing") + L".exe";
  struct Case {
    int line;
    const wchar_t* application;
    std::wstring commandLine;
    bool lineIsNull;
    jint code;
  };
  const Case cases[] = {
      {__LINE__, nullptr, missing, false, ERROR_FILE_NOT_FOUND},
      {__LINE__, missing.c_str(), L"x", false, ERROR_FILE_NOT_FOUND},
      {__LINE__, nullptr, L"", true, ERROR_INVALID_PARAMETER},
      {__LINE__, L"tools\\setup.exe", L"setup", false, 161},
      {__LINE__, nullptr, std::wstring(L"C:\\x.exe\0 /y", 12), false, ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    jstring application = c.application ? vm.newString(std::wstring(c.application)) : nullptr;
    jstring line = c.lineIsNull ? nullptr : vm.newString(c.commandLine);
    EXPECT_EQ(vm.call(launch, misc, application, line), c.code);
    EXPECT_EQ(vm.call(startProcess, calls, application, line), 0);
    EXPECT_EQ(recorded("startProcess0"), c.code);
  }
}

}  // namespace
}  // namespace velonar::testing
