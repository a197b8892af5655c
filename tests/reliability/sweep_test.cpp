// Bad-input sweep: every native of the list, called through the host with each argument in
// turn replaced by hostile values (null references, empty, huge and malformed strings, bad
// handles, extreme ints, unequal pairs, unterminated bytes), then by those of the argument's
// kind in the natives table (path-like names, format directives in texts, marked secrets,
// stale and foreign handles, codes just outside their enum's), and once more with each kind of
// JNI failure injected. Pass means no crash, no JNI violation, a result of the declared kind,
// nothing on standard output but the library's own diagnostic lines and never a secret there,
// and a code outside its enum's refused wherever the row's result can say so.
//
// Natives that act on the machine get arguments that name only what this test made (a key of
// its own, a temporary directory as the current directory, names that do not exist), and
// whatever a call created is removed again.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "common/dialog_dismisser.h"
#include "common/native_output.h"
#include "common/interface_codes.h"
#include "common/testing.h"

namespace {

using jnihost::NativeInfo;
using jnihost::Value;
using velonar::testing::DialogDismisser;
using velonar::testing::uniqueName;

std::string nameOf(const NativeInfo& n) {
  return std::string(n.cls) + "." + n.method;
}

// ---- hostile values --------------------------------------------------------------------------

using Maker = std::function<Value(jnihost::Vm&)>;
struct Case {
  std::string label;
  Maker make;
};

// A marker in every hostile string, so anything a native made from one can be found again.
const std::u16string kMark = u"velonar-sweep";

Value str(jnihost::Vm& vm, const std::u16string& s) {
  return Value::object(vm.newString(s));
}

std::vector<Case> hostileStrings() {
  return {
      {"null", [](jnihost::Vm&) { return Value::object(nullptr); }},
      {"empty", [](jnihost::Vm& vm) { return str(vm, u""); }},
      {"40000 units",
       [](jnihost::Vm& vm) { return str(vm, kMark + std::u16string(40000 - kMark.size(), u'v')); }},
      {"embedded U+0000",
       [](jnihost::Vm& vm) { return str(vm, kMark + std::u16string(u"\0tail", 5)); }},
      {"lone high surrogate", [](jnihost::Vm& vm) { return str(vm, kMark + u"\xD800"); }},
      {"lone low surrogate", [](jnihost::Vm& vm) { return str(vm, u"\xDC00" + kMark); }},
  };
}

std::vector<Case> casesFor(const std::string& type) {
  auto integer = [](jint i) { return [i](jnihost::Vm&) { return Value::integer(i); }; };
  auto longValue = [](jlong j) { return [j](jnihost::Vm&) { return Value::longValue(j); }; };
  auto null = [](jnihost::Vm&) { return Value::object(nullptr); };
  if (type == "I")
    return {{"0", integer(0)},
            {"-1", integer(-1)},
            {"INT_MIN", integer(INT32_MIN)},
            {"INT_MAX", integer(INT32_MAX)}};
  if (type == "J")
    return {{"-1", longValue(-1)},
            {"0", longValue(0)},
            {"unknown handle", longValue(0x7ffffff0)},
            {"LONG_MIN", longValue(INT64_MIN)},
            {"LONG_MAX", longValue(INT64_MAX)}};
  if (type == "Z")
    return {{"true", [](jnihost::Vm&) { return Value::boolean(true); }},
            {"false", [](jnihost::Vm&) { return Value::boolean(false); }}};
  if (type == "Ljava/lang/String;") return hostileStrings();
  if (type == "[Ljava/lang/String;") {
    std::vector<Case> cases{{"null", null}};
    cases.push_back({"empty array", [](jnihost::Vm& vm) {
                       return Value::object(vm.newObjectArray("java/lang/String", {}));
                     }});
    cases.push_back({"null element", [](jnihost::Vm& vm) {
                       jobject items[] = {nullptr, vm.newString(u"b")};
                       return Value::object(vm.newObjectArray("java/lang/String", items));
                     }});
    for (auto& s : hostileStrings()) {
      if (s.label == "null") continue;
      cases.push_back({"element " + s.label, [make = s.make](jnihost::Vm& vm) {
                         jobject items[] = {make(vm).v.l, make(vm).v.l};
                         return Value::object(vm.newObjectArray("java/lang/String", items));
                       }});
    }
    return cases;
  }
  if (type == "[B")
    return {
        {"null", null},
        {"empty",
         [](jnihost::Vm& vm) { return Value::object(vm.newByteArray(std::string_view())); }},
        {"unterminated",
         [](jnihost::Vm& vm) { return Value::object(vm.newByteArray(std::string_view("abc"))); }},
        {"40000 unterminated",
         [](jnihost::Vm& vm) { return Value::object(vm.newByteArray(std::string(40000, 'v'))); }},
        {"high bytes", [](jnihost::Vm& vm) {
           return Value::object(vm.newByteArray(std::string("\xff\xfe\x80", 3)));
         }}};
  if (type == "[I")
    return {{"null", null},
            {"empty", [](jnihost::Vm& vm) { return Value::object(vm.newIntArray({})); }},
            {"no such ids",
             [](jnihost::Vm& vm) {
               const jint ids[] = {-1, 0, INT32_MIN, INT32_MAX};
               return Value::object(vm.newIntArray(ids));
             }},
            {"65 unknown ids", [](jnihost::Vm& vm) {
               std::vector<jint> ids(65, INT32_MAX - 3);
               return Value::object(vm.newIntArray(ids));
             }}};
  if (type == "[Z")
    return {{"null", null},
            {"empty", [](jnihost::Vm& vm) { return Value::object(vm.newBooleanArray({})); }},
            {"one", [](jnihost::Vm& vm) {
               const jboolean b[] = {JNI_TRUE};
               return Value::object(vm.newBooleanArray(b));
             }}};
  if (type == "Ljava/lang/Object;") {
    std::vector<Case> cases = hostileStrings();
    cases.push_back({"Integer", [](jnihost::Vm& vm) {
                       Value arg = Value::integer(-1);
                       return Value::object(
                           vm.newObject("java/lang/Integer", "(I)V", std::span(&arg, 1)));
                     }});
    cases.push_back({"byte[]", [](jnihost::Vm& vm) {
                       return Value::object(vm.newByteArray(std::string(3, 'x')));
                     }});
    cases.push_back({"String[] with null", [](jnihost::Vm& vm) {
                       jobject items[] = {vm.newString(u"a"), nullptr};
                       return Value::object(vm.newObjectArray("java/lang/String", items));
                     }});
    cases.push_back({"plain Object", [](jnihost::Vm& vm) {
                       return Value::object(vm.newObject("java/lang/Object", "()V", {}));
                     }});
    return cases;
  }
  if (type == "Ljava/lang/reflect/Method;")
    return {{"null", null},
            {"method of another class", [](jnihost::Vm& vm) {
               return Value::object(vm.reflectedMethod("java/lang/Integer", "intValue", "()I"));
             }}};
  return {{"null", null}};
}

// ---- hostile values of an argument's kind -----------------------------------------------------

std::vector<jint> codesOf(const std::string& type) {
  std::vector<jint> codes;
  for (long long c : velonar::testing::codesOf(type)) codes.push_back(static_cast<jint>(c));
  return codes;
}

// The label every case of a code just outside its enum's has.
const std::string kOutsideCode = "outside its enum: ";

// Codes next to E's that E lacks: one below the lowest, one above the highest, and the first
// gap between them.
std::vector<Case> outsideCodes(const std::string& type) {
  const std::vector<jint> codes = codesOf(type);
  if (codes.empty()) return {};
  const auto [low, high] = std::minmax_element(codes.begin(), codes.end());
  auto lacks = [&](jint c) { return std::find(codes.begin(), codes.end(), c) == codes.end(); };
  std::vector<jint> outside{*low - 1, *high + 1};
  for (jint c = *low + 1; c < *high; ++c) {
    if (!lacks(c)) continue;
    outside.push_back(c);
    break;
  }
  std::vector<Case> cases;
  for (jint c : outside)
    cases.push_back(
        {kOutsideCode + std::to_string(c), [c](jnihost::Vm&) { return Value::integer(c); }});
  return cases;
}

// The enums whose other codes the interface passes on rather than refuses, with the reason;
// a native given a code outside any other enum's must answer its failure value.
const std::map<std::string, std::string> kPassedOnCodes = {
    {"Registry.View", "its bits join the access mask of each open untranslated"},
    {"Folders.Folder", "any other folder code is the desktop"},
    {"Dialogs.Icon", "any other code is an icon id, which shows no icon where none loads"},
};

// Every flag of E at once, and with a bit E lacks as well.
std::vector<Case> flagCombinations(const std::string& type) {
  jint all = 0;
  for (jint c : codesOf(type)) all |= c;
  jint unknown = 1;
  while (unknown && (all & unknown)) unknown <<= 1;
  return {{"every flag", [all](jnihost::Vm&) { return Value::integer(all); }},
          {"every flag and an unknown one",
           [all, unknown](jnihost::Vm&) { return Value::integer(all | unknown); }}};
}

// Names that mean more than they say to the platform's parsers. Each begins with the sweep's
// mark, or leads nowhere, so that what a native makes from one stays in the test's folder or
// below a key the sweep removes.
std::vector<Case> hostileNames() {
  auto name = [](std::u16string text) { return [text](jnihost::Vm& vm) { return str(vm, text); }; };
  return {
      {"name with ..", name(kMark + u"\\..\\" + kMark + u"-up")},
      {"name with forward slashes", name(kMark + u"/a/../b")},
      {"name with a trailing dot and blank", name(kMark + u". ")},
      {"name with wildcards", name(kMark + u"*?<>|\"")},
      {"name of a stream", name(kMark + u":stream:$DATA")},
      {"name with a device prefix", name(u"\\\\?\\" + kMark)},
      {"name on another computer", name(u"\\\\" + kMark + u"\\share\\" + kMark)},
      {"name with a component of 300 units", name(kMark + u"\\" + std::u16string(300, u'v'))},
  };
}

// The mark of every secret the sweep passes: standard output never shows it.
const std::u16string kSecretMark = u"velonar-secret";

// The handles the cases of one call made: closed after the call, unless the native closes
// what it is given (then closing them again could close a handle that took the number since).
class CaseHandles {
 public:
  static CaseHandles& current() {
    static CaseHandles handles;
    return handles;
  }
  Value keep(HANDLE h) {
    if (h) held_.push_back(h);
    return Value::longValue(static_cast<jlong>(reinterpret_cast<intptr_t>(h)));
  }
  void afterCall(bool closedByTheNative) {
    if (!closedByTheNative)
      for (HANDLE h : held_) CloseHandle(h);
    held_.clear();
  }

 private:
  std::vector<HANDLE> held_;
};

DWORD WINAPI endAtOnce(LPVOID) {
  return 0;
}

// A thread handle whose thread has ended: an object that is gone, under a handle still open.
Value endedThread(jnihost::Vm&) {
  HANDLE thread = CreateThread(nullptr, 0, endAtOnce, nullptr, 0, nullptr);
  if (thread) WaitForSingleObject(thread, INFINITE);
  return CaseHandles::current().keep(thread);
}

// The read end of a pipe whose write end is closed: a pipe that is broken.
Value brokenPipe(jnihost::Vm&) {
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 0)) return Value::longValue(0);
  CloseHandle(write);
  return CaseHandles::current().keep(read);
}

// A handle of an object of another kind: a set event, which no wait on it can hang on.
Value foreignObject(jnihost::Vm&) {
  return CaseHandles::current().keep(CreateEventW(nullptr, TRUE, TRUE, nullptr));
}

std::vector<Case> kindCases(const jnihost::ArgumentKind& kind) {
  auto integer = [](jint i) { return [i](jnihost::Vm&) { return Value::integer(i); }; };
  if (kind.kind == "name") return hostileNames();
  if (kind.kind == "text")
    return {{"text of format directives",
             [](jnihost::Vm& vm) { return str(vm, kMark + u" %s%n%S%x%p"); }}};
  if (kind.kind == "secret")
    return {{"marked secret", [](jnihost::Vm& vm) { return str(vm, kSecretMark + u"-1"); }},
            {"marked secret with U+0000",
             [](jnihost::Vm& vm) { return str(vm, kSecretMark + std::u16string(u"\0-2", 3)); }},
            {"marked secret of 40000 units", [](jnihost::Vm& vm) {
               return str(vm, kSecretMark + std::u16string(40000 - kSecretMark.size(), u's'));
             }}};
  if (kind.kind == "handle" || kind.kind == "process")
    return {
        {"handle of an ended thread", endedThread},
        {"handle of a broken pipe", brokenPipe},
        {"handle of an event", foreignObject},
        {"the current thread's pseudo handle", [](jnihost::Vm&) { return Value::longValue(-2); }}};
  if (kind.kind == "pid")
    return {{"own process id", integer(static_cast<jint>(GetCurrentProcessId()))},
            {"a thread's id", integer(static_cast<jint>(GetCurrentThreadId()))}};
  if (kind.kind == "code") return outsideCodes(kind.enumType);
  if (kind.kind == "flags") return flagCombinations(kind.enumType);
  return {};
}

// ---- arguments that name only what the test made ------------------------------------------

class Sweep : public velonar::testing::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    dir_ = std::wstring(temp) + uniqueName(L"velonar-sweep");
    ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr));
    GetCurrentDirectoryW(MAX_PATH, temp);
    oldDir_ = temp;
    // Relative names made from hostile strings land here, not in the build directory.
    SetCurrentDirectoryW(dir_.c_str());
    key_ = L"Software\\" + uniqueName(L"velonar-sweep");
    file_ = dir_ + L"\\file.txt";
    HANDLE f = CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    service_ = uniqueName(L"velonar-sweep-svc");
  }

  void TearDown() override {
    SetCurrentDirectoryW(oldDir_.c_str());
    removeMarkedKeys();
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(dir_), ignored);
    NativeTest::TearDown();
  }

  static std::u16string u16(const std::wstring& w) { return {w.begin(), w.end()}; }

  // The value a native's argument gets while another argument is swept.
  Value baseline(const NativeInfo& n, size_t index, const std::string& type) {
    const std::string name = nameOf(n);
    const std::string cls = n.cls;
    auto s = [&](const std::wstring& text) { return str(vm, u16(text)); };
    const bool registryValue = name == "NativeCalls.valueType0" ||
                               name == "NativeCalls.getQword0" || name == "NativeCalls.setQword0";
    if (registryValue) {
      if (index == 0) return Value::integer(2);  // HKEY_CURRENT_USER
      if (index == 1) return s(key_);
    }
    // A task dialog that closes itself while another argument is swept.
    if (name == "NativeCalls.showTaskDialog0" && index == 10) return Value::integer(200);
    if (cls == "Registry") {
      if (index == 0) return Value::integer(2);  // HKEY_CURRENT_USER
      if (index == 1) return s(key_);
      if (name == "Registry.setValue0" && index == 4) return Value::integer(1);
      if (name == "Registry.saveKey0" && index == 2) return s(dir_ + L"\\hive");
      // A hive that never exists: a swept path may name the root key itself, and restoring
      // over it would replace the whole of HKEY_CURRENT_USER.
      if (name == "Registry.restoreKey0" && index == 2) return s(dir_ + L"\\missing-hive");
    }
    if (name == "Win32Services.installService0") {
      if (index == 0) return s(service_);
      if (index == 2) return s(dir_ + L"\\missing-service.exe");
    }
    if (cls == "Win32Services" && index == 0) return s(service_);
    if (name == "Misc.moveWithDelayUntilReboot0" && index == 0) return s(file_);
    if (name == "ACLHandling.addACE" && index == 0) return s(file_);
    if (cls == "ShellLink" && index == 0 && type == "Ljava/lang/String;")
      return s(dir_ + L"\\sweep.lnk");
    if (name == "Win32CommunicationBackend.createListener0")
      return s(L"\\\\.\\pipe\\" + uniqueName(L"velonar-sweep"));
    if (name == "Win32UserInfo.addUser0" && index < 2) return s(uniqueName(L"vsweep"));
    if (name == "Win32UserInfo.executeElevated0" && index == 0) return s(dir_ + L"\\missing.exe");
    if (type == "I") return Value::integer(0);
    if (type == "J") return Value::longValue(cls == "Win32CommunicationBackend" ? -1 : 0);
    if (type == "Z") return Value::boolean(false);
    if (type == "[I") return Value::object(vm.newIntArray({}));
    if (type == "Ljava/lang/String;") return s(L"velonar-sweep-missing");
    return Value::object(nullptr);
  }

  // A registry native's text of 40000 units reaches the wine server as one request larger than
  // the 64 KiB its request pipe holds, and under a full run's load Wine's client has twice ended
  // the calling thread on such a request ("wine client error: partial write 65536";
  // enumValues0 and restoreKey0, once each in the full runs of two days), a fault of Wine's own.
  // Under Wine those natives are given 30000 units instead, which still make a request within
  // the pipe: longer than any registry name, and copied on the heap.
  static Case forWine(const NativeInfo& n, const Case& c) {
    const std::string cls = n.cls;
    if (!velonar::testing::isWine() || c.label != "40000 units" ||
        (cls != "Registry" && nameOf(n) != "FolderInfo.getPathFromRegistry0"))
      return c;
    return {"30000 units (under Wine)", [](jnihost::Vm& vm) {
              return str(vm, kMark + std::u16string(30000 - kMark.size(), u'v'));
            }};
  }

  // Arguments a native must never be given here, with the reason.
  static std::optional<std::string> excluded(const NativeInfo& n, size_t index, const Case& c) {
    const std::string name = nameOf(n);
    // The read end of an anonymous pipe may be a pipe's server end (it is under Wine):
    // connectNamedPipe0 then waits for its client, as it is meant to, and none comes.
    if (c.label == "handle of a broken pipe" &&
        name == "Win32CommunicationBackend.connectNamedPipe0")
      return "an anonymous pipe's server end waits for a client that never comes";
    // A real handle number could belong to this process's own objects.
    if (c.label == "unknown handle" &&
        (name == "Win32CommunicationBackend.closeHandle0" || name == "NativeCalls.closeProcess0"))
      return "could close a handle of the test itself";
    // Measured Wine faults that end the process (a stack overrun can even end it with status
    // 0): ShellExecuteW and CreateProcessW copy a long file or application name into a stack
    // buffer.
    if (velonar::testing::isWine()) {
      if (name == "Win32UserInfo.executeElevated0" && index == 0 && c.label == "40000 units")
        return "Wine's ShellExecuteW overruns its stack with a file name this long";
      if (name == "Misc.launch0" && index == 0 && c.label == "40000 units")
        return "Wine's CreateProcessW overruns its stack with an application name this long";
    }
    return std::nullopt;
  }

  // Undoes what a call may have made from its arguments.
  void cleanUp(const NativeInfo& n, std::span<const Value> args, const Value& result) {
    const std::string name = nameOf(n);
    if (name == "Win32CommunicationBackend.createListener0" && result.v.j != -1 && result.v.j != 0)
      CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(result.v.j)));
    if (name == "Win32CommunicationBackend.connectClient0" && result.v.j != 0 && result.v.j != -1)
      CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(result.v.j)));
    if (name == "NativeCalls.startProcess0" && result.v.j != 0) {
      HANDLE process = reinterpret_cast<HANDLE>(static_cast<intptr_t>(result.v.j));
      TerminateProcess(process, 0);
      CloseHandle(process);
    }
    if (name == "Win32Services.installService0" && result.v.i == 0 && !vm.isNull(args[0].v.l))
      removeService(vm.wstringValue(args[0].v.l));
    if (name == "Win32UserInfo.addUser0") {
      auto deleteUser = JNIHOST_NATIVE(velonar::testing::library(), Win32UserInfo, deleteUser0);
      auto deleteGroup =
          JNIHOST_NATIVE(velonar::testing::library(), Win32UserInfo, deleteLocalGroup0);
      if (!vm.isNull(args[0].v.l))
        vm.call(deleteUser, cls("Win32UserInfo"), nullptr, static_cast<jstring>(args[0].v.l));
      if (!vm.isNull(args[3].v.l))
        vm.call(deleteGroup, cls("Win32UserInfo"), nullptr, static_cast<jstring>(args[3].v.l));
    }
  }

  static void removeService(const std::wstring& name) {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!scm) return;
    std::wstring copy = name.substr(0, name.find(L'\0'));
    if (SC_HANDLE s = OpenServiceW(scm, copy.c_str(), DELETE)) {
      DeleteService(s);
      CloseServiceHandle(s);
    }
    CloseServiceHandle(scm);
  }

  // Keys made under HKEY_CURRENT_USER from a hostile path.
  static void removeMarkedKeys() {
    std::vector<std::wstring> marked;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
      DWORD size = 256;
      if (RegEnumKeyExW(HKEY_CURRENT_USER, i, name, &size, nullptr, nullptr, nullptr, nullptr))
        break;
      std::wstring n(name, size);
      if (n.find(L"velonar-sweep") != std::wstring::npos) marked.push_back(n);
    }
    for (const auto& k : marked)
      RegDeleteTreeW(HKEY_CURRENT_USER, k.c_str()), RegDeleteKeyW(HKEY_CURRENT_USER, k.c_str());
  }

  std::wstring dir_, oldDir_, key_, file_, service_;
};

// Ends the test process, naming the call, when one native call runs past its limit: a hang in
// a sweep then fails at once with the native and the case that hung, instead of running
// silently into the test's timeout.
class CallWatchdog {
 public:
  static constexpr ULONGLONG kLimitMs = 90000;

  CallWatchdog() : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), thread_([this] { run(); }) {}
  ~CallWatchdog() {
    SetEvent(stop_);
    thread_.join();
    CloseHandle(stop_);
  }
  void started(const std::string& call) {
    std::lock_guard lock(mu_);
    call_ = call;
    since_ = GetTickCount64();
  }
  void finished() {
    std::lock_guard lock(mu_);
    call_.clear();
  }

 private:
  void run() {
    while (WaitForSingleObject(stop_, 1000) == WAIT_TIMEOUT) {
      std::lock_guard lock(mu_);
      if (call_.empty() || GetTickCount64() - since_ < kLimitMs) continue;
      std::fprintf(stderr, "[ sweep    ] %s has run for %llu s: ending the test\n", call_.c_str(),
                   (GetTickCount64() - since_) / 1000);
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 3);
    }
  }
  HANDLE stop_;
  std::mutex mu_;
  std::string call_;
  ULONGLONG since_ = 0;
  std::thread thread_;
};

class SweepTest : public Sweep {
 protected:
  // Never called: ends the machine's session.
  // Natives the sweep leaves out, with the reason printed.
  static std::optional<std::string> neverCalled(const NativeInfo& n) {
    if (nameOf(n) == "Misc.reboot0") return "would restart the machine";
    // Measured: Wine's NetUserAdd reads through a null pointer for the records Windows takes;
    // test_accounts_fixture covers addUser0 against a stand-in netapi32.dll.
    if (nameOf(n) == "Win32UserInfo.addUser0" && velonar::testing::isWine())
      return "Wine's NetUserAdd faults on its records";
    return std::nullopt;
  }

  // Whether a result is a failure value of the row's result rule; none when the rule has no
  // failure value to tell.
  std::optional<bool> failed(const jnihost::ResultRule& rule, const std::string& type,
                             const Value& result) {
    if (rule.convention == "void" || rule.convention == "answer") return std::nullopt;
    if (type == "I") return rule.failsWith(result.v.i);
    if (type == "J") return rule.failsWith(result.v.j);
    if (type == "Z") return rule.convention == "bool" ? std::optional(!result.v.z) : std::nullopt;
    if (vm.isNull(result.v.l)) return rule.failsWithText(nullptr);
    std::u16string text;
    if (vm.classOf(result.v.l) == "java/lang/String") text = u16(vm.wstringValue(result.v.l));
    return rule.failsWithText(&text);
  }

  // `refusal`, when given, is the rule of a native called with a value its argument's kind
  // refuses: its result must be a failure value wherever the rule has one.
  void callOnce(const NativeInfo& n, std::vector<Value> args, const std::string& label,
                const jnihost::ResultRule* refusal = nullptr) {
    SCOPED_TRACE(nameOf(n) + " " + label);
    void* fn = velonar::testing::library().find(n.cls, n.method);
    ASSERT_NE(fn, nullptr);
    watchdog_.started(nameOf(n) + " " + label);
    jnihost::StdoutCapture capture;
    Value result = jnihost::callBySignature(vm, fn, n.signature, cls(n.cls), args);
    const std::string out = capture.finish();
    watchdog_.finished();
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(velonar::testing::isDiagnosticLine(line)) << "printed: " << line.substr(0, 200);
    EXPECT_EQ(out.find(std::string(kSecretMark.begin(), kSecretMark.end())), std::string::npos)
        << "a secret on standard output: " << out.substr(0, 200);
    EXPECT_EQ(velonar::testing::resultClassProblem(vm, jnihost::returnType(n.signature), result),
              "");
    if (refusal) {
      EXPECT_NE(failed(*refusal, jnihost::returnType(n.signature), result), false)
          << "a value its kind refuses was acted on";
    }
    EXPECT_THAT(vm.violations(), ::testing::IsEmpty());
    vm.clearViolations();
    if (vm.exceptionPending()) {
      ADD_FAILURE() << "exception left pending: " << vm.pendingExceptionClass();
      vm.clearException();
    }
    cleanUp(n, args, result);
    CaseHandles::current().afterCall(closesItsHandle(n));
    ++calls_;
  }

  static bool closesItsHandle(const NativeInfo& n) {
    return nameOf(n) == "Win32CommunicationBackend.closeHandle0" ||
           nameOf(n) == "NativeCalls.closeProcess0";
  }

  // Values the argument's kind refuses: a code outside its enum's (but where the interface
  // passes such codes on), and a name holding U+0000, which is taken whole or not at all.
  static bool mustBeRefused(const NativeInfo& n, size_t index, const jnihost::ArgumentKind& kind,
                            const Case& c) {
    if (c.label.starts_with(kOutsideCode)) return !kPassedOnCodes.count(kind.enumType);
    if (kind.kind != "name" || c.label != "embedded U+0000") return false;
    // Names a native may leave unread or answer otherwise, with the reason.
    const std::string name = nameOf(n);
    if (name == "ACLHandling.addACE" && index == 7) return false;  // read for an account only
    if (name == "FolderInfo.getShortPathName0") return false;      // refused by giving it back
    return true;
  }

  // Each argument in turn with the hostile values of its JNI type, then with those of its kind.
  void sweepNative(const NativeInfo& n) {
    const auto types = jnihost::parameterTypes(n.signature);
    const jnihost::NativeMeaning meaning = jnihost::meaningOf(n);
    ASSERT_EQ(meaning.arguments.size(), types.size()) << nameOf(n);
    std::vector<Value> base;
    for (size_t i = 0; i < types.size(); ++i) base.push_back(baseline(n, i, types[i]));
    if (types.empty()) callOnce(n, base, "without arguments");
    for (size_t i = 0; i < types.size(); ++i) {
      std::vector<Case> cases = casesFor(types[i]);
      for (Case& c : kindCases(meaning.arguments[i])) cases.push_back(std::move(c));
      for (const auto& listed : cases) {
        if (excluded(n, i, listed)) continue;
        const Case c = forWine(n, listed);
        std::vector<Value> args;
        for (size_t j = 0; j < types.size(); ++j)
          args.push_back(j == i ? c.make(vm) : baseline(n, j, types[j]));
        callOnce(n, args, "argument " + std::to_string(i + 1) + " " + c.label,
                 mustBeRefused(n, i, meaning.arguments[i], c) ? &meaning.result : nullptr);
      }
    }
    sweepPairs(n, types);
  }

  // Pairs of arrays read together, given with unequal lengths both ways.
  void sweepPairs(const NativeInfo& n, const std::vector<std::string>& types) {
    if (nameOf(n) != "VistaFileChooser.displayDialog0") return;
    auto strings = [&](int count) {
      std::vector<std::wstring> items;
      for (int i = 0; i < count; ++i) items.push_back(L"item" + std::to_wstring(i));
      return Value::object(vm.newStringArray(items));
    };
    auto states = [&](int count) {
      std::vector<jboolean> b(count, JNI_TRUE);
      return Value::object(vm.newBooleanArray(b));
    };
    for (auto [first, second] : {std::pair{3, 1}, std::pair{1, 3}, std::pair{2, 0}}) {
      std::vector<Value> args;
      for (size_t j = 0; j < types.size(); ++j) args.push_back(baseline(n, j, types[j]));
      args[9] = strings(first);    // filter names
      args[10] = strings(second);  // filter patterns
      args[12] = strings(first);   // check box labels
      args[13] = states(second);   // check box states
      callOnce(n, args, "pairs " + std::to_string(first) + "/" + std::to_string(second));
    }
  }

  // The native's own arguments, with each kind of JNI failure injected once.
  void sweepFaults(const NativeInfo& n) {
    const auto types = jnihost::parameterTypes(n.signature);
    static const jnihost::Fault kFaults[] = {
        jnihost::Fault::FindClass,      jnihost::Fault::GetMethodID,
        jnihost::Fault::NewString,      jnihost::Fault::NewObject,
        jnihost::Fault::NewObjectArray, jnihost::Fault::NewPrimitiveArray,
        jnihost::Fault::GetStringChars, jnihost::Fault::GetArrayElements,
    };
    for (auto fault : kFaults) {
      std::vector<Value> args;
      for (size_t j = 0; j < types.size(); ++j) args.push_back(baseline(n, j, types[j]));
      void* fn = velonar::testing::library().find(n.cls, n.method);
      SCOPED_TRACE(nameOf(n) + " with fault " + std::to_string(static_cast<int>(fault)));
      vm.failNext(fault, 1000);
      watchdog_.started(nameOf(n) + " with fault " + std::to_string(static_cast<int>(fault)));
      jnihost::StdoutCapture capture;
      Value result = jnihost::callBySignature(vm, fn, n.signature, cls(n.cls), args);
      capture.finish();
      watchdog_.finished();
      vm.clearFaults();
      EXPECT_THAT(vm.violations(), ::testing::IsEmpty());
      vm.clearViolations();
      vm.clearException();
      cleanUp(n, args, result);
      ++calls_;
    }
    sweepRefusedCopies(n, types);
  }

  // Each string argument in turn, long enough that its copy is made on the heap, with memory
  // short for that copy: the virtual machine has nothing to refuse, so nothing is left pending.
  void sweepRefusedCopies(const NativeInfo& n, const std::vector<std::string>& types) {
    const Case longText = hostileStrings()[2];
    ASSERT_EQ(longText.label, "40000 units");
    std::string text(kMark.begin(), kMark.end());
    text.resize(40000, 'v');
    for (size_t i = 0; i < types.size(); ++i) {
      if (types[i] != "Ljava/lang/String;" || excluded(n, i, longText)) continue;
      std::vector<Value> args;
      for (size_t j = 0; j < types.size(); ++j)
        args.push_back(j == i ? longText.make(vm) : baseline(n, j, types[j]));
      const int refused = vm.refusedCopies(), begun = vm.armedCopies();
      vm.failNext(jnihost::Fault::StringCopy, 1, text);
      callOnce(n, args, "argument " + std::to_string(i + 1) + " without memory for its copy");
      vm.clearFaults();
      // Every copy begun met the shortage; a native that stops before this argument's copy
      // (a dialog the system lacks, a step that failed first) begins none.
      EXPECT_EQ(vm.refusedCopies() - refused, vm.armedCopies() - begun)
          << nameOf(n) << " argument " << i + 1;
      refusedCopies_ += vm.refusedCopies() - refused;
    }
  }

  // Every native of the class: each argument in turn with every hostile value of its type,
  // then each JNI failure. Dialogs that appear are cancelled.
  // The first dialog of the process loads the common controls 6 through the library's own
  // context, as a launcher's first dialog does: shown here with no other thread at work, and
  // closed by its time limit. Under Wine a thread that walks this process's windows while that
  // first load runs (the dismisser below) has deadlocked on the loader's lock, twice in full
  // runs under load.
  void loadCommonControlsWithAFirstDialog() {
    auto show = JNIHOST_NATIVE(velonar::testing::library(), NativeCalls, showTaskDialog0);
    ASSERT_NE(show, nullptr);
    vm.call(show, cls("NativeCalls"), jlong{0}, vm.newString(uniqueName(L"sweep-first")), nullptr,
            nullptr, 0, 0, 0, nullptr, nullptr, 0, 1);
  }

  void sweepClass(const char* className) {
    const std::string swept = className;
    if (swept == "VistaTaskDialog" || swept == "VistaFileChooser" || swept == "NativeCalls")
      loadCommonControlsWithAFirstDialog();
    DialogDismisser dismisser;
    int natives = 0;
    for (std::span<const NativeInfo> list : {jnihost::natives(), jnihost::apiNatives()}) {
      for (const auto& n : list) {
        if (std::string(n.cls) != className) continue;
        if (const auto why = neverCalled(n)) {
          std::printf("[ sweep    ] %s left out: %s\n", nameOf(n).c_str(), why->c_str());
          continue;
        }
        sweepNative(n);
        sweepFaults(n);
        ++natives;
      }
    }
    EXPECT_GT(natives, 0) << className;
    std::printf("[ sweep    ] %s: %d natives, %d calls, %d copies refused\n", className, natives,
                calls_, refusedCopies_);
  }

  int calls_ = 0;
  int refusedCopies_ = 0;
  CallWatchdog watchdog_;
};

// One test per class keeps a crash's report to its class; every class of the list must
// appear here (checked below).
const char* const kSweptClasses[] = {"ACLHandling",     "FileVersion",
                                     "FolderInfo",      "Misc",
                                     "ObjectPicker",    "Registry",
                                     "ShellLink",       "VistaFileChooser",
                                     "VistaTaskDialog", "Win32CommunicationBackend",
                                     "Win32Services",   "Win32UserInfo",
                                     "WinGuiHelper"};

TEST_F(SweepTest, ACLHandling) {
  sweepClass("ACLHandling");
}
TEST_F(SweepTest, FileVersion) {
  sweepClass("FileVersion");
}
TEST_F(SweepTest, FolderInfo) {
  sweepClass("FolderInfo");
}
TEST_F(SweepTest, Misc) {
  sweepClass("Misc");
}
TEST_F(SweepTest, ObjectPicker) {
  sweepClass("ObjectPicker");
}
TEST_F(SweepTest, Registry) {
  sweepClass("Registry");
}
TEST_F(SweepTest, ShellLink) {
  sweepClass("ShellLink");
}
TEST_F(SweepTest, VistaFileChooser) {
  sweepClass("VistaFileChooser");
}
TEST_F(SweepTest, VistaTaskDialog) {
  sweepClass("VistaTaskDialog");
}
TEST_F(SweepTest, Win32CommunicationBackend) {
  sweepClass("Win32CommunicationBackend");
}
TEST_F(SweepTest, Win32Services) {
  sweepClass("Win32Services");
}
TEST_F(SweepTest, Win32UserInfo) {
  sweepClass("Win32UserInfo");
}
TEST_F(SweepTest, WinGuiHelper) {
  sweepClass("WinGuiHelper");
}

// The public API's own natives, as their own family.
const char* const kSweptApiClasses[] = {"NativeCalls"};

TEST_F(SweepTest, NativeCalls) {
  sweepClass("NativeCalls");
}

TEST(SweepCoverage, EveryClassOfTheListIsSwept) {
  std::set<std::string> listed, swept(std::begin(kSweptClasses), std::end(kSweptClasses));
  for (const auto& n : jnihost::natives()) listed.insert(n.cls);
  EXPECT_EQ(listed, swept);
  std::set<std::string> api, sweptApi(std::begin(kSweptApiClasses), std::end(kSweptApiClasses));
  for (const auto& n : jnihost::apiNatives()) api.insert(n.cls);
  EXPECT_EQ(api, sweptApi);
}

}  // namespace
