#include "fuzz/scratch.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "common/testing.h"

namespace velonar::fuzz {

namespace {

using jnihost::Value;

const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingRenames[] = L"PendingFileRenameOperations";

std::u16string u16(const std::wstring& w) {
  return {w.begin(), w.end()};
}
std::wstring wide(const std::u16string& s) {
  return {s.begin(), s.end()};
}

bool startsWith(const std::u16string& s, Place p) {
  return !s.empty() && s[0] == static_cast<char16_t>(p);
}

// A text argument that must name something of the run: given the place in front when it does
// not begin with it (null and empty texts too, which would name a root or the current folder).
void keepIn(Arg& a, Place p, const std::u16string& joiner = u"") {
  if (a.type != Arg::Text) a = Arg::string(u"");
  if (!startsWith(a.text, p))
    a.text = std::u16string(1, static_cast<char16_t>(p)) + joiner + a.text;
}

void clampTime(Arg& a) {
  if (a.type == Arg::Int && (a.number < 0 || a.number > 2000))
    a.number = a.number == INT_MIN ? 0 : (a.number < 0 ? -a.number : a.number) % 2001;
}

bool isRegistryNative(const Native& n) {
  return std::string(n.info->cls) == "Registry" || n.name == "NativeCalls.valueType0" ||
         n.name == "NativeCalls.getQword0" || n.name == "NativeCalls.setQword0";
}

bool writesRegistry(const Native& n) {
  static const char* const kWriters[] = {
      "Registry.createKey0",  "Registry.setValue0", "Registry.deleteValue0", "Registry.deleteKey0",
      "Registry.restoreKey0", "Registry.saveKey0",  "NativeCalls.setQword0"};
  return std::find(std::begin(kWriters), std::end(kWriters), n.name) != std::end(kWriters);
}

// A program the run may start: this program, which ends at once on a command line it does not
// know; a text naming no program is refused by Windows.
void keepProgram(Arg& program, Arg& arguments) {
  if (program.type == Arg::Text && program.text.size() > 32767) program.text.resize(32767);
  if (program.type == Arg::Text && !startsWith(program.text, Place::Self) &&
      !startsWith(program.text, Place::Dir))
    keepIn(program, Place::Dir, u"\\");
  if (program.type == Arg::Null) {
    if (arguments.type != Arg::Text) arguments = Arg::string(u"");
    arguments.text =
        u"\"" + std::u16string(1, static_cast<char16_t>(Place::Self)) + u"\" " + arguments.text;
  }
}

LSTATUS deleteRunKeys(HKEY root, REGSAM view, const std::wstring& run) {
  HKEY software = nullptr;
  LSTATUS s = RegOpenKeyExW(root, L"Software", 0, KEY_READ | KEY_WRITE | view, &software);
  if (s) return s;
  std::vector<std::wstring> ours;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD size = 256;
    if (RegEnumKeyExW(software, i, name, &size, nullptr, nullptr, nullptr, nullptr)) break;
    if (std::wstring(name, size).rfind(run, 0) == 0) ours.emplace_back(name, size);
  }
  for (const auto& k : ours)
    RegDeleteTreeW(software, k.c_str()), RegDeleteKeyExW(software, k.c_str(), view, 0);
  RegCloseKey(software);
  return 0;
}

void deleteRunServices(const std::wstring& run) {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!scm) return;
  DWORD bytes = 0, count = 0, resume = 0;
  EnumServicesStatusExW(scm, SC_ENUM_PROCESS_INFO, SERVICE_WIN32 | SERVICE_DRIVER,
                        SERVICE_STATE_ALL, nullptr, 0, &bytes, &count, &resume, nullptr);
  std::vector<BYTE> buffer(bytes + 4096);
  resume = 0;
  if (EnumServicesStatusExW(scm, SC_ENUM_PROCESS_INFO, SERVICE_WIN32 | SERVICE_DRIVER,
                            SERVICE_STATE_ALL, buffer.data(), static_cast<DWORD>(buffer.size()),
                            &bytes, &count, &resume, nullptr)) {
    auto* list = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      if (std::wstring(list[i].lpServiceName).rfind(run, 0) != 0) continue;
      if (SC_HANDLE s = OpenServiceW(scm, list[i].lpServiceName, SERVICE_STOP | DELETE)) {
        SERVICE_STATUS status;
        ControlService(s, SERVICE_CONTROL_STOP, &status);
        DeleteService(s);
        CloseServiceHandle(s);
      }
    }
  }
  CloseServiceHandle(scm);
}

HWND makeWindow() {
  return CreateWindowExW(0, L"STATIC", L"velonar-fuzz", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                         nullptr, nullptr, nullptr);
}

}  // namespace

Scratch::Scratch(jnihost::TestVm& vm, const std::wstring& run) : vm_(vm), run_(run) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  auto at = [&](Place p) -> std::wstring& { return places_[static_cast<size_t>(p) - 0xE000]; };
  at(Place::Dir) = std::wstring(temp) + run + L"-dir";
  at(Place::File) = at(Place::Dir) + L"\\file.txt";
  at(Place::Key) = L"Software\\" + run;
  at(Place::Pipe) = L"\\\\.\\pipe\\" + run;
  at(Place::Service) = run + L"-svc";
  at(Place::Account) = run + L"u";
  at(Place::Self) = self;
  at(Place::Hive) = at(Place::Dir) + L"\\hive.dat";
  CreateDirectoryW(at(Place::Dir).c_str(), nullptr);
  // Relative names land in the folder.
  SetCurrentDirectoryW(at(Place::Dir).c_str());
  for (Place p : {Place::File, Place::Hive}) {
    HANDLE f = CreateFileW(at(p).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) WriteFile(f, "velonar", 7, nullptr, nullptr), CloseHandle(f);
  }
  HKEY key = nullptr;
  if (!RegCreateKeyExW(HKEY_CURRENT_USER, at(Place::Key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                       nullptr, &key, nullptr)) {
    RegSetValueExW(key, L"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"), 4);
    RegCloseKey(key);
  }
  window_ = makeWindow();
  goneWindow_ = makeWindow();
  DestroyWindow(goneWindow_);
  vm_.defineClass(
      "velonar/fuzz/Window",
      {{"<init>", "()V", false, false, [](JNIEnv*, jobject, auto) { return Value::none(); }},
       {"handle", "()J", false, false,
        [w = window_](JNIEnv*, jobject, auto) {
          return Value::longValue(static_cast<jlong>(reinterpret_cast<intptr_t>(w)));
        }},
       {"throwing", "()J", false, false, [](JNIEnv* env, jobject, auto) {
          env->ThrowNew(env->FindClass("java/lang/IllegalArgumentException"), "fuzz");
          return Value::longValue(0);
        }}});
  windowObject_ = vm_.newGlobal(vm_.newObject("velonar/fuzz/Window", "()V", {}));
  ensureChild();
  // A child that has ended, its handle kept so that its id is not given to another.
  std::wstring line = L"\"" + at(Place::Self) + L"\" --velonar-fuzz-exit";
  STARTUPINFOW si{sizeof(si)};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                     &exited_))
    WaitForSingleObject(exited_.hProcess, 30000);
  DWORD size = 0;
  hadPendingRenames_ = !RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames,
                                     RRF_RT_ANY | RRF_NOEXPAND, &pendingType_, nullptr, &size);
  pendingRenames_.resize(size);
  if (hadPendingRenames_)
    RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames, RRF_RT_ANY | RRF_NOEXPAND,
                 &pendingType_, pendingRenames_.data(), &size);
}

Scratch::~Scratch() {
  for (PROCESS_INFORMATION* p : {&child_, &exited_}) {
    if (!p->hProcess) continue;
    TerminateProcess(p->hProcess, 0);
    CloseHandle(p->hProcess);
    CloseHandle(p->hThread);
  }
  if (window_) DestroyWindow(window_);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  SetCurrentDirectoryW(temp);
  removeAll(run_);
}

void Scratch::ensureChild() {
  if (child_.hProcess && WaitForSingleObject(child_.hProcess, 0) == WAIT_TIMEOUT) return;
  if (child_.hProcess) CloseHandle(child_.hProcess), CloseHandle(child_.hThread);
  child_ = {};
  std::wstring line =
      L"\"" + places_[static_cast<size_t>(Place::Self) - 0xE000] + L"\" --velonar-fuzz-sleep";
  STARTUPINFOW si{sizeof(si)};
  CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &child_);
}

void Scratch::removeAll(const std::wstring& run) {
  for (HKEY root :
       {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, HKEY_USERS, HKEY_CURRENT_CONFIG})
    for (REGSAM view : {REGSAM{0}, REGSAM{KEY_WOW64_32KEY}, REGSAM{KEY_WOW64_64KEY}})
      deleteRunKeys(root, view, run);
  deleteRunServices(run);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(std::wstring(temp) + run + L"-dir"), ignored);
}

std::optional<std::string> Scratch::leftOut(const Native& n) {
  if (n.name == "Misc.reboot0") return "would restart the machine";
  // Measured: Wine's NetUserAdd reads through a null pointer for the records Windows takes;
  // test_accounts_fixture covers addUser0 against a stand-in netapi32.dll.
  if (n.name == "Win32UserInfo.addUser0" && velonar::testing::isWine())
    return "Wine's NetUserAdd faults on its records";
  return std::nullopt;
}

void Scratch::confine(const Native& n, Call& c) const {
  auto& a = c.args;
  const std::string cls = n.info->cls;
  if (isRegistryNative(n) && writesRegistry(n)) keepIn(a[1], Place::Key);
  if (n.name == "Registry.saveKey0" || n.name == "Registry.restoreKey0") keepIn(a[2], Place::Dir);
  if (n.name == "ACLHandling.addACE" || n.name == "ShellLink.createWide0" ||
      n.name == "ShellLink.create0")
    keepIn(a[0], Place::Dir);
  if (n.name == "Misc.moveWithDelayUntilReboot0") {
    keepIn(a[0], Place::Dir);
    if (a[1].type != Arg::Null) keepIn(a[1], Place::Dir);
  }
  if (n.name == "Misc.launch0" || n.name == "NativeCalls.startProcess0") {
    keepProgram(a[0], a[1]);
    // Measured: Wine's CreateProcessW faults or hangs (both bitnesses) on an application name
    // of more than about 1040 units, none of the library's doing.
    if (a[0].type == Arg::Text && velonar::testing::isWine()) {
      size_t units = 0, kept = 0;
      for (; kept < a[0].text.size() && units < 1000; ++kept)
        units += isPlace(a[0].text[kept]) ? places_[a[0].text[kept] - 0xE000].size() : 1;
      a[0].text.resize(kept);
    }
  }
  if (cls == "Win32Services") {
    keepIn(a[0], Place::Service);
    // A service of the run never runs this program: the manager would wait for it.
    for (Arg& x : a)
      if (x.type == Arg::Text)
        std::replace(x.text.begin(), x.text.end(), static_cast<char16_t>(Place::Self),
                     static_cast<char16_t>(Place::Dir));
  }
  if (n.name == "Win32UserInfo.deleteUser0" || n.name == "Win32UserInfo.deleteLocalGroup0") {
    keepIn(a[1], Place::Account);
    // The local machine only: another name is a network lookup.
    if (a[0].type == Arg::Text && a[0].text != u".") a[0] = Arg::string(u"");
  }
  if (n.name == "Win32UserInfo.addUser0")
    keepIn(a[0], Place::Account), keepIn(a[3], Place::Account);
  if (n.name == "Win32UserInfo.setLsaAccountRight0") keepIn(a[0], Place::Account);
  if (n.name == "Misc.terminateProcesses0") {
    // Only the run's children: any other id could be a process of the session.
    if (a[0].type == Arg::Ints)
      for (int64_t& p : a[0].numbers)
        if (p != kChildPid && p != kExitedChildPid && p != 0 && p != -1 && p != INT_MIN &&
            p != INT_MAX)
          p = kChildPid;
    clampTime(a[2]);
  }
  if (n.name == "NativeCalls.waitForProcess0") clampTime(a[1]);
  // Measured: Wine's task dialog lays out thousands of buttons for tens of seconds; a dialog
  // is given 64 texts in an array at most.
  if (n.name.find("Dialog") != std::string::npos || n.name == "VistaTaskDialog.show0" ||
      n.name == "VistaFileChooser.displayDialog0")
    for (Arg& x : a)
      if (x.type == Arg::Texts && x.items.size() > 64) x.items.resize(64);
  // Measured: Wine's shell faults reading address 0 when the file dialog is given a folder
  // parsed from a Unix-style root ("/"), which SHCreateItemFromParsingName accepts; the
  // library sets a folder only after that parse succeeded. Kept in open-findings.txt until it
  // is shown outside the library; here a leading "/" becomes "\\".
  if (n.name == "VistaFileChooser.displayDialog0" && velonar::testing::isWine() &&
      a[3].type == Arg::Text && !a[3].text.empty() && a[3].text[0] == u'/')
    a[3].text[0] = u'\\';
  // A listener waits for its next client without a time limit (so documented): one whose
  // client came and went without a word would wait for ever.
  if (n.name == "Win32CommunicationBackend.connectNamedPipe0" && a[0].type == Arg::Handle &&
      a[0].symbol == "pipe-server")
    a[0].symbol = "pipe-data";
  // A handle the native closes must be one the run made for it: another number could be a
  // handle of this program.
  if (n.name == "Win32CommunicationBackend.closeHandle0" || n.name == "NativeCalls.closeProcess0")
    if ((a[0].type == Arg::Handle && a[0].symbol == "stale") ||
        (a[0].type == Arg::Long && a[0].number != 0 && a[0].number != -1))
      a[0] = Arg::symbolic(Arg::Handle, "event");
  // A handle's number names one of the run's objects, or none: a small number could be a
  // handle of this program (its standard output, its journal).
  for (size_t i = 0; i < a.size(); ++i)
    if ((n.params[i].kind == "handle" || n.params[i].kind == "process") && a[i].type == Arg::Long &&
        a[i].number > 0 && a[i].number < 0x10000000)
      a[i] = Arg::symbolic(Arg::Handle, "event");
  // Owners: a window of the run, or none.
  for (size_t i = 0; i < a.size(); ++i)
    if (n.params[i].jni == "J" && n.params[i].kind == "handle" &&
        cls != "Win32CommunicationBackend" && a[i].type == Arg::Long && a[i].number != 0 &&
        a[i].number != -1)
      a[i] = Arg::symbolic(Arg::Handle, "window");
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].type == Arg::Pid && a[i].symbol == "self" && n.name == "Misc.terminateProcesses0")
      a[i].symbol = "child";
}

std::u16string Scratch::resolve(const std::u16string& text) const {
  std::u16string out;
  for (char16_t u : text)
    out += isPlace(u) ? u16(places_[static_cast<size_t>(u) - 0xE000]) : std::u16string(1, u);
  return out;
}

jlong Scratch::pipeEnd(bool server, bool withData) {
  const std::wstring name =
      places_[static_cast<size_t>(Place::Pipe) - 0xE000] + L"-made" + std::to_wstring(++pipes_);
  HANDLE listener = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                     1, 65536, 65536, 0, nullptr);
  HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  if (withData && client != INVALID_HANDLE_VALUE) {
    // A frame whose length claims more than follows, then the peer is gone.
    const unsigned char frame[] = {0x10, 0x00, 0x00, 0x00, 'v', 'e', 'l'};
    DWORD written = 0;
    WriteFile(client, frame, sizeof frame, &written, nullptr);
  }
  HANDLE keep = server ? listener : client, gone = server ? client : listener;
  if (gone != INVALID_HANDLE_VALUE) CloseHandle(gone);
  if (keep == INVALID_HANDLE_VALUE) return -1;
  made_.push_back(keep);
  return static_cast<jlong>(reinterpret_cast<intptr_t>(keep));
}

Value Scratch::handle(const std::string& s) {
  auto number = [](HANDLE h) {
    return Value::longValue(static_cast<jlong>(reinterpret_cast<intptr_t>(h)));
  };
  if (s == "pipe-server" || s == "pipe-client" || s == "pipe-data")
    return Value::longValue(pipeEnd(s != "pipe-client", s == "pipe-data"));
  if (s == "window") return number(window_);
  if (s == "window-gone") return number(goneWindow_);
  if (s == "window-object") return Value::object(vm_.newObject("velonar/fuzz/Window", "()V", {}));
  HANDLE h = nullptr;
  if (s == "event" || s == "stale") h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (s == "file")
    h = CreateFileW(places_[static_cast<size_t>(Place::File) - 0xE000].c_str(),
                    GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  if (s == "process" || s == "process-done") {
    if (s == "process") ensureChild();
    HANDLE from = s == "process" ? child_.hProcess : exited_.hProcess;
    if (from)
      DuplicateHandle(GetCurrentProcess(), from, GetCurrentProcess(), &h, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
  }
  if (!h || h == INVALID_HANDLE_VALUE) return Value::longValue(0);
  if (s == "stale") {
    CloseHandle(h);
    return number(h);
  }
  made_.push_back(h);
  return number(h);
}

Value Scratch::value(const Arg& a) {
  auto pid = [&](const std::string& s) -> jint {
    if (s == "child") return (ensureChild(), static_cast<jint>(child_.dwProcessId));
    if (s == "child-done") return static_cast<jint>(exited_.dwProcessId);
    return static_cast<jint>(GetCurrentProcessId());
  };
  switch (a.type) {
    case Arg::Int:
      return Value::integer(static_cast<jint>(a.number));
    case Arg::Long:
      return Value::longValue(a.number);
    case Arg::Bool:
      return Value::boolean(a.number != 0);
    case Arg::Text: {
      std::u16string text = resolve(a.text);
      if (text.size() > longestText_) text.resize(longestText_);
      return Value::object(vm_.newString(text));
    }
    case Arg::Bytes:
      return Value::object(vm_.newByteArray(std::string_view(a.bytes)));
    case Arg::Ints: {
      std::vector<jint> v;
      for (int64_t x : a.numbers)
        v.push_back(x == kChildPid         ? pid("child")
                    : x == kExitedChildPid ? pid("child-done")
                                           : static_cast<jint>(x));
      return Value::object(vm_.newIntArray(v));
    }
    case Arg::Bools: {
      std::vector<jboolean> v;
      for (int64_t x : a.numbers) v.push_back(x ? JNI_TRUE : JNI_FALSE);
      return Value::object(vm_.newBooleanArray(v));
    }
    case Arg::Texts: {
      std::vector<jobject> items;
      for (const Arg& i : a.items)
        items.push_back(i.type == Arg::Text ? vm_.newString(resolve(i.text).substr(0, longestText_))
                                            : nullptr);
      return Value::object(vm_.newObjectArray("java/lang/String", items));
    }
    case Arg::Integer: {
      Value n = Value::integer(static_cast<jint>(a.number));
      return Value::object(vm_.newObject("java/lang/Integer", "(I)V", std::span(&n, 1)));
    }
    case Arg::Expand: {
      Value s = Value::object(vm_.newString(resolve(a.text).substr(0, longestText_)));
      return Value::object(
          vm_.newObject(VELONAR_EXPAND_STRING_CLASS, "(Ljava/lang/String;)V", std::span(&s, 1)));
    }
    case Arg::Object:
      return Value::object(vm_.newObject("java/lang/Object", "()V", {}));
    case Arg::Method: {
      const size_t a1 = a.symbol.find(' '), a2 = a.symbol.rfind(' ');
      return Value::object(vm_.reflectedMethod(
          a.symbol.substr(0, a1), a.symbol.substr(a1 + 1, a2 - a1 - 1), a.symbol.substr(a2 + 1)));
    }
    case Arg::Handle:
      return handle(a.symbol);
    case Arg::Pid:
      return Value::integer(pid(a.symbol));
    default:
      return Value::object(nullptr);
  }
}

std::vector<Value> Scratch::make(const Native& n, const Call& call) {
  made_.clear();
  keepMade_ =
      n.name == "Win32CommunicationBackend.closeHandle0" || n.name == "NativeCalls.closeProcess0";
  // A text of scratch names resolves to far more than it was written as: 70000 units at most,
  // and under Wine 30000 for the registry, whose requests of more than 64 KiB Wine's client
  // has been seen to fail by ending the thread (as the sweep measured).
  longestText_ = velonar::testing::isWine() &&
                         (isRegistryNative(n) || n.name == "FolderInfo.getPathFromRegistry0")
                     ? 30000
                     : 70000;
  std::vector<Value> out;
  for (size_t i = 0; i < n.params.size(); ++i) {
    Value v = i < call.args.size() ? value(call.args[i]) : Value::none();
    // A value of another JNI type than the parameter's (a corpus line of an older table):
    // the plainest of the right one.
    const std::string& jni = n.params[i].jni;
    const jnihost::Kind want = jni == "I"   ? jnihost::Kind::Int
                               : jni == "J" ? jnihost::Kind::Long
                               : jni == "Z" ? jnihost::Kind::Boolean
                                            : jnihost::Kind::Object;
    if (v.kind != want)
      v = want == jnihost::Kind::Int       ? Value::integer(0)
          : want == jnihost::Kind::Long    ? Value::longValue(0)
          : want == jnihost::Kind::Boolean ? Value::boolean(false)
                                           : Value::object(nullptr);
    out.push_back(v);
  }
  return out;
}

void Scratch::release(const Native& n, const Value& result) {
  if (!keepMade_)
    for (HANDLE h : made_) CloseHandle(h);
  made_.clear();
  auto returned = [&] { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(result.v.j)); };
  if ((n.name == "Win32CommunicationBackend.createListener0" ||
       n.name == "Win32CommunicationBackend.connectClient0") &&
      result.v.j != -1 && result.v.j != 0)
    CloseHandle(returned());
  if (n.name == "NativeCalls.startProcess0" && result.v.j != 0) {
    TerminateProcess(returned(), 0);
    CloseHandle(returned());
  }
  if (n.name == "Misc.moveWithDelayUntilReboot0") {
    if (hadPendingRenames_)
      RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames, pendingType_,
                      pendingRenames_.data(), static_cast<DWORD>(pendingRenames_.size()));
    else
      RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSessionManager, kPendingRenames);
  }
  (void)wide;
}

}  // namespace velonar::fuzz
