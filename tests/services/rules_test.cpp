// The decision rules of the service natives, driven by scripted statuses and a fake clock:
// the stop wait, the account rule and the dependency list.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/services.h"

namespace {

using velonar::buildDependencyList;
using velonar::kStopPollMs;
using velonar::serviceStartName;

struct Step {
  bool ok;  // false: the status query fails
  DWORD state, checkPoint, waitHint;
};
constexpr DWORD STOPPED = SERVICE_STOPPED, PENDING = SERVICE_STOP_PENDING,
                RUNNING = SERVICE_RUNNING;

// Plays the statuses in order (the last one repeats); each pause advances the clock.
struct Script {
  std::vector<Step> steps;
  DWORD clock;
  size_t next = 0;
  int pauses = 0;
  int queries = 0;

  bool run() {
    return velonar::waitForServiceStop(
        [this](SERVICE_STATUS& s) {
          ++queries;
          const Step& step = steps[next < steps.size() ? next++ : steps.size() - 1];
          s.dwCurrentState = step.state;
          s.dwCheckPoint = step.checkPoint;
          s.dwWaitHint = step.waitHint;
          return step.ok;
        },
        [this] { return clock; },
        [this](DWORD ms) {
          EXPECT_EQ(ms, kStopPollMs);
          ++pauses;
          clock += ms;
        });
  }
};

struct WaitCase {
  int line;
  const char* what;
  DWORD startClock;
  std::vector<Step> steps;
  bool stopped;
  int pauses;
};

TEST(StopWait, FollowsTheCheckpointsAndTheWaitHint) {
  const WaitCase cases[] = {
      {__LINE__, "already stopped", 1000, {{true, STOPPED, 0, 0}}, true, 0},
      {__LINE__, "running again", 1000, {{true, RUNNING, 0, 0}}, false, 0},
      {__LINE__, "first query fails", 1000, {{false, STOPPED, 0, 0}}, false, 0},
      {__LINE__,
       "stops after one poll",
       1000,
       {{true, PENDING, 1, 3000}, {true, STOPPED, 0, 0}},
       true,
       1},
      // No progress: polls at 500, 1000 and 1500 ms; only 1500 is past the 1200 ms hint.
      {__LINE__, "stuck", 1000, {{true, PENDING, 1, 1200}}, false, 3},
      // Exactly the hint is not past it.
      {__LINE__, "stuck, hint a multiple of the poll", 1000, {{true, PENDING, 1, 1000}}, false, 3},
      {__LINE__,
       "hint 0 ends after the first poll without progress",
       1000,
       {{true, PENDING, 1, 0}},
       false,
       1},
      // The counter wraps during the wait; the elapsed time is still 500 ms a poll.
      {__LINE__, "tick counter wraps", 0xFFFFFE00u, {{true, PENDING, 1, 1200}}, false, 3},
      // Each rise starts a new stretch: eight polls in all, far past the 600 ms hint.
      {__LINE__,
       "progress keeps it waiting",
       1000,
       {{true, PENDING, 1, 600},
        {true, PENDING, 2, 600},
        {true, PENDING, 3, 600},
        {true, PENDING, 3, 600},
        {true, PENDING, 4, 600},
        {true, PENDING, 5, 600},
        {true, PENDING, 5, 600},
        {true, PENDING, 6, 600},
        {true, STOPPED, 0, 0}},
       true,
       8},
      // A lower checkpoint is no progress (unsigned comparison).
      {__LINE__,
       "checkpoint falls",
       1000,
       {{true, PENDING, 5, 600}, {true, PENDING, 4, 600}, {true, PENDING, 3, 600}},
       false,
       2},
      {__LINE__,
       "query fails while pending",
       1000,
       {{true, PENDING, 1, 5000}, {false, 0, 0, 0}},
       false,
       1},
      // The latest status's hint decides.
      {__LINE__,
       "hint shrinks",
       1000,
       {{true, PENDING, 1, 60000}, {true, PENDING, 1, 60000}, {true, PENDING, 1, 100}},
       false,
       2},
      {__LINE__,
       "pending then running",
       1000,
       {{true, PENDING, 1, 5000}, {true, RUNNING, 0, 0}},
       false,
       1},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "line " << c.line << ": " << c.what);
    Script script{c.steps, c.startClock};
    EXPECT_EQ(script.run(), c.stopped);
    EXPECT_EQ(script.pauses, c.pauses);
    EXPECT_EQ(script.queries, c.pauses + 1);
  }
}

// The list's units up to and including its terminating empty name.
std::wstring listUnits(const velonar::Buffer<wchar_t>& list) {
  size_t end = 0;
  while (list[end] != L'\0' || list[end + 1] != L'\0') ++end;
  return std::wstring(list.get(), end + 2);
}

TEST(DependencyList, SplitsAtCommasAndKeepsBlanks) {
  using namespace std::string_literals;
  const struct {
    int line;
    const wchar_t* text;
    std::wstring list;
  } cases[] = {
      {__LINE__, nullptr, L"\0\0"s},
      {__LINE__, L"", L"\0\0"s},
      {__LINE__, L",", L"\0\0"s},
      {__LINE__, L",,,", L"\0\0"s},
      {__LINE__, L"a", L"a\0\0"s},
      {__LINE__, L"a,,b,", L"a\0b\0\0"s},
      {__LINE__, L",a,b", L"a\0b\0\0"s},
      {__LINE__, L" a , b", L" a \0 b\0\0"s},
      {__LINE__, L"Tcpip,+NetworkProvider", L"Tcpip\0+NetworkProvider\0\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "line " << c.line);
    velonar::Buffer<wchar_t> list = buildDependencyList(c.text);
    ASSERT_TRUE(list);
    EXPECT_EQ(list.size(), velonar::kDependencyListUnits);
    EXPECT_EQ(listUnits(list), c.list);
  }
}

TEST(DependencyList, LongTextsAreNeverCut) {
  // 8190 units still fit the usual buffer; longer texts get one of their own size.
  for (size_t length : {size_t{8190}, size_t{8191}, size_t{20000}}) {
    SCOPED_TRACE(length);
    std::wstring text;
    std::wstring expected;
    for (size_t i = 0; text.size() + 10 < length; ++i) {
      const std::wstring name = L"svc" + std::to_wstring(i);
      text += name + L",";
      expected += name + L'\0';
    }
    const std::wstring tail(length - text.size(), L'z');  // one last name up to the length
    text += tail;
    expected += tail + L'\0' + L'\0';
    ASSERT_EQ(text.size(), length);

    velonar::Buffer<wchar_t> list = buildDependencyList(text.c_str());
    ASSERT_TRUE(list);
    EXPECT_GE(list.size(), length + 2);
    EXPECT_EQ(listUnits(list), expected);
  }
}

TEST(AccountRule, OnlyTheExactSystemNamesBecomeLocalSystem) {
  const struct {
    int line;
    const wchar_t* account;
    const wchar_t* passed;
  } cases[] = {
      {__LINE__, L"NT AUTHORITY\\System", L"LocalSystem"},
      {__LINE__, L"NT AUTHORITY\\LocalSystem", L"LocalSystem"},
      {__LINE__, L"NT AUTHORITY\\SYSTEM", L"NT AUTHORITY\\SYSTEM"},
      {__LINE__, L"nt authority\\system", L"nt authority\\system"},
      {__LINE__, L"NT AUTHORITY\\LocalService", L"NT AUTHORITY\\LocalService"},
      {__LINE__, L"NT AUTHORITY\\System ", L"NT AUTHORITY\\System "},
      {__LINE__, L".\\installer", L".\\installer"},
      {__LINE__, L"DOMAIN\\user", L"DOMAIN\\user"},
      {__LINE__, L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "line " << c.line);
    EXPECT_STREQ(serviceStartName(c.account), c.passed);
  }
  EXPECT_EQ(serviceStartName(nullptr), nullptr);
  // Other texts are passed as the very same pointer.
  const wchar_t* other = L"NT AUTHORITY\\NetworkService";
  EXPECT_EQ(serviceStartName(other), other);
}

}  // namespace
