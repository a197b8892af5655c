// Misc.terminateProcesses0, toFront0, getWindowTitle0 and launch0, against real child
// processes whose windows and answer to WM_CLOSE the test chooses.
#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "common/planted_programs.h"
#include "system/misc_fixture.h"

namespace velonar::testing {
namespace {

// An id no process has: process ids are multiples of four.
constexpr jint kNoSuchProcess = 0x7ffffff1;

class Processes : public MiscTest {};

TEST_F(Processes, ForcedModeEndsEveryListedProcess) {
  auto a = Child::start(L"linger");
  auto b = Child::start(L"window=visible:Forced close=ignore");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(vm.call(terminateProcesses, misc, ids({pid(a), pid(b)}), JNI_TRUE, 0), 1);
  // An ended process may still be opened for a while under Wine: wait on its handle.
  ASSERT_TRUE(a->exited());
  ASSERT_TRUE(b->exited());
  DWORD code = 1;
  GetExitCodeProcess(a->handle(), &code);
  EXPECT_EQ(code, 0u);
}

TEST_F(Processes, ForcedModeReportsAnIdItCannotOpenAndStillEndsTheOthers) {
  SetLastError(0xdeadbeef);
  ASSERT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, kNoSuchProcess), nullptr);
  auto a = Child::start(L"linger");
  auto b = Child::start(L"linger");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(vm.call(terminateProcesses, misc, ids({pid(a), kNoSuchProcess, pid(b)}), JNI_TRUE, 0),
            0);
  EXPECT_TRUE(a->exited());
  EXPECT_TRUE(b->exited());
}

TEST_F(Processes, EmptyAndNullIdArrays) {
  EXPECT_EQ(vm.call(terminateProcesses, misc, ids({}), JNI_TRUE, 0), 1);
  // A wait on no handles fails.
  EXPECT_EQ(vm.call(terminateProcesses, misc, ids({}), JNI_FALSE, 1000), 2);
  EXPECT_EQ(vm.call(terminateProcesses, misc, static_cast<jintArray>(nullptr), JNI_TRUE, 0), 0);
  EXPECT_EQ(vm.call(terminateProcesses, misc, static_cast<jintArray>(nullptr), JNI_FALSE, 0), 0);
}

TEST_F(Processes, PoliteModeSucceedsWhenEveryProcessClosesInTime) {
  auto a = Child::start(L"window=visible:PoliteA window=hidden:PoliteA2");
  auto b = Child::start(L"window=visible:PoliteB window=visible:PoliteB2");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(vm.call(terminateProcesses, misc, ids({pid(a), pid(b)}), JNI_FALSE, -1), 1);
  EXPECT_TRUE(a->exited(0));
  EXPECT_TRUE(b->exited(0));
}

// A process may end on the close request of its first window while the walk is still on its
// way to its second: that window is gone, as asked, and no failure to reach it.
TEST_F(Processes, PoliteModeCountsAWindowGoneBeforeItsRequestAsClosed) {
  auto child = Child::start(L"window=visible:GoingFirst window=visible:GoingSecond");
  ASSERT_TRUE(child);
  static HANDLE ending;
  static int posts;
  static decltype(&PostMessageW) realPost;
  static HWND firstWindow;
  static WPARAM firstWParam;
  static LPARAM firstLParam;
  static UINT firstMessage;
  ending = child->handle();
  posts = 0;
  struct Post {
    // The first request is held until the walk has found the second window too (the child
    // could otherwise end, and its second window go, before the walk meets it); then it goes,
    // and the second waits until it has ended the process, so that it meets a window that no
    // longer exists.
    static BOOL WINAPI post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
      if (++posts == 1) {
        firstWindow = window, firstMessage = message, firstWParam = wParam, firstLParam = lParam;
        return TRUE;
      }
      if (posts == 2) {
        realPost(firstWindow, firstMessage, firstWParam, firstLParam);
        WaitForSingleObject(ending, 30000);
      }
      return realPost(window, message, wParam, lParam);
    }
  };
  ImportHook hook(library().module(), "user32.dll", "PostMessageW",
                  reinterpret_cast<void*>(&Post::post));
  ASSERT_TRUE(hook.installed());
  realPost = hook.original<decltype(&PostMessageW)>();
  EXPECT_EQ(vm.call(terminateProcesses, misc, ids({pid(child)}), JNI_FALSE, -1), 1);
  EXPECT_EQ(posts, 2);
  EXPECT_TRUE(child->exited(0));
}

TEST_F(Processes, PoliteModeRunsOutOfTimeWhenAProcessIgnoresTheRequest) {
  auto polite = Child::start(L"window=visible:Leaves");
  auto stubborn = Child::start(L"window=visible:Stays close=ignore");
  ASSERT_TRUE(polite && stubborn);
  EXPECT_EQ(vm.call(terminateProcesses, misc, ids({pid(polite), pid(stubborn)}), JNI_FALSE, 300),
            3);
  EXPECT_TRUE(polite->exited());
  EXPECT_TRUE(stubborn->running());
  EXPECT_EQ(stubborn->windows().size(), 1u);
}

TEST_F(Processes, PoliteModeWithATimeLimitOfZeroChecksOnce) {
  auto stubborn = Child::start(L"window=visible:StaysToo close=ignore");
  ASSERT_TRUE(stubborn);
  EXPECT_EQ(vm.call(terminateProcesses, misc, ids({pid(stubborn)}), JNI_FALSE, 0), 3);
  EXPECT_TRUE(stubborn->running());
}

TEST_F(Processes, PoliteModeDoesNotWaitForAProcessWithoutVisibleWindows) {
  auto visible = Child::start(L"window=visible:Asked");
  auto hidden = Child::start(L"window=hidden:NotAsked close=exit");
  ASSERT_TRUE(visible && hidden);
  // Without the early return this would wait without end.
  EXPECT_EQ(vm.call(terminateProcesses, misc, ids({pid(visible), pid(hidden)}), JNI_FALSE, -1), 0);
  EXPECT_TRUE(visible->exited()) << "the request posted before the decision stands";
  EXPECT_TRUE(hidden->running());
  EXPECT_EQ(hidden->windows().size(), 1u);
}

TEST_F(Processes, PoliteModeCannotWaitForMoreThan64Processes) {
  NamedEvent asked;
  auto child = Child::start(L"window=visible:Many close=ignore closed=" + asked.name());
  ASSERT_TRUE(child);
  // One id listed 65 times: 65 requests are posted, then the wait refuses 65 handles.
  std::vector<jint> many(65, pid(child));
  EXPECT_EQ(vm.call(terminateProcesses, misc, ids(many), JNI_FALSE, -1), 2);
  EXPECT_TRUE(asked.wait()) << "the close requests were posted before the wait";
  EXPECT_TRUE(child->running());
}

TEST_F(Processes, PoliteModeReportsAListedIdThatOwnsNoWindow) {
  auto child = Child::start(L"window=visible:Present close=ignore");
  ASSERT_TRUE(child);
  EXPECT_EQ(vm.call(terminateProcesses, misc, ids({pid(child), kNoSuchProcess}), JNI_FALSE, -1), 0);
  EXPECT_TRUE(child->running());
}

TEST_F(Processes, PoliteModeLeavesTheJavaArrayUnchanged) {
  auto child = Child::start(L"window=visible:Unchanged");
  ASSERT_TRUE(child);
  jintArray list = ids({pid(child), pid(child)});
  EXPECT_EQ(vm.call(terminateProcesses, misc, list, JNI_FALSE, -1), 1);
  EXPECT_EQ(vm.intArrayValue(list), (std::vector<jint>{pid(child), pid(child)}));
}

TEST_F(Processes, UnreadableIdArrayOpensNothing) {
  auto child = Child::start(L"linger");
  ASSERT_TRUE(child);
  jintArray list = ids({pid(child)});
  vm.failNext(jnihost::Fault::GetArrayElements);
  EXPECT_EQ(vm.call(terminateProcesses, misc, list, JNI_TRUE, 0), 0);
  vm.clearException();
  EXPECT_TRUE(child->running());
}

// The value of the line "<name>=<value>" in a program's output, or nothing.
std::optional<std::string> outputValue(const std::string& output, const std::string& name) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  }
  return std::nullopt;
}

struct OwnIdCase {
  int line;
  bool force;
  jint limit;
  bool withChild;  // a child with a visible window listed after the caller's own id
  jint expected;
};

TEST_F(Processes, TheCallersOwnIdIsLeftOutAsIfItWereNotListed) {
  // Forced, the caller's own id would end the caller with status 0; polite, it would close
  // the caller's window and wait for the caller itself. Each case runs in a probe that lists
  // its own id first, so that the test run survives the fault.
  const OwnIdCase cases[] = {
      {__LINE__, true, 0, false, 1},     // as an empty list
      {__LINE__, true, 0, true, 1},      // the child is ended, the caller is not
      {__LINE__, false, -1, false, 2},   // as an empty list: a wait on no handles fails
      {__LINE__, false, 300, false, 2},  // not 3: the caller does not wait for itself
      {__LINE__, false, -1, true, 1},    // only the child is asked and waited for
  };
  for (const OwnIdCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    std::unique_ptr<Child> child;
    if (c.withChild) {
      child = Child::start(L"window=visible:Listed");
      ASSERT_TRUE(child);
    }
    const ProcessResult run =
        runProcess(L"\"" + programDirectory() + L"\\own_id_probe.exe\" \"" + programDirectory() +
                   L"\\velonar.dll\" " + (c.force ? L"forced " : L"polite ") +
                   std::to_wstring(c.limit) + (child ? L" " + std::to_wstring(child->id()) : L""));
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(outputValue(run.output, "status").value_or("(no line)"), std::to_string(c.expected))
        << run.output;
    EXPECT_EQ(outputValue(run.output, "own-window-closed").value_or("(no line)"), "no")
        << run.output;
    if (child) {
      EXPECT_TRUE(child->exited());
    }
  }
}

struct TitleCase {
  int line;
  const wchar_t* windows;  // in walk order
  const char* visibility;  // of the windows in walk order: 'v' visible, 'h' hidden
  const char16_t* expected;
};

TEST_F(Processes, WindowTitleIsTheFirstVisibleTitledElseTheLastHiddenTitled) {
  const TitleCase cases[] = {
      {__LINE__, L"window=hidden:Secret window=visible:", "hv", u"Secret"},
      {__LINE__, L"window=hidden:First window=visible:Shown", "hv", u"Shown"},
      // One visible window per case: under Wine the stacking of two visible windows of one
      // process can change for a moment after they are shown, while hidden ones stay put.
      {__LINE__, L"window=visible:Shown window=hidden:Later", "vh", u"Shown"},
      {__LINE__, L"window=hidden:One window=hidden:Two", "hh", u"Two"},
      {__LINE__, L"window=hidden: window=visible:", "hv", u""},
      {__LINE__, L"linger", "", u""},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    auto child = Child::start(c.windows);
    ASSERT_TRUE(child);
    // The child creates its windows so that the walk meets them in command-line order, and
    // owns no others.
    std::string met;
    for (HWND window : topLevelWindows(child->id())) met += IsWindowVisible(window) ? 'v' : 'h';
    ASSERT_EQ(met, c.visibility);
    EXPECT_EQ(vm.stringValue(vm.call(getWindowTitle, misc, pid(child))), c.expected);
  }
}

TEST_F(Processes, WindowTitleKeepsTheLongestTextThatFits) {
  const std::wstring title(5000, L'x');
  auto child = Child::start(L"window=visible:" + title);
  ASSERT_TRUE(child);
  EXPECT_EQ(vm.stringValue(vm.call(getWindowTitle, misc, pid(child))), std::u16string(4095, u'x'));
  EXPECT_EQ(vm.stringValue(vm.call(getWindowTitle, misc, kNoSuchProcess)), u"");
}

LRESULT CALLBACK plainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// Foreground changes reach another process's window through its message queue, so they show
// a little later; waits (pumping this thread's messages) until `window` is in front.
bool waitForForeground(HWND window) {
  const DWORD start = GetTickCount();
  while (GetForegroundWindow() != window) {
    if (GetTickCount() - start > 5000) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return true;
}

HWND createOwnWindow(const wchar_t* title, bool visible) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = plainWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"VelonarMiscTestWindow";
  RegisterClassW(&windowClass);  // fails harmlessly when already registered
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, title, WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                100, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (window && visible) ShowWindow(window, SW_SHOWNOACTIVATE);
  return window;
}

// A child with one visible window, given the foreground: its window, or null when that could
// not be done (a failure is added unless it is the desktop that refused the foreground).
HWND childInFront(std::unique_ptr<Child>& child, const wchar_t* title) {
  child = Child::start(std::wstring(L"window=visible:") + title);
  if (!child) {
    ADD_FAILURE() << "the child did not start";
    return nullptr;
  }
  const std::vector<HWND> windows = child->windows();
  if (windows.size() != 1) {
    ADD_FAILURE() << "the child has " << windows.size() << " windows";
    return nullptr;
  }
  SetForegroundWindow(windows[0]);
  return waitForForeground(windows[0]) ? windows[0] : nullptr;
}

TEST_F(Processes, ToFrontRaisesTheCallersVisibleWindowAndLeavesHiddenOnesAlone) {
  struct Case {
    bool visible;
    bool raised;
  };
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.visible ? "visible own window" : "hidden own window");
    std::unique_ptr<Child> child;
    HWND own = createOwnWindow(c.visible ? L"Own" : L"OwnHidden", c.visible);
    ASSERT_NE(own, nullptr);
    HWND front = childInFront(child, c.visible ? L"Foreground" : L"StaysInFront");
    if (!front) {
      DestroyWindow(own);
      if (!HasFailure())
        GTEST_SKIP() << "this desktop does not let the test give another process the foreground";
      return;
    }
    vm.call(toFront, misc);
    EXPECT_EQ(GetForegroundWindow(), c.raised ? own : front);
    EXPECT_EQ(IsWindowVisible(own) != FALSE, c.visible);
    DestroyWindow(own);
  }
}

TEST_F(Processes, LaunchStartsAProgramWithoutWaitingForIt) {
  NamedEvent ran;
  const std::wstring line = L"\"" + childImage() + L"\" ready=" + ran.name();
  // By the first token of the command line, and by an explicit application name.
  EXPECT_EQ(vm.call(launch, misc, static_cast<jstring>(nullptr), vm.newString(line)), 0);
  EXPECT_TRUE(ran.wait());
  ResetEvent(ran.handle());
  EXPECT_EQ(vm.call(launch, misc, vm.newString(childImage()), vm.newString(line)), 0);
  EXPECT_TRUE(ran.wait());
}

// The start-up record launch0 hands to CreateProcessW has the size of the process's
// bitness: 68 bytes on 32-bit Windows, 104 on 64-bit Windows.
DWORD startupRecordSize = 0;
ImportHook* createProcess = nullptr;

BOOL WINAPI recordCreateProcess(LPCWSTR application, LPWSTR commandLine,
                                LPSECURITY_ATTRIBUTES process, LPSECURITY_ATTRIBUTES thread,
                                BOOL inherit, DWORD flags, LPVOID environment, LPCWSTR directory,
                                LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info) {
  startupRecordSize = startup ? startup->cb : 0;
  return createProcess->original<decltype(&CreateProcessW)>()(application, commandLine, process,
                                                              thread, inherit, flags, environment,
                                                              directory, startup, info);
}

TEST_F(Processes, LaunchHandsWindowsTheStartupRecordOfItsBitness) {
  ImportHook hook(library().module(), "kernel32.dll", "CreateProcessW",
                  reinterpret_cast<void*>(&recordCreateProcess));
  ASSERT_TRUE(hook.installed());
  createProcess = &hook;
  NamedEvent ran;
  startupRecordSize = 0;
  EXPECT_EQ(vm.call(launch, misc, static_cast<jstring>(nullptr),
                    vm.newString(L"\"" + childImage() + L"\" ready=" + ran.name())),
            0);
  createProcess = nullptr;
  EXPECT_TRUE(ran.wait());
  EXPECT_EQ(startupRecordSize, sizeof(void*) == 8 ? 104u : 68u);
}

// What launch0 asked CreateProcessW, answered with a refusal so that nothing starts.
struct ProcessStart {
  std::optional<std::wstring> application;
  std::wstring commandLine;
};
std::vector<ProcessStart> processStarts;

BOOL WINAPI refuseCreateProcess(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                                LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                LPPROCESS_INFORMATION) {
  processStarts.push_back({application ? std::optional<std::wstring>(application) : std::nullopt,
                           commandLine ? commandLine : L"<null>"});
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// Without an application name, Windows would look for a program the command line names
// without a folder in the current folder first, where an installer started from Downloads
// finds whatever was planted there. launch0 finds it in the caller's program folder, the
// system folders and PATH only, in Windows' order, and names it to Windows by its full path
// with the command line as it was; a program found nowhere else is not started (2). An
// application name without a folder is searched for alike; a relative name with a folder
// would be taken from the current folder, and is refused (161).
TEST_F(Processes, LaunchNeverTakesAProgramNamedWithoutAFolderFromTheCurrentFolder) {
  const std::wstring planted = uniqueName(L"planted") + L".exe";
  const std::wstring onPath = uniqueName(L"onpath") + L".exe";
  PlantedPrograms programs({L"reg.exe", L"notepad.exe", L"system_child.exe", planted}, onPath);
  ASSERT_TRUE(programs.ready());
  ElevationAnswered notElevated(false);
  ASSERT_TRUE(notElevated.installed());
  ImportHook hook(library().module(), "kernel32.dll", "CreateProcessW",
                  reinterpret_cast<void*>(&refuseCreateProcess));
  ASSERT_TRUE(hook.installed());
  const std::wstring system = systemFolder(), windows = windowsFolder();
  const struct {
    int line;
    std::optional<std::wstring> application;  // given to launch0
    std::wstring commandLine;
    std::optional<std::wstring> started;  // what CreateProcessW is asked to start
    jint refusal;                         // when it is not asked
  } cases[] = {
      {__LINE__, std::nullopt, L"reg.exe query HKCU", system + L"\\reg.exe", 0},
      {__LINE__, std::nullopt, L"reg query HKCU", system + L"\\reg.exe", 0},
      {__LINE__, std::nullopt, L" \"reg\" query", system + L"\\reg.exe", 0},
      // The system folder before the Windows folder, the program's own folder before both.
      {__LINE__, std::nullopt, L"notepad.exe", system + L"\\notepad.exe", 0},
      {__LINE__, std::nullopt, L"winhelp", windows + L"\\winhelp.exe", 0},
      {__LINE__, std::nullopt, L"system_child.exe x", childImage(), 0},
      {__LINE__, std::nullopt, onPath, programs.pathFolder + L"\\" + onPath, 0},
      {__LINE__, std::nullopt, planted + L" x", std::nullopt, ERROR_FILE_NOT_FOUND},
      {__LINE__, std::nullopt, L".\\" + planted + L" x", std::nullopt, ERROR_BAD_PATHNAME},
      {__LINE__, std::nullopt, L"\"sub\\" + planted + L"\" x", std::nullopt, ERROR_BAD_PATHNAME},
      {__LINE__, planted, L"x", std::nullopt, ERROR_FILE_NOT_FOUND},
      {__LINE__, L".\\" + planted, L"x", std::nullopt, ERROR_BAD_PATHNAME},
      {__LINE__, L"reg.exe", L"reg query", system + L"\\reg.exe", 0},
      {__LINE__, system + L"\\reg.exe", L"reg query", system + L"\\reg.exe", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    processStarts.clear();
    const jint result =
        vm.call(launch, misc, c.application ? vm.newString(*c.application) : nullptr,
                vm.newString(c.commandLine));
    if (!c.started) {
      EXPECT_EQ(result, c.refusal);
      EXPECT_THAT(processStarts, ::testing::IsEmpty());
      continue;
    }
    EXPECT_EQ(result, ERROR_ACCESS_DENIED);
    ASSERT_EQ(processStarts.size(), 1u);
    EXPECT_EQ(processStarts[0].application.value_or(L"<null>"), *c.started);
    EXPECT_EQ(processStarts[0].commandLine, c.commandLine);
  }
}

// Unquoted, "C:\...\My App\tool.exe /quiet" is read by Windows as the first prefix ending at a
// blank that names a program, so a planted "C:\...\My.exe" would run. launch0 names the
// program itself: the one prefix that names a program (".exe" added where the name has no
// extension), the command line passed on as it was; when more than one does, only quoting can
// say which (161), and when none does, there is nothing to start (2). A quoted name is the
// program named.
TEST_F(Processes, LaunchStartsTheOnePrefixOfAnUnquotedCommandLineThatIsAProgram) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring root = std::wstring(temp) + uniqueName(L"velonar_prefix");
  const std::wstring tool = root + L"\\My App\\tool.exe", shorter = root + L"\\My.exe";
  ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((root + L"\\My App").c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(childImage().c_str(), tool.c_str(), TRUE));
  ImportHook hook(library().module(), "kernel32.dll", "CreateProcessW",
                  reinterpret_cast<void*>(&refuseCreateProcess));
  ASSERT_TRUE(hook.installed());
  const struct {
    int line;
    bool planted;  // the shorter program is there
    std::wstring commandLine;
    std::optional<std::wstring> started;
    jint refusal;
  } cases[] = {
      {__LINE__, false, tool + L" /quiet", tool, 0},
      {__LINE__, false, root + L"\\My App\\tool /quiet", tool, 0},
      {__LINE__, false, tool, tool, 0},
      {__LINE__, true, tool + L" /quiet", std::nullopt, ERROR_BAD_PATHNAME},
      {__LINE__, true, L"\"" + tool + L"\" /quiet", tool, 0},
      {__LINE__, true, L"\"" + root + L"\\My App\\tool\" /quiet", tool, 0},
      {__LINE__, true, root + L"\\My /quiet", shorter, 0},
      {__LINE__, false, root + L"\\Missing App\\tool.exe /quiet", std::nullopt,
       ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.planted) {
      ASSERT_TRUE(CopyFileW(childImage().c_str(), shorter.c_str(), FALSE));
    }
    processStarts.clear();
    const jint result =
        vm.call(launch, misc, static_cast<jstring>(nullptr), vm.newString(c.commandLine));
    DeleteFileW(shorter.c_str());
    if (!c.started) {
      EXPECT_EQ(result, c.refusal);
      EXPECT_THAT(processStarts, ::testing::IsEmpty());
      continue;
    }
    EXPECT_EQ(result, ERROR_ACCESS_DENIED);
    ASSERT_EQ(processStarts.size(), 1u);
    EXPECT_EQ(processStarts[0].application.value_or(L"<null>"), *c.started);
    EXPECT_EQ(processStarts[0].commandLine, c.commandLine);
  }
  DeleteFileW(tool.c_str());
  RemoveDirectoryW((root + L"\\My App").c_str());
  RemoveDirectoryW(root.c_str());
}

// PATH entries that are empty or relative name folders of the current one (an empty entry,
// the current folder itself, or the root of its drive): they are never searched, whatever is
// planted there; a quoted
// entry is the folder inside its quotes. An elevated process searches the machine's own PATH
// only: the rest of its PATH is the user's to set.
TEST_F(Processes, LaunchSearchesOnlyFullFoldersOfPathAndTheMachinesWhenElevated) {
  const std::wstring helper = uniqueName(L"helper") + L".exe";
  PlantedPrograms programs({helper}, uniqueName(L"unused") + L".exe");
  ASSERT_TRUE(programs.ready());
  const std::wstring tools = programs.current + L"\\tools", spaced = programs.current + L" dir";
  wchar_t drive[] = L"C:\\";
  drive[0] = programs.current[0];
  const std::wstring atRoot = std::wstring(drive) + helper;
  ASSERT_TRUE(CreateDirectoryW(tools.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(spaced.c_str(), nullptr));
  for (const std::wstring& copy : {tools + L"\\" + helper, spaced + L"\\" + helper, atRoot})
    ASSERT_TRUE(CopyFileW(childImage().c_str(), copy.c_str(), TRUE));
  ImportHook hook(library().module(), "kernel32.dll", "CreateProcessW",
                  reinterpret_cast<void*>(&refuseCreateProcess));
  ASSERT_TRUE(hook.installed());
  const struct {
    int line;
    bool elevated;
    std::wstring path;     // the process's PATH
    std::wstring machine;  // added to the machine's PATH; "" none
    std::wstring started;  // "" none
  } cases[] = {
      {__LINE__, false, L"tools", L"", L""},
      {__LINE__, false,
       L".\\tools;..\\" + programs.current.substr(programs.current.rfind(L'\\') + 1) + L"\\tools",
       L"", L""},
      {__LINE__, false, L";" + windowsFolder(), L"", L""},
      {__LINE__, false, std::wstring(drive, 2) + L"tools", L"", L""},
      {__LINE__, false, L"\\" + tools.substr(3), L"", L""},
      {__LINE__, false, L"\"" + spaced + L"\"", L"", spaced + L"\\" + helper},
      {__LINE__, false, tools, L"", tools + L"\\" + helper},
      {__LINE__, true, tools, L"", L""},
      {__LINE__, true, L"", spaced, spaced + L"\\" + helper},
  };
  std::vector<wchar_t> previous(32768, L'\0');
  GetEnvironmentVariableW(L"PATH", previous.data(), 32768);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ElevationAnswered elevation(c.elevated);
    ASSERT_TRUE(elevation.installed());
    std::optional<MachinePathEntry> machine;
    if (!c.machine.empty()) {
      ASSERT_TRUE(machine.emplace(c.machine).added());
    }
    SetEnvironmentVariableW(L"PATH", c.path.c_str());
    processStarts.clear();
    const jint result =
        vm.call(launch, misc, static_cast<jstring>(nullptr), vm.newString(helper + L" /y"));
    SetEnvironmentVariableW(L"PATH", previous.data());
    if (c.started.empty()) {
      EXPECT_EQ(result, ERROR_FILE_NOT_FOUND);
      EXPECT_THAT(processStarts, ::testing::IsEmpty());
      continue;
    }
    ASSERT_EQ(processStarts.size(), 1u);
    EXPECT_EQ(processStarts[0].application.value_or(L"<null>"), c.started);
  }
  for (const std::wstring& copy : {tools + L"\\" + helper, spaced + L"\\" + helper, atRoot})
    DeleteFileW(copy.c_str());
  RemoveDirectoryW(tools.c_str());
  RemoveDirectoryW(spaced.c_str());
}

TEST_F(Processes, LaunchReportsTheErrorOfAMissingProgram) {
  const std::wstring missing = programDirectory() + L"\\" + uniqueName(L"missing") + L".exe";
  const jint byName = vm.call(launch, misc, static_cast<jstring>(nullptr),
                              vm.newString(L"\"" + missing + L"\" arg"));
  EXPECT_TRUE(byName == ERROR_FILE_NOT_FOUND || byName == ERROR_PATH_NOT_FOUND) << byName;
  const jint inMissingDir =
      vm.call(launch, misc, vm.newString(missing + L"\\x\\y.exe"), static_cast<jstring>(nullptr));
  EXPECT_TRUE(inMissingDir == ERROR_FILE_NOT_FOUND || inMissingDir == ERROR_PATH_NOT_FOUND)
      << inMissingDir;
  // Nothing to start: refused before CreateProcessW, which would read through a null pointer.
  EXPECT_EQ(vm.call(launch, misc, static_cast<jstring>(nullptr), static_cast<jstring>(nullptr)),
            ERROR_INVALID_PARAMETER);
}

TEST_F(Processes, LaunchRefusesANameOrCommandLineHoldingUPlus0000) {
  NamedEvent ran;
  const std::wstring image = childImage();
  const std::wstring line = L"\"" + image + L"\" ready=" + ran.name();
  const std::wstring nul(1, L'\0');
  struct Case {
    int line;
    std::optional<std::wstring> application;  // nothing: null
    std::optional<std::wstring> commandLine;
  };
  // Cut at the U+0000, each would start the child program: not what the caller named.
  const Case cases[] = {
      {__LINE__, image + nul + L".bak", line},
      {__LINE__, image + nul + L".bak", std::nullopt},
      {__LINE__, std::nullopt, line + nul + L" --more"},
      {__LINE__, image, line + nul},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    auto text = [&](const std::optional<std::wstring>& s) {
      return s ? vm.newString(*s) : static_cast<jstring>(nullptr);
    };
    EXPECT_EQ(vm.call(launch, misc, text(c.application), text(c.commandLine)), ERROR_INVALID_NAME);
  }
  EXPECT_FALSE(ran.wait(0));
}

TEST_F(Processes, LaunchStartsNothingWhenAStringCannotBeCopied) {
  NamedEvent ran;
  const std::wstring line = L"\"" + childImage() + L"\" ready=" + ran.name();
  // Named through ".\\" steps, long enough that its copy is made on the heap.
  const std::wstring application = throughSteps(childImage());
  jstring app = vm.newString(application);
  jstring command = vm.newString(line);
  vm.failNext(jnihost::Fault::StringCopy, 1, utf8(application));
  // The application name is lost: starting the command line alone would run something else
  // than the caller named.
  EXPECT_EQ(vm.call(launch, misc, app, command), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(vm.refusedCopies(), 1);
  EXPECT_FALSE(vm.exceptionPending());
  EXPECT_FALSE(ran.wait(0));
}

// The test programs' own runProcess: a child that keeps its output open (by running on, or
// through a program it started) ends the wait at the time limit, not when the pipe closes.
TEST(RunProcess, TheTimeLimitHoldsWhileAChildKeepsTheOutputOpen) {
  NamedEvent ready;
  const std::wstring line = L"\"" + childImage() + L"\" linger ready=" + ready.name();
  // On a thread of its own, left behind should the call never return.
  auto outcome = std::make_shared<std::promise<ProcessResult>>();
  std::future<ProcessResult> run = outcome->get_future();
  std::thread([outcome, line] { outcome->set_value(runProcess(line, 1000)); }).detach();
  ASSERT_TRUE(ready.wait());
  const bool ended = run.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // The lingering child is ended by the test, whatever runProcess did.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{sizeof entry};
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID != GetCurrentProcessId() ||
        _wcsicmp(entry.szExeFile, L"system_child.exe") != 0)
      continue;
    found = true;
    HANDLE child = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    TerminateProcess(child, 0);
    WaitForSingleObject(child, 30000);
    CloseHandle(child);
  }
  CloseHandle(snapshot);
  EXPECT_TRUE(found) << "the child was not found";
  ASSERT_TRUE(ended) << "runProcess waited past its time limit";
  EXPECT_EQ(run.get().exitCode, static_cast<DWORD>(-1)) << "the child was still running";
}

}  // namespace
}  // namespace velonar::testing
