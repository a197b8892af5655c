// VistaFileChooser against the real common item dialog, driven from a second thread.
#include <windows.h>
#include <commctrl.h>
#include <shobjidl.h>

#include <optional>

#include "automation.h"
#include "common/testing.h"
#include "seams.h"

namespace {

using dialogs_test::Driver;
using dialogs_test::findDescendant;
using velonar::testing::uniqueName;

// Control ids that findDescendant looks up in the dialog: the edit that takes the file name and
// the combo box that lists the filters. A dialog without them gives null, and the drivers then
// skip that step.
constexpr int kFileNameEdit = 1152;
constexpr int kFileTypeCombo = 1136;

// GetLongPathNameW gives 0 for a path that does not exist, and the path then comes back as it was,
// which is what happens to a save result whose file is not there yet. The scratch folder and the
// dialog's results both pass through here, so a temp directory in its short 8.3 form still
// compares equal.
std::wstring longPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH * 2] = {};
  DWORD n = GetLongPathNameW(path.c_str(), buffer, MAX_PATH * 2);
  return n ? std::wstring(buffer, n) : path;
}

// A folder of its own with a few files, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its path with a backslash, so the folder name is appended without a
    // separator.
    path_ = longPath(temp) + uniqueName(L"chooser");
    CreateDirectoryW(path_.c_str(), nullptr);
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.log"}) {
      HANDLE h = CreateFileW((path_ + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_ALWAYS, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
  }
  // Deletes the files directly in the folder, then the folder itself. RemoveDirectoryW fails on a
  // folder that is not empty, so a test that made a subfolder here would leave it all behind.
  ~ScratchFolder() {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path_ + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
          DeleteFileW((path_ + L"\\" + data.cFileName).c_str());
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    RemoveDirectoryW(path_.c_str());
  }
  const std::wstring& path() const { return path_; }
  std::wstring file(const wchar_t* name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

// The arguments of one displayDialog0 call as run passes them. A null pointer, an empty folder or
// an optional without a value becomes a null Java argument. The title is new for each Request,
// because the driver finds its dialog by title and must not meet another one.
struct Request {
  jlong owner = 0;
  std::wstring title = uniqueName(L"chooser");
  const wchar_t* okLabel = nullptr;
  std::wstring folder;
  const wchar_t* fileName = nullptr;
  jint setOptions = 0;
  jint clearOptions = 0;
  bool save = false;
  const wchar_t* defaultExtension = nullptr;
  // Optional, so that a null array and an array of no elements stay two different requests.
  std::optional<std::vector<std::wstring>> filterNames, filterPatterns;
  jint filterIndex = -1;
  std::optional<std::vector<std::wstring>> labels;
  std::optional<std::vector<jboolean>> states;
};

class FileChooser : public velonar::testing::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    auto& lib = velonar::testing::library();
    initialize = JNIHOST_NATIVE(lib, VistaFileChooser, initialize0);
    display = JNIHOST_NATIVE(lib, VistaFileChooser, displayDialog0);
    ASSERT_NE(initialize, nullptr);
    ASSERT_NE(display, nullptr);
    // initialize0 runs before each test's first displayDialog0.
    vm.call(initialize, cls("VistaFileChooser"));
  }

  // Shows the dialog; the paths (nullopt for a null result), and the states array after it.
  std::optional<std::vector<std::wstring>> run(const Request& r, jbooleanArray* statesOut = nullptr,
                                               std::vector<bool>* nullElements = nullptr) {
    // Both helpers keep null as null, so a test can tell an argument left out from an empty one.
    auto str = [&](const wchar_t* s) { return s ? vm.newString(std::wstring(s)) : nullptr; };
    auto arr = [&](const std::optional<std::vector<std::wstring>>& a) {
      return a ? vm.newStringArray(*a) : nullptr;
    };
    // Made before the call and handed out through statesOut, because what the library writes back
    // goes into this same array and the caller reads it after run returns.
    jbooleanArray states = r.states ? vm.newBooleanArray(*r.states) : nullptr;
    if (statesOut) *statesOut = states;
    jobjectArray result =
        vm.call(display, cls("VistaFileChooser"), r.owner, vm.newString(r.title), str(r.okLabel),
                r.folder.empty() ? nullptr : vm.newString(r.folder), str(r.fileName), r.setOptions,
                r.clearOptions, static_cast<jboolean>(r.save), str(r.defaultExtension),
                arr(r.filterNames), arr(r.filterPatterns), r.filterIndex, arr(r.labels), states);
    // A null result becomes nullopt, which keeps it apart from an array without elements, returned
    // as an empty vector.
    if (vm.isNull(result)) return std::nullopt;
    std::vector<std::wstring> paths;
    for (jobject item : vm.objectArrayValue(result)) {
      // A null element still takes its place in the paths, as an empty string; nullElements tells
      // it from a path that is really empty.
      if (nullElements) nullElements->push_back(vm.isNull(item));
      paths.push_back(vm.isNull(item) ? L"" : longPath(vm.wstringValue(item)));
    }
    return paths;
  }

  velonar::native::VistaFileChooser::initialize0 initialize = nullptr;
  velonar::native::VistaFileChooser::displayDialog0 display = nullptr;
};

// Types a file name and presses OK.
void confirm(HWND dialog, const std::wstring& name) {
  HWND edit = findDescendant(dialog, kFileNameEdit);
  // Sent, not posted: the text is in the edit before the click is queued, so OK acts on this name.
  if (edit) SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
  if (HWND ok = findDescendant(dialog, IDOK)) dialogs_test::click(ok);
}

// EnumChildWindows callback: stores the first list view in the HWND behind p and stops. The
// caller's HWND stays null when there is none, so it must start as null.
BOOL CALLBACK firstListView(HWND w, LPARAM p) {
  wchar_t name[64] = {};
  GetClassNameW(w, name, 64);
  if (lstrcmpiW(name, WC_LISTVIEWW) != 0) return TRUE;
  *reinterpret_cast<HWND*>(p) = w;
  return FALSE;
}

// A driver that gives up after finding the dialog has to close it this way: displayDialog0 returns
// once the dialog is closed, so one left open would hold the test for ever.
void cancel(HWND dialog) {
  if (HWND button = findDescendant(dialog, IDCANCEL)) dialogs_test::click(button);
}

// The owner handle travels in the long as getHwnd0 gave it. On 32-bit Windows it is the low
// half and the high half is ignored; on 64-bit Windows it is the whole long (a high half the
// handle does not have is no part of it: TaskDialogLayout shows the whole long reaching
// Windows).
TEST_F(FileChooser, ShownOverItsOwner) {
  ScratchFolder folder;
  dialogs_test::OwnerWindow owner(30, 30, 500, 400);
  ASSERT_NE(owner.get(), nullptr);
  Request r;
  r.folder = folder.path();
#ifdef _WIN64
  r.owner = static_cast<jlong>(reinterpret_cast<intptr_t>(owner.get()));
#else
  // The high half is filled with bits the handle does not have: a handle of 0x00010abc travels as
  // 0x7fffffff00010abc, and Windows must still get 0x00010abc. The cast goes through uintptr_t
  // because a signed one would spread a set top bit of the handle over the high half.
  r.owner = static_cast<jlong>(0x7fffffff00000000LL) |
            static_cast<jlong>(reinterpret_cast<uintptr_t>(owner.get()));
#endif
  HWND ownerSeen = nullptr;
  // Declared after the variables its body uses, here and in the other tests: locals are destroyed
  // in reverse order, so the thread is joined before they go, even when an assertion leaves the
  // test early.
  Driver driver([&] {
    HWND dialog = dialogs_test::waitForDialog(r.title);
    if (!dialog) return;
    // Stored before the cancel is posted. The test thread is inside run until the dialog closes,
    // so it reads the value after it has been written.
    ownerSeen = GetWindow(dialog, GW_OWNER);
    cancel(dialog);
  });
  EXPECT_FALSE(run(r).has_value());
  EXPECT_EQ(ownerSeen, owner.get());
}

TEST_F(FileChooser, OpenConfirmsOneFile) {
  ScratchFolder folder;
  Request r;
  r.folder = folder.path();
  r.okLabel = L"Take it";
  std::wstring okText;
  Driver driver([&] {
    HWND dialog = dialogs_test::waitForDialog(r.title);
    if (!dialog) return;
    // Read before confirm, since the click closes the dialog and its button with it.
    if (HWND ok = findDescendant(dialog, IDOK)) okText = dialogs_test::windowText(ok);
    confirm(dialog, L"a.txt");
  });
  auto paths = run(r);
  ASSERT_TRUE(paths.has_value());
  EXPECT_THAT(*paths, ::testing::ElementsAre(folder.file(L"a.txt")));
  EXPECT_EQ(okText, L"Take it");
}

TEST_F(FileChooser, OpenWithMultipleSelectionFromTheCaller) {
  ScratchFolder folder;
  Request r;
  r.folder = folder.path();
  r.setOptions = FOS_ALLOWMULTISELECT;
  Driver driver([&] {
    // Several names are typed each in its own quotes with a space between; this is how the
    // dialog's edit takes a multiple selection.
    if (HWND dialog = dialogs_test::waitForDialog(r.title)) confirm(dialog, L"\"a.txt\" \"c.log\"");
  });
  auto paths = run(r);
  ASSERT_TRUE(paths.has_value());
  // Which of the two files comes first is left open; each must be there once, with its full path.
  EXPECT_THAT(*paths,
              ::testing::UnorderedElementsAre(folder.file(L"a.txt"), folder.file(L"c.log")));
}

TEST_F(FileChooser, SaveGivesOnePathWithTheDefaultExtension) {
  ScratchFolder folder;
  Request r;
  r.folder = folder.path();
  r.save = true;
  r.fileName = L"report";
  r.defaultExtension = L"txt";
  std::wstring proposed;
  Driver driver([&] {
    HWND dialog = dialogs_test::waitForDialog(r.title);
    if (!dialog) return;
    if (HWND edit = findDescendant(dialog, kFileNameEdit))
      proposed = dialogs_test::windowText(edit);
    // Clicked without typing, so the result can come only from the proposed name: report with the
    // default extension txt gives report.txt in the start folder.
    if (HWND ok = findDescendant(dialog, IDOK)) dialogs_test::click(ok);
  });
  auto paths = run(r);
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(proposed, L"report");
  EXPECT_THAT(*paths, ::testing::ElementsAre(folder.file(L"report.txt")));
}

TEST_F(FileChooser, CancelGivesNullAndLeavesTheStates) {
  ScratchFolder folder;
  Request r;
  r.folder = folder.path();
  r.labels = std::vector<std::wstring>{L"Keep one", L"Keep two"};
  r.states = std::vector<jboolean>{JNI_TRUE, JNI_FALSE};
  Driver driver([&] {
    HWND dialog = dialogs_test::waitForDialog(r.title);
    if (!dialog) return;
    // A change the user made before cancelling does not reach the caller.
    if (HWND box = dialogs_test::findDescendantByText(dialog, L"Button", L"Keep two"))
      SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    cancel(dialog);
  });
  jbooleanArray states = nullptr;
  EXPECT_FALSE(run(r, &states).has_value());
  // Still the values of r.states, although the second box was ticked before the cancel.
  EXPECT_THAT(vm.booleanArrayValue(states), ::testing::ElementsAre(JNI_TRUE, JNI_FALSE));
}

TEST_F(FileChooser, SecondOfTwoGroupedBoxesTickedIsReadBack) {
  ScratchFolder folder;
  Request r;
  r.folder = folder.path();
  r.labels = std::vector<std::wstring>{L"Option one", L"Option two"};
  r.states = std::vector<jboolean>{JNI_TRUE, JNI_FALSE};
  bool groupSeen = false, firstTicked = false;
  Driver driver([&] {
    HWND dialog = dialogs_test::waitForDialog(r.title);
    if (!dialog) return;
    // The group's label may be a Static or a Button control, so either class counts.
    groupSeen = dialogs_test::findDescendantByText(dialog, L"Static", L"Options:") ||
                dialogs_test::findDescendantByText(dialog, L"Button", L"Options:");
    HWND first = dialogs_test::findDescendantByText(dialog, L"Button", L"Option one");
    HWND second = dialogs_test::findDescendantByText(dialog, L"Button", L"Option two");
    // Cancelling makes run return nullopt, so a missing box shows up as a failed assertion and not
    // as a test that hangs.
    if (!first || !second) return cancel(dialog);
    firstTicked = SendMessageW(first, BM_GETCHECK, 0, 0) == BST_CHECKED;
    // Both boxes change from their initial state, so the expected {false, true} can match neither
    // an array left untouched nor one where a single box was read back.
    SendMessageW(first, BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(second, BM_SETCHECK, BST_CHECKED, 0);
    confirm(dialog, L"b.txt");
  });
  jbooleanArray states = nullptr;
  auto paths = run(r, &states);
  ASSERT_TRUE(paths.has_value());
  EXPECT_THAT(*paths, ::testing::ElementsAre(folder.file(L"b.txt")));
  EXPECT_TRUE(groupSeen) << "two boxes are grouped under \"Options:\"";
  EXPECT_TRUE(firstTicked) << "the initial state reaches the box";
  EXPECT_THAT(vm.booleanArrayValue(states), ::testing::ElementsAre(JNI_FALSE, JNI_TRUE));
}

TEST_F(FileChooser, OneBoxWithoutTheGroup) {
  ScratchFolder folder;
  Request r;
  r.folder = folder.path();
  r.labels = std::vector<std::wstring>{L"Lonely box"};
  r.states = std::vector<jboolean>{JNI_FALSE};
  // groupSeen starts as true, the failing value: a driver that never got as far as looking for the
  // group cannot satisfy the check that it is absent.
  bool boxSeen = false, groupSeen = true;
  Driver driver([&] {
    HWND dialog = dialogs_test::waitForDialog(r.title);
    if (!dialog) return;
    HWND box = dialogs_test::findDescendantByText(dialog, L"Button", L"Lonely box");
    boxSeen = box != nullptr;
    groupSeen = dialogs_test::findDescendantByText(dialog, L"Static", L"Options:") ||
                dialogs_test::findDescendantByText(dialog, L"Button", L"Options:");
    if (box) SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    confirm(dialog, L"a.txt");
  });
  jbooleanArray states = nullptr;
  ASSERT_TRUE(run(r, &states).has_value());
  EXPECT_TRUE(boxSeen);
  EXPECT_FALSE(groupSeen);
  EXPECT_THAT(vm.booleanArrayValue(states), ::testing::ElementsAre(JNI_TRUE));
}

// Labels without states: the boxes start unticked and nothing is written past the states.
TEST_F(FileChooser, BoxesWithoutStatesAreNeverWrittenBack) {
  ScratchFolder folder;
  Request r;
  r.folder = folder.path();
  r.labels = std::vector<std::wstring>{L"Has state", L"Has none"};
  // One state for two labels: the second box has no element to start from and none to be written
  // to.
  r.states = std::vector<jboolean>{JNI_FALSE};
  bool secondUnticked = false;
  Driver driver([&] {
    HWND dialog = dialogs_test::waitForDialog(r.title);
    if (!dialog) return;
    HWND first = dialogs_test::findDescendantByText(dialog, L"Button", L"Has state");
    HWND second = dialogs_test::findDescendantByText(dialog, L"Button", L"Has none");
    if (!first || !second) return cancel(dialog);
    secondUnticked = SendMessageW(second, BM_GETCHECK, 0, 0) == BST_UNCHECKED;
    SendMessageW(first, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(second, BM_SETCHECK, BST_CHECKED, 0);
    confirm(dialog, L"a.txt");
  });
  jbooleanArray states = nullptr;
  ASSERT_TRUE(run(r, &states).has_value());
  EXPECT_TRUE(secondUnticked);
  // The array keeps its one element, which now holds the first box's tick; the tick of the second
  // box appears nowhere.
  EXPECT_THAT(vm.booleanArrayValue(states), ::testing::ElementsAre(JNI_TRUE));
}

TEST_F(FileChooser, FilterIndexChoosesTheStartFilter) {
  struct Case {
    jint index;
    LRESULT selected;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{-1, 0}}) {
    SCOPED_TRACE(c.index);
    ScratchFolder folder;
    Request r;
    r.folder = folder.path();
    r.filterNames = std::vector<std::wstring>{L"Text files", L"Log files"};
    // One pattern too many: only complete pairs become filters.
    r.filterPatterns = std::vector<std::wstring>{L"*.txt", L"*.log", L"*.*"};
    r.filterIndex = c.index;
    LRESULT selected = -2, count = -2;
    wchar_t first[256] = L"";
    Driver driver([&] {
      HWND dialog = dialogs_test::waitForDialog(r.title);
      if (!dialog) return;
      if (HWND combo = findDescendant(dialog, kFileTypeCombo)) {
        selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
        if (SendMessageW(combo, CB_GETLBTEXTLEN, 0, 0) < 256)
          SendMessageW(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
      }
      cancel(dialog);
    });
    EXPECT_FALSE(run(r).has_value());
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(count, 2);
    // A filter shows by its name, not by its pattern.
    EXPECT_EQ(std::wstring(first).rfind(L"Text files", 0), 0u) << velonar::testing::utf8(first);
  }
}

TEST_F(FileChooser, FilterPatternsShorterThanNamesUseOnlyPairs) {
  ScratchFolder folder;
  Request r;
  r.folder = folder.path();
  r.filterNames = std::vector<std::wstring>{L"Text files", L"Log files", L"All"};
  r.filterPatterns = std::vector<std::wstring>{L"*.txt"};
  r.filterIndex = 2;  // past the pairs: the dialog keeps a filter of its own
  LRESULT count = -2;
  Driver driver([&] {
    HWND dialog = dialogs_test::waitForDialog(r.title);
    if (!dialog) return;
    if (HWND combo = findDescendant(dialog, kFileTypeCombo))
      count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    cancel(dialog);
  });
  EXPECT_FALSE(run(r).has_value());
  // Three names and one pattern make one pair, so one filter is listed.
  EXPECT_EQ(count, 1);
}

// A flag named in both masks ends cleared. Multiple selection shows in the file list's style;
// set alone, it allows several items.
TEST_F(FileChooser, FlagInBothMasksEndsCleared) {
  // The first pass proves that the set mask alone reaches the dialog. Without it, a library that
  // ignored setOptions would pass the second pass too.
  for (bool cleared : {false, true}) {
    SCOPED_TRACE(cleared ? "set and cleared" : "set only");
    ScratchFolder folder;
    Request r;
    r.folder = folder.path();
    r.setOptions = FOS_ALLOWMULTISELECT;
    r.clearOptions = cleared ? jint{FOS_ALLOWMULTISELECT} : 0;
    HWND list = nullptr;
    LONG style = 0;
    Driver driver([&] {
      HWND dialog = dialogs_test::waitForDialog(r.title);
      if (!dialog) return;
      // The file list can appear later than the dialog window, so it is waited for and not looked
      // up once.
      list = dialogs_test::waitFor(
          [&]() -> HWND {
            HWND found = nullptr;
            EnumChildWindows(dialog, firstListView, reinterpret_cast<LPARAM>(&found));
            return found;
          },
          5000);
      // Read while the dialog is up: the handle is dead after run, where the test only checks that
      // it is not null.
      if (list) style = GetWindowLongW(list, GWL_STYLE);
      confirm(dialog, L"a.txt");
    });
    auto paths = run(r);
    ASSERT_TRUE(paths.has_value());
    EXPECT_THAT(*paths, ::testing::ElementsAre(folder.file(L"a.txt")));
    ASSERT_NE(list, nullptr) << "the dialog shows no file list";
    // LVS_SINGLESEL is the style of a list that takes one item, so it must be present exactly when
    // the flag was cleared.
    EXPECT_EQ((style & LVS_SINGLESEL) != 0, cleared);
  }
}

// The text arguments of displayDialog0, each null unless given; the others are plain.
struct Texts {
  // Strings with their own length, where Request has plain pointers: a U+0000 inside the text has
  // to reach vm.newString and not end it.
  std::optional<std::wstring> title, okLabel, folder, fileName, extension;
  std::optional<std::vector<std::wstring>> filterNames, filterPatterns, labels;
};

class FileChooserTexts : public FileChooser {
 protected:
  // Gives the raw result and starts no driver. Each test that uses it keeps a RefusedCreation
  // alive meanwhile, because nobody would close a dialog that did open.
  jobjectArray show(const Texts& t) {
    auto str = [&](const std::optional<std::wstring>& s) { return s ? vm.newString(*s) : nullptr; };
    auto arr = [&](const std::optional<std::vector<std::wstring>>& a) {
      return a ? vm.newStringArray(*a) : nullptr;
    };
    // As many states as labels, all unticked, so that a refusal cannot come from a mismatch
    // between the two.
    std::vector<jboolean> states(t.labels ? t.labels->size() : 0, JNI_FALSE);
    return vm.call(display, cls("VistaFileChooser"), jlong{0}, str(t.title), str(t.okLabel),
                   str(t.folder), str(t.fileName), 0, 0, JNI_FALSE, str(t.extension),
                   arr(t.filterNames), arr(t.filterPatterns), -1, arr(t.labels),
                   t.labels ? vm.newBooleanArray(states) : nullptr);
  }
};

TEST_F(FileChooserTexts, NamesHoldingUPlus0000AreRefusedUnshown) {
  // The length is given because the constructor without it would stop at the leading U+0000 and
  // make an empty string.
  const std::wstring nul(L"\0tail", 5);
  ScratchFolder folder;
  struct Case {
    int line;
    Texts texts;
    int dialogsMade;
  };
  const Case cases[] = {
      {__LINE__, {.folder = folder.path() + nul}, 0},
      {__LINE__, {.fileName = L"a.txt" + nul}, 0},
      // A title is data, shown up to its U+0000 as before: the dialog is made.
      {__LINE__, {.title = L"title" + nul, .folder = folder.path()}, 1},
  };
  for (const auto& c : cases) {
    dialogs_test::RefusedCreation creation;
    ASSERT_TRUE(creation.installed());
    // The result is null in every case, the title's too, since there the creation itself is
    // refused. The count of creations is what shows whether the library turned the text down
    // beforehand.
    EXPECT_TRUE(vm.isNull(show(c.texts))) << "case at line " << c.line;
    EXPECT_EQ(creation.calls(), c.dialogsMade) << "case at line " << c.line;
    EXPECT_FALSE(vm.exceptionPending()) << "case at line " << c.line;
  }
}

// Every text the dialog takes, long enough that its copy's size is its own.
TEST_F(FileChooserTexts, ACopyThatFailedShowsNoDialog) {
  const std::wstring big(4999, L'x');
  const std::vector<std::wstring> pair{L"first", big};
  const std::vector<std::wstring> plain{L"first", L"second"};
  struct Case {
    int line;
    Texts texts;
  };
  const Case cases[] = {
      {__LINE__, {.title = big}},
      {__LINE__, {.okLabel = big}},
      {__LINE__, {.folder = big}},
      {__LINE__, {.fileName = big}},
      {__LINE__, {.extension = big}},
      {__LINE__, {.filterNames = pair, .filterPatterns = plain}},
      {__LINE__, {.filterNames = plain, .filterPatterns = pair}},
      {__LINE__, {.labels = pair}},
  };
  for (const auto& c : cases) {
    dialogs_test::RefusedCreation creation;
    ASSERT_TRUE(creation.installed());
    {
      // Memory short, no exception.
      velonar::testing::ShortMemory failing(
          velonar::testing::ShortMemory::OfSize{velonar::testing::ShortMemory::copyOf(big.size())});
      ASSERT_TRUE(failing.installed());
      EXPECT_TRUE(vm.isNull(show(c.texts))) << "case at line " << c.line;
      EXPECT_EQ(failing.refused(), 1) << "case at line " << c.line;
      EXPECT_FALSE(vm.exceptionPending()) << "case at line " << c.line;
    }
    // The same copy refused by its text, through the host: no exception either.
    const int before = vm.refusedCopies();
    vm.failNext(jnihost::Fault::StringCopy, 1, std::string(big.size(), 'x'));
    EXPECT_TRUE(vm.isNull(show(c.texts))) << "case at line " << c.line;
    EXPECT_EQ(vm.refusedCopies(), before + 1) << "case at line " << c.line;
    EXPECT_FALSE(vm.exceptionPending()) << "case at line " << c.line;
    vm.clearFaults();
    EXPECT_EQ(creation.calls(), 0) << "case at line " << c.line;
  }
}

// velonar.dll's load requests, refused for shell32 so that no dialog can follow.
struct LoadRequest {
  std::string function;
  std::wstring name;
  DWORD flags;
};
// Shared at namespace scope because the replacements below are plain functions with no argument to
// carry a test's state. The list outlives the test, so the test empties it first.
std::vector<LoadRequest> loadRequests;
decltype(&LoadLibraryA) realLoadA = nullptr;
decltype(&LoadLibraryW) realLoadW = nullptr;
decltype(&LoadLibraryExW) realLoadExW = nullptr;
// Compares the last path component without regard to case: in "C:\x\SHELL32.dll" the last slash is
// at 4 and the comparison starts at 5. A bare name has no slash and is compared from 0, so a
// request by full path and one by name both count.
bool isShell32(const std::wstring& name) {
  const size_t slash = name.find_last_of(L"\\/");
  return lstrcmpiW(name.c_str() + (slash == std::wstring::npos ? 0 : slash + 1), L"shell32.dll") ==
         0;
}
HMODULE WINAPI loadA(LPCSTR name) {
  std::wstring wide;
  // Widened byte by byte, which is enough to compare an ASCII file name. A null name is recorded
  // as an empty string.
  for (const char* p = name; p && *p; ++p) wide += static_cast<wchar_t>(*p);
  loadRequests.push_back({"LoadLibraryA", wide, 0});
  // Fails as a real load does, with a null module and the last error set. The request is recorded
  // first, so refused ones are in the list as well.
  if (isShell32(wide)) return SetLastError(ERROR_MOD_NOT_FOUND), nullptr;
  return realLoadA(name);
}
HMODULE WINAPI loadW(LPCWSTR name) {
  loadRequests.push_back({"LoadLibraryW", name ? name : L"", 0});
  if (isShell32(loadRequests.back().name)) return SetLastError(ERROR_MOD_NOT_FOUND), nullptr;
  return realLoadW(name);
}
HMODULE WINAPI loadExW(LPCWSTR name, HANDLE file, DWORD flags) {
  // The flags are kept here because they decide where Windows looks; the other two functions take
  // none and record 0.
  loadRequests.push_back({"LoadLibraryExW", name ? name : L"", flags});
  if (isShell32(loadRequests.back().name)) return SetLastError(ERROR_MOD_NOT_FOUND), nullptr;
  return realLoadExW(name, file, flags);
}

TEST_F(FileChooserTexts, Shell32ComesFromTheSystemDirectory) {
  using velonar::testing::ImportHook;
  HMODULE dll = velonar::testing::library().module();
  loadRequests.clear();
  // All three load functions are replaced, so a request made through the wrong one is caught and
  // not missed.
  ImportHook a(dll, "kernel32.dll", "LoadLibraryA", reinterpret_cast<void*>(&loadA));
  ImportHook w(dll, "kernel32.dll", "LoadLibraryW", reinterpret_cast<void*>(&loadW));
  ImportHook ex(dll, "kernel32.dll", "LoadLibraryExW", reinterpret_cast<void*>(&loadExW));
  // These must be set before show runs the library, since any load other than shell32 is passed on
  // through them.
  realLoadA = a.original<decltype(&LoadLibraryA)>();
  realLoadW = w.original<decltype(&LoadLibraryW)>();
  realLoadExW = ex.original<decltype(&LoadLibraryExW)>();
  dialogs_test::RefusedCreation creation;
  EXPECT_TRUE(vm.isNull(show({})));
  // No request and one creation mean that the library already held its shell functions, so there
  // is no load left to observe.
  if (loadRequests.empty() && creation.calls() == 1)
    GTEST_SKIP() << "an earlier test of this process found the shell functions already";
  EXPECT_EQ(creation.calls(), 0) << "shown without its shell functions";
  ASSERT_FALSE(loadRequests.empty());
  for (const auto& r : loadRequests) {
    EXPECT_TRUE(isShell32(r.name));
    EXPECT_EQ(r.function, "LoadLibraryExW");
    // Compared for equality, not as one bit among others: this flag limits the search to the
    // system directory, and a further search flag would add other places.
    EXPECT_EQ(r.flags, static_cast<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32));
  }
}

}  // namespace
