// getCurrentProcessId0 and isProcessAlive0, against this process and children of it.
#include "ipc/ipc_testing.h"

namespace velonar::testing {
namespace {

class PipeProcess : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    backend_ = cls("Win32CommunicationBackend");
  }
  bool alive(DWORD id) { return vm.call(n.isProcessAlive, backend_, static_cast<jint>(id)); }

  Backend n;
  jclass backend_ = nullptr;
};

TEST_F(PipeProcess, OwnIdIsTheCallersAndAlive) {
  EXPECT_EQ(static_cast<DWORD>(vm.call(n.currentProcessId, backend_)), GetCurrentProcessId());
  EXPECT_TRUE(alive(GetCurrentProcessId()));
}

TEST_F(PipeProcess, RunningChildIsAliveUntilItEnds) {
  ReadyEvent release;
  Peer child(L"hold " + release.name());
  ASSERT_TRUE(child.started());
  EXPECT_TRUE(alive(child.id()));
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, release.name().c_str());
  ASSERT_NE(event, nullptr);
  SetEvent(event);
  CloseHandle(event);
  EXPECT_EQ(child.finish(), 0u);
  // Ended but still referenced by our handle, so the id is not reused.
  EXPECT_FALSE(alive(child.id()));
}

// A process that ended is not alive, whatever its exit code: one that ended with 259
// (STILL_ACTIVE) is no exception, though its exit code reads like a running process's.
TEST_F(PipeProcess, EndedChildIsNotAliveWhateverItsExitCode) {
  for (DWORD code : {0u, 1u, 258u, 259u}) {
    Peer child(L"exit " + std::to_wstring(code));
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.finish(), code);
    EXPECT_FALSE(alive(child.id())) << code;
  }
}

TEST_F(PipeProcess, UnusedIdIsNotAlive) {
  // Ids are multiples of four and far smaller than this one.
  EXPECT_FALSE(alive(0x7FFFFFF8));
  EXPECT_FALSE(alive(0));  // the idle process is never opened
}

}  // namespace
}  // namespace velonar::testing
