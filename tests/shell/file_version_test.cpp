// FileVersion.compare0 over fixture modules whose version resources the resource compiler
// wrote.
#include <string>
#include <thread>
#include <vector>

#include "shell/shell_testing.h"

namespace {

using shelltest::fixture;

class FileVersionTest : public velonar::testing::NativeTest {
 protected:
  jint compare(const std::wstring& first, const std::wstring& second) {
    return vm.call(JNIHOST_NATIVE(velonar::testing::library(), FileVersion, compare0),
                   cls("FileVersion"), vm.newString(first), vm.newString(second));
  }
  jint compareRaw(jstring first, jstring second) {
    return vm.call(JNIHOST_NATIVE(velonar::testing::library(), FileVersion, compare0),
                   cls("FileVersion"), first, second);
  }
};

struct OrderCase {
  int line;
  const wchar_t* first;
  const wchar_t* second;
  jint expected;
};

TEST_F(FileVersionTest, OrdersFileVersionsFieldByField) {
  const OrderCase cases[] = {
      {__LINE__, L"ver_1_2_3_4.dll", L"ver_1_2_3_4.dll", 0},   // a file with itself
      {__LINE__, L"ver_1_2_3_4.dll", L"ver_1_10_0_0.dll", 2},  // minor 2 is below 10
      {__LINE__, L"ver_1_10_0_0.dll", L"ver_1_2_3_4.dll", 1},
      {__LINE__, L"ver_2_0_0_0.dll", L"ver_1_99_99_99.dll", 1},
      {__LINE__, L"ver_1_99_99_99.dll", L"ver_2_0_0_0.dll", 2},
      {__LINE__, L"ver_1_2_3_4.dll", L"ver_1_2_3_5.dll", 2},  // revision only
      {__LINE__, L"ver_1_2_3_5.dll", L"ver_1_2_3_4.dll", 1},
      // Same file version, product versions 9.9.9.9 and 5.0.0.0.
      {__LINE__, L"ver_1_2_3_4.dll", L"ver_1_2_3_4_product_5.dll", 0},
      // Major 65535 sets the top bit: the members compare unsigned.
      {__LINE__, L"ver_65535_1_0_0.dll", L"ver_2_0_0_0.dll", 1},
      {__LINE__, L"ver_2_0_0_0.dll", L"ver_65535_1_0_0.dll", 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compare(fixture(c.first), fixture(c.second)), c.expected)
        << "case at line " << c.line;
}

TEST_F(FileVersionTest, AFileWithoutReadableVersionGivesThree) {
  shelltest::TempDir dir;
  ASSERT_TRUE(dir.created());
  const std::wstring text = dir / L"plain.txt";
  ASSERT_TRUE(shelltest::writeFile(text, "no version resource here\r\n"));
  const std::wstring missing = dir / L"missing.dll";
  const std::wstring versioned = fixture(L"ver_1_2_3_4.dll");
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {text, versioned},
      {versioned, text},
      {missing, versioned},
      {versioned, missing},
      {fixture(L"ver_none.dll"), versioned},  // a module without a version resource
      {versioned, fixture(L"ver_none.dll")},
      {text, text},
  };
  for (const auto& [first, second] : cases)
    EXPECT_EQ(compare(first, second), 3)
        << shelltest::narrow(first) << " vs " << shelltest::narrow(second);
}

TEST_F(FileVersionTest, AVersionResourceWithoutItsFixedRecordGivesThree) {
  // Its root block holds no fixed file-information record. Reading a full record from it
  // anyway would compare whatever bytes follow the block.
  const std::wstring noFixed = fixture(L"ver_nofixed.dll");
  ASSERT_TRUE(shelltest::exists(noFixed));
  EXPECT_EQ(compare(noFixed, noFixed), 3);
  EXPECT_EQ(compare(noFixed, fixture(L"ver_1_2_3_4.dll")), 3);
  EXPECT_EQ(compare(fixture(L"ver_1_2_3_4.dll"), noFixed), 3);
}

TEST_F(FileVersionTest, NullAndOverlongPathsGiveThree) {
  jstring versioned = vm.newString(fixture(L"ver_1_2_3_4.dll"));
  EXPECT_EQ(compareRaw(nullptr, versioned), 3);
  EXPECT_EQ(compareRaw(versioned, nullptr), 3);
  EXPECT_EQ(compareRaw(nullptr, nullptr), 3);
  // 32768 units and more do not fit the 32767-unit path buffer with its terminator.
  for (size_t length : {size_t{32768}, size_t{32769}, size_t{200000}}) {
    std::wstring overlong = L"\\\\?\\C:\\" + std::wstring(length - 7, L'a');
    ASSERT_EQ(overlong.size(), length);
    EXPECT_EQ(compareRaw(vm.newString(overlong), versioned), 3) << length;
    EXPECT_EQ(compareRaw(versioned, vm.newString(overlong)), 3) << length;
  }
}

TEST_F(FileVersionTest, PathsHoldingUPlus0000GiveThree) {
  // Cut at its U+0000, each path would name the versioned file itself.
  const std::wstring versioned = fixture(L"ver_1_2_3_4.dll");
  const std::wstring nul(L"\0.txt", 5);
  struct Case {
    int line;
    std::wstring first, second;
  };
  const Case cases[] = {
      {__LINE__, versioned + nul, versioned},
      {__LINE__, versioned, versioned + nul},
      {__LINE__, versioned + nul, versioned + nul},
      {__LINE__, versioned + L'\0', versioned},
  };
  ASSERT_EQ(compare(versioned, versioned), 0);
  for (const auto& c : cases) EXPECT_EQ(compare(c.first, c.second), 3) << "case at line " << c.line;
}

// A path whose copy finds no memory gives 3, with nothing pending. Each path reaches the
// fixture through ".\\" steps, long enough to be copied to the heap, and is read as it is.
TEST_F(FileVersionTest, APathWithoutMemoryForItsCopyGivesThree) {
  const std::wstring file = fixture(L"ver_1_2_3_4.dll");
  const std::wstring first = velonar::testing::throughSteps(file),
                     second = velonar::testing::throughSteps(file, 1);
  ASSERT_EQ(compare(first, second), 0);
  for (const std::wstring& refused : {first, second}) {
    const int before = vm.refusedCopies();
    vm.failNext(jnihost::Fault::StringCopy, 1, velonar::testing::utf8(refused));
    EXPECT_EQ(compare(first, second), 3);
    EXPECT_EQ(vm.refusedCopies(), before + 1);
    EXPECT_FALSE(vm.exceptionPending());
    vm.clearFaults();
  }
}

// A pipe server stands in for the second file: opening the path connects a client. A
// version reader that opened it would then block reading, so the server disconnects it.
class PipeWitness {
 public:
  PipeWitness() : name_(L"\\\\.\\pipe\\" + velonar::testing::uniqueName(L"velonar_version")) {
    connected_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pipe_ = CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    overlapped_.hEvent = connected_;
    if (pipe_ != INVALID_HANDLE_VALUE && !ConnectNamedPipe(pipe_, &overlapped_) &&
        GetLastError() == ERROR_PIPE_CONNECTED)
      SetEvent(connected_);
  }
  ~PipeWitness() {
    if (pipe_ != INVALID_HANDLE_VALUE) {
      CancelIo(pipe_);
      CloseHandle(pipe_);
    }
    CloseHandle(connected_);
  }
  bool listening() const { return pipe_ != INVALID_HANDLE_VALUE; }
  const std::wstring& name() const { return name_; }
  HANDLE connected() const { return connected_; }
  void disconnect() { DisconnectNamedPipe(pipe_); }

 private:
  std::wstring name_;
  HANDLE connected_ = nullptr;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  OVERLAPPED overlapped_{};
};

// Runs compare0(first, witness) on a thread of its own; true when the witness was opened.
bool opensTheWitness(jnihost::Vm& vm, jclass cls, const std::wstring& first, PipeWitness& witness,
                     jint& result) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread caller([&] {
    result = vm.call(JNIHOST_NATIVE(velonar::testing::library(), FileVersion, compare0), cls,
                     vm.newString(first), vm.newString(witness.name()));
    SetEvent(done);
  });
  HANDLE events[] = {done, witness.connected()};
  const DWORD which = WaitForMultipleObjects(2, events, FALSE, 60000);
  if (which == WAIT_OBJECT_0 + 1) witness.disconnect();
  caller.join();
  // The call has returned: any open it made has connected by now.
  const bool opened = WaitForSingleObject(witness.connected(), 0) == WAIT_OBJECT_0;
  CloseHandle(done);
  return opened;
}

TEST_F(FileVersionTest, TheSecondFileIsNotOpenedWhenTheFirstHasNoVersion) {
  jint result = -1;
  {
    // Control: with a versioned first file, the second path is opened.
    PipeWitness witness;
    ASSERT_TRUE(witness.listening());
    EXPECT_TRUE(
        opensTheWitness(vm, cls("FileVersion"), fixture(L"ver_1_2_3_4.dll"), witness, result))
        << "reading the second file's version never opened it";
    EXPECT_EQ(result, 3);
  }
  PipeWitness witness;
  ASSERT_TRUE(witness.listening());
  EXPECT_FALSE(opensTheWitness(vm, cls("FileVersion"), fixture(L"ver_none.dll"), witness, result));
  EXPECT_EQ(result, 3);
}

TEST_F(FileVersionTest, RacingFirstCallsOfAProcessAllSeeTheLookup) {
  // In a fresh process, 16 threads make the process's first compare0 call at once.
  const auto result = shelltest::runChild(L"race \"" + fixture(L"ver_1_2_3_4.dll") + L"\" \"" +
                                          fixture(L"ver_1_10_0_0.dll") + L"\"");
  ASSERT_EQ(result.exitCode, 0u) << result.output;
  std::string expected;
  for (int i = 0; i < 16; ++i) expected += "result 2\n";
  std::string output;
  for (char c : result.output)
    if (c != '\r') output += c;
  EXPECT_EQ(output, expected);
}

}  // namespace
