// Win32Services against the platform's real service manager, with test_service.exe as the
// service. Every test installs its services under unique names as manual-start services, and
// the fixture stops and removes them whatever happened.
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/freed_memory.h"
#include "common/import_hook.h"
#include "common/owners.h"
#include "common/run_time_lookups.h"
#include "common/testing.h"

namespace {

using velonar::Handle;
using velonar::RegKey;
using velonar::ServiceHandle;
using velonar::testing::copiedOnTheHeap;
using velonar::testing::FreedMemory;
using velonar::testing::ImportHook;
using velonar::testing::isWine;
using velonar::testing::kHeapCopyUnits;
using velonar::testing::programDirectory;
using velonar::testing::runProcess;
using velonar::testing::RunTimeLookups;
using velonar::testing::uniqueName;
using velonar::testing::utf8;

// Upper bound for waits that normally end much sooner: the event waits and each wait for a service
// process in removeService. A passing test does not spend this time; a failing one can spend up to
// 30 s on each such wait.
constexpr DWORD EVENT_WAIT_MS = 30000;

// A snapshot that owns its strings. When ok is false the service could not be read, and the other
// fields are just zeros and empty texts, so check ok before trusting them.
struct ServiceConfig {
  bool ok = false;
  DWORD serviceType = 0, startType = 0, errorControl = 0;
  std::wstring binary, display, account;
};

// The stored configuration, read directly from the manager.
ServiceConfig readConfig(const std::wstring& name) {
  ServiceConfig c;
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const ServiceHandle service(
      manager ? OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG) : nullptr);
  alignas(QUERY_SERVICE_CONFIGW) BYTE buffer[8192];
  auto* q = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
  DWORD needed = 0;
  if (service && QueryServiceConfigW(service.get(), q, sizeof buffer, &needed)) {
    c.ok = true;
    c.serviceType = q->dwServiceType;
    c.startType = q->dwStartType;
    c.errorControl = q->dwErrorControl;
    c.binary = q->lpBinaryPathName ? q->lpBinaryPathName : L"";
    c.display = q->lpDisplayName ? q->lpDisplayName : L"";
    c.account = q->lpServiceStartName ? q->lpServiceStartName : L"";
  }
  return c;
}

// Walks a list of names that ends with an empty name. For "a\0b\0\0" p stands at unit 0, then 2,
// then 4, where the NUL ends the loop with two names. A null list and an immediately empty one
// both give no names.
std::vector<std::wstring> splitList(const wchar_t* list) {
  std::vector<std::wstring> names;
  for (const wchar_t* p = list; p && *p; p += wcslen(p) + 1) names.emplace_back(p);
  return names;
}

// The stored dependencies. Wine's QueryServiceConfigW reports none although it stores them,
// so there they are read from the service's registry key.
std::vector<std::wstring> readDependencies(const std::wstring& name) {
  if (isWine()) {
    const std::wstring path = L"SYSTEM\\CurrentControlSet\\Services\\" + name;
    RegKey key;
    LSTATUS rc = velonar::testing::openOwnedKey(HKEY_LOCAL_MACHINE, path,
                                                KEY_QUERY_VALUE | KEY_WOW64_64KEY, key);
    EXPECT_EQ(rc, ERROR_SUCCESS) << "the key of the service";
    if (rc != ERROR_SUCCESS) return {};
    wchar_t data[8192] = {};
    DWORD bytes = sizeof data - 2 * sizeof(wchar_t);
    DWORD type = 0;
    rc = RegQueryValueExW(key.get(), L"DependOnService", nullptr, &type,
                          reinterpret_cast<BYTE*>(data), &bytes);
    key.reset();
    if (rc == ERROR_FILE_NOT_FOUND) return {};
    EXPECT_EQ(rc, ERROR_SUCCESS) << "DependOnService";
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    return splitList(data);
  }
  std::vector<std::wstring> names;
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const ServiceHandle service(
      manager ? OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG) : nullptr);
  alignas(QUERY_SERVICE_CONFIGW) BYTE buffer[8192];
  auto* q = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
  DWORD needed = 0;
  EXPECT_TRUE(service && QueryServiceConfigW(service.get(), q, sizeof buffer, &needed));
  if (service) names = splitList(q->lpDependencies);
  return names;
}

// The stored description; `present` is false when the manager reports none.
std::wstring readDescription(const std::wstring& name, bool* present = nullptr) {
  std::wstring text;
  if (present) *present = false;
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const ServiceHandle service(
      manager ? OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG) : nullptr);
  alignas(SERVICE_DESCRIPTIONW) BYTE buffer[8192];
  DWORD needed = 0;
  if (service && QueryServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, buffer,
                                      sizeof buffer, &needed)) {
    const wchar_t* d = reinterpret_cast<SERVICE_DESCRIPTIONW*>(buffer)->lpDescription;
    if (d && *d) {
      text = d;
      if (present) *present = true;
    }
  } else {
    ADD_FAILURE() << "QueryServiceConfig2W(description) failed: " << GetLastError();
  }
  return text;
}

// The state number of `sc query <name>`, the platform's own tool; -1 when it shows none.
int scQueryState(const std::wstring& name) {
  // Finds the first "STATE", then the next colon, and lets atoi skip the blanks and stop after the
  // digits: "STATE  : 1  STOPPED" gives 1. The number is positive, unlike queryStatus0's, which is
  // negated.
  const velonar::testing::ProcessResult r = runProcess(L"sc query " + name);
  const size_t at = r.output.find("STATE");
  if (at == std::string::npos) return -1;
  const size_t colon = r.output.find(':', at);
  if (colon == std::string::npos) return -1;
  return std::atoi(r.output.c_str() + colon + 1);
}

// An event of the test's own, named so that the service program finds it.
struct Event {
  // A manual-reset event that starts unsignaled. Once set it stays set, so a wait succeeds even
  // when the service signals before the test begins to wait, and it can be waited for again.
  HANDLE h = nullptr;
  explicit Event(const std::wstring& name) : h(CreateEventW(nullptr, TRUE, FALSE, name.c_str())) {}
  // The destructor closes the handle, so a copy would close it a second time.
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() {
    if (h) CloseHandle(h);
  }
  // Only a signaled event gives true; a timeout and a failed wait both give false. With 0 ms it
  // just asks for the current state.
  bool wait(DWORD ms = EVENT_WAIT_MS) const { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }
};

// What a test holds of one service. The events are created together with this object, before the
// service can be started, so they exist by the time its process looks for them.
struct TestService {
  std::wstring name;
  std::wstring commandLine;
  // The first two are awaited by the tests, while release is set by them: it lets a service that
  // holds back its stop finish it.
  Event running, stopped, release;
  TestService(const std::wstring& n, const std::wstring& base)
      : name(n),
        running(base + L"_running"),
        stopped(base + L"_stopped"),
        release(base + L"_release") {}
};

// The natives, through their exports as a virtual machine finds them.
#define SERVICES_NATIVE(method)                                                \
  auto method() {                                                              \
    return JNIHOST_NATIVE(velonar::testing::library(), Win32Services, method); \
  }
// Each line defines a function, so the export is looked up when a test asks for it and not while
// the program loads. That is why the tests write installService0() with parentheses inside
// vm.call.
SERVICES_NATIVE(installService0)
SERVICES_NATIVE(uninstallService0)
SERVICES_NATIVE(startService0)
SERVICES_NATIVE(stopService0)
SERVICES_NATIVE(queryStatus0)
SERVICES_NATIVE(getStartType0)
SERVICES_NATIVE(getServiceBinary0)
SERVICES_NATIVE(changeServiceConfig0)
SERVICES_NATIVE(setRestartServiceConfig0)
#undef SERVICES_NATIVE

// A ChangeServiceConfigW call as the manager would get it.
struct ConfigCall {
  // The texts are copies made during the call. They stay comparable after the native has returned
  // and released its own memory, which matters most for the password, whose original is wiped.
  DWORD serviceType, startType, errorControl;
  std::wstring binary, dependencies, account, password, display;  // "<null>" for none
};

// A ChangeServiceConfig2W call with its record read out.
struct Config2Call {
  // actionsGiven is kept beside actions because a null list and a list of zero entries both leave
  // the vector empty, yet the manager treats them differently.
  DWORD level;
  DWORD resetPeriod = 0;
  bool rebootMessage = false, command = false, actionsGiven = false;
  std::vector<SC_ACTION> actions;
  std::wstring description;
};

// What the service natives ask of the manager, recorded through the library's imports and
// its run-time lookup of ChangeServiceConfig2W while a ServiceCalls lives; each call goes on
// to the manager unless the test chooses its answer.
class ServiceCalls {
 public:
  // Recording begins here, so a test that installs its service first and then creates this object
  // sees only the calls that follow. The hooks are set on the library's module; calls made by the
  // test program itself are not meant to show up.
  ServiceCalls()
      : manager_(velonar::testing::library().module(), "advapi32.dll", "OpenSCManagerW",
                 reinterpret_cast<void*>(&openManager)),
        service_(velonar::testing::library().module(), "advapi32.dll", "OpenServiceW",
                 reinterpret_cast<void*>(&openService)),
        config_(velonar::testing::library().module(), "advapi32.dll", "ChangeServiceConfigW",
                reinterpret_cast<void*>(&changeConfig)) {
    // The records and the chosen answers are static and outlive the object. Without this reset,
    // calls or an error left by an earlier test would show up in the next one. A test must
    // therefore choose its answers after constructing the object.
    managerAccess.clear();
    serviceAccess.clear();
    configs.clear();
    configs2.clear();
    withoutAdministratorRights = false;
    configAnswered = false;
    config2Error.reset();
    // The hook functions forward through these pointers, so they have to be filled before a test
    // calls the first native.
    realManager = manager_.original<decltype(&OpenSCManagerW)>();
    realService = service_.original<decltype(&OpenServiceW)>();
    realConfig = config_.original<decltype(&ChangeServiceConfigW)>();
    // The library finds this function by a run-time lookup, so a hook on its import table would
    // not catch it. The redirect gets the replacement and the place where the real address
    // belongs, which changeConfig2 then calls.
    RunTimeLookups::redirect("ChangeServiceConfig2W", &changeConfig2, &realConfig2);
  }
  // To be asserted before the records are used. A hook that did not take hold would let calls pass
  // unseen, and a check that nothing was recorded would then succeed for the wrong reason.
  bool installed() const {
    return lookups_.installed() && freed_.installed() && manager_.installed() &&
           service_.installed() && config_.installed();
  }

  // Static because the hooks are plain function pointers and get no object to write to. All
  // instances would share this state, so only one ServiceCalls may live at a time.
  static inline std::vector<DWORD> managerAccess, serviceAccess;
  static inline std::vector<ConfigCall> configs;
  static inline std::vector<Config2Call> configs2;
  // The manager answers as it answers a caller without administrator rights: connecting
  // and enumerating only, and of a service its queries only.
  static inline bool withoutAdministratorRights = false;
  // ChangeServiceConfigW succeeds without reaching the manager.
  static inline bool configAnswered = false;
  // ChangeServiceConfig2W fails with this error without reaching the manager.
  static inline std::optional<DWORD> config2Error;

 private:
  static std::wstring text(LPCWSTR s) { return s ? s : L"<null>"; }
  static SC_HANDLE WINAPI openManager(LPCWSTR machine, LPCWSTR database, DWORD access) {
    managerAccess.push_back(access);
    constexpr DWORD kEveryone = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE |
                                SC_MANAGER_QUERY_LOCK_STATUS | STANDARD_RIGHTS_READ;
    if (withoutAdministratorRights && (access & ~kEveryone)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    return realManager(machine, database, access);
  }
  static SC_HANDLE WINAPI openService(SC_HANDLE manager, LPCWSTR name, DWORD access) {
    serviceAccess.push_back(access);
    // What a service's default security grants an interactive user.
    constexpr DWORD kEveryone = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
                                SERVICE_ENUMERATE_DEPENDENTS | SERVICE_USER_DEFINED_CONTROL |
                                READ_CONTROL;
    if (withoutAdministratorRights && (access & ~kEveryone)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    return realService(manager, name, access);
  }
  static BOOL WINAPI changeConfig(SC_HANDLE service, DWORD type, DWORD start, DWORD error,
                                  LPCWSTR binary, LPCWSTR group, LPDWORD tag, LPCWSTR dependencies,
                                  LPCWSTR account, LPCWSTR password, LPCWSTR display) {
    std::wstring list = dependencies ? L"" : L"<null>";
    for (const wchar_t* d = dependencies; d && *d; d += wcslen(d) + 1)
      list += d + std::wstring(L";");
    configs.push_back(
        {type, start, error, text(binary), list, text(account), text(password), text(display)});
    // The copy must be wiped before it goes back to the heap.
    if (password) FreedMemory::watch(password, (wcslen(password) + 1) * sizeof(wchar_t));
    if (configAnswered) return TRUE;
    return realConfig(service, type, start, error, binary, group, tag, dependencies, account,
                      password, display);
  }
  static BOOL WINAPI changeConfig2(SC_HANDLE service, DWORD level, LPVOID info) {
    Config2Call call{level};
    if (level == SERVICE_CONFIG_FAILURE_ACTIONS && info) {
      const auto* f = static_cast<const SERVICE_FAILURE_ACTIONSW*>(info);
      call.resetPeriod = f->dwResetPeriod;
      call.rebootMessage = f->lpRebootMsg != nullptr;
      call.command = f->lpCommand != nullptr;
      call.actionsGiven = f->lpsaActions != nullptr;
      for (DWORD i = 0; f->lpsaActions && i < f->cActions; ++i)
        call.actions.push_back(f->lpsaActions[i]);
    } else if (level == SERVICE_CONFIG_DESCRIPTION && info) {
      call.description = text(static_cast<const SERVICE_DESCRIPTIONW*>(info)->lpDescription);
    }
    configs2.push_back(call);
    if (config2Error) {
      SetLastError(*config2Error);
      return FALSE;
    }
    return realConfig2(service, level, info);
  }

  static inline decltype(&OpenSCManagerW) realManager;
  static inline decltype(&OpenServiceW) realService;
  static inline decltype(&ChangeServiceConfigW) realConfig;
  static inline decltype(&ChangeServiceConfig2W) realConfig2;
  // Members are destroyed in reverse order: the import hooks go first, then the memory watch that
  // changeConfig relies on, then the lookups. Moving a hook above freed_ would let it outlive what
  // it uses.
  RunTimeLookups lookups_;
  FreedMemory freed_;
  ImportHook manager_, service_, config_;
};

class Services : public velonar::testing::NativeTest {
 protected:
  // A failed ASSERT here skips the test body but still leads to TearDown. Without the service
  // program no test could start anything, so its absence is reported once and plainly at this
  // point.
  void SetUp() override {
    NativeTest::SetUp();
    k = cls("Win32Services");
    ASSERT_NE(k, nullptr);
    ASSERT_NE(GetFileAttributesW(serviceProgram().c_str()), INVALID_FILE_ATTRIBUTES)
        << "test_service.exe not built";
  }

  // The services are removed first, while their events are still open, because removeService sets
  // release. Clearing the list then closes the events, and the base fixture is taken down last.
  void TearDown() override {
    for (auto& s : services_) removeService(*s);
    services_.clear();
    NativeTest::TearDown();
  }

  static std::wstring serviceProgram() {
    return programDirectory() + L"\\fixtures\\test_service\\test_service.exe";
  }

  // A name that the fixture removes at the end, whether or not the test installs it, and
  // the command line that runs test_service.exe in `mode` with its `numbers`.
  TestService& reserve(const std::wstring& mode = L"quick", const std::wstring& numbers = L"") {
    const std::wstring name = uniqueName(L"velonar_svc");
    // The Global prefix puts the events into the namespace shared by all sessions. A service runs
    // in a session of its own and would not find names that are local to the session of the tests.
    const std::wstring base = L"Global\\" + name;
    // Held through a pointer, so the reference returned stays valid when a later call makes the
    // vector grow; several tests keep two or three of them at once.
    auto s = std::make_unique<TestService>(name, base);
    // For mode slow with numbers "22 300 3000" this gives the quoted program path, then slow, the
    // event base name and the three numbers. The quotes keep a path with blanks together as one
    // argument.
    s->commandLine = L"\"" + serviceProgram() + L"\" " + mode + L" " + base +
                     (numbers.empty() ? L"" : L" " + numbers);
    services_.push_back(std::move(s));
    return *services_.back();
  }

  // Installs test_service.exe through the native under test.
  TestService& install(const std::wstring& mode = L"quick", const std::wstring& numbers = L"",
                       const wchar_t* display = nullptr) {
    TestService& s = reserve(mode, numbers);
    // The default display name contains the unique service name, because the manager refuses a
    // display name that another service already has. A fixed default would make the second install
    // of a test fail.
    const std::wstring shown = display ? display : L"velonar test " + s.name;
    EXPECT_EQ(vm.call(installService0(), k, str(s.name), str(shown), str(s.commandLine)), 0);
    return s;
  }

  // A successful start only means that the manager accepted the request. The event comes from the
  // service itself, so tests that need a running service use this helper instead of the bare
  // native.
  void startAndWaitRunning(TestService& s) {
    ASSERT_EQ(vm.call(startService0(), k, str(s.name)), 0);
    ASSERT_TRUE(s.running.wait()) << "the service did not report running";
  }

  // Stops (by force if need be) and deletes a service with the raw calls, so that nothing is
  // left behind even when the natives misbehave.
  static void removeService(TestService& s) {
    SetEvent(s.release.h);
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return;
    const ServiceHandle service(OpenServiceW(manager.get(), s.name.c_str(), SERVICE_ALL_ACCESS));
    if (service) {
      SERVICE_STATUS_PROCESS sp{};
      DWORD needed = 0;
      if (QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&sp),
                               sizeof sp, &needed) &&
          sp.dwCurrentState != SERVICE_STOPPED) {
        const Handle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, sp.dwProcessId));
        SERVICE_STATUS status{};
        ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
        if (process && WaitForSingleObject(process.get(), EVENT_WAIT_MS) != WAIT_OBJECT_0) {
          ADD_FAILURE() << "service process did not end; terminating it";
          TerminateProcess(process.get(), 1);
          WaitForSingleObject(process.get(), EVENT_WAIT_MS);
        }
      }
      EXPECT_TRUE(DeleteService(service.get())) << "DeleteService: " << GetLastError();
    }
  }

  jstring str(const std::wstring& s) { return vm.newString(s); }

  // The sign tells the two kinds of result apart: a state comes back negated, an error as it is. A
  // stopped service gives -1 and a missing one 1060, so error 1 could not be mistaken for state 1.
  jint query(const std::wstring& name) { return vm.call(queryStatus0(), k, str(name)); }
  jint startType(const std::wstring& name) { return vm.call(getStartType0(), k, str(name)); }
  // The native answers in text for both outcomes: the stored command line, or a blank followed by
  // the error number, such as " 1060" for a service that does not exist.
  std::wstring binary(const std::wstring& name) {
    return vm.wstringValue(vm.call(getServiceBinary0(), k, str(name)));
  }
  // changeServiceConfig0 with only some arguments given; the rest are null or -1.
  struct Change {
    // The defaults mean no value given. For the two numbers that is -1, which as a DWORD is
    // 0xFFFFFFFF, the value of SERVICE_NO_CHANGE. Tests name just the fields they set, in the
    // order declared here.
    const wchar_t* display = nullptr;
    const wchar_t* commandLine = nullptr;
    jint serviceType = -1;
    jint startType = -1;
    const wchar_t* dependencies = nullptr;
    const wchar_t* account = nullptr;
    const wchar_t* password = nullptr;
    const wchar_t* description = nullptr;
  };
  jint change(const std::wstring& name, const Change& c) {
    // Null stays a null reference and an empty text becomes an empty Java string. The difference
    // counts: an empty description clears the stored one, a null description leaves it.
    auto s = [this](const wchar_t* t) { return t ? vm.newString(std::wstring_view(t)) : nullptr; };
    return vm.call(changeServiceConfig0(), k, str(name), s(c.display), s(c.commandLine),
                   c.serviceType, c.startType, s(c.dependencies), s(c.account), s(c.password),
                   s(c.description));
  }

  jclass k = nullptr;

 private:
  std::vector<std::unique_ptr<TestService>> services_;
};

TEST_F(Services, InstallMakesAManualStoppedServiceWithTheGivenValues) {
  TestService& s = install(L"quick", L"", L"Velonar display name");
  // The expected results are -1 for stopped and, on the next line, -3 for manual start. The same
  // facts are then checked through the manager's own functions and the platform's tool, so a wrong
  // sign or a mix-up in a native cannot confirm itself.
  EXPECT_EQ(query(s.name), -static_cast<jint>(SERVICE_STOPPED));
  EXPECT_EQ(startType(s.name), -static_cast<jint>(SERVICE_DEMAND_START));
  EXPECT_EQ(binary(s.name), s.commandLine);

  const ServiceConfig c = readConfig(s.name);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.serviceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(c.startType, static_cast<DWORD>(SERVICE_DEMAND_START));
  EXPECT_EQ(c.errorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(c.binary, s.commandLine);
  EXPECT_EQ(c.display, L"Velonar display name");
  // The install native takes no account, and a service created without one runs as LocalSystem.
  EXPECT_EQ(c.account, L"LocalSystem");
  EXPECT_TRUE(readDependencies(s.name).empty());

  EXPECT_EQ(scQueryState(s.name), static_cast<int>(SERVICE_STOPPED));
}

TEST_F(Services, ConfigurationsPastTheBufferReport122) {
  // A command line that fits the 8192-byte configuration reads back whole; one that does not
  // makes both configuration queries fail with ERROR_INSUFFICIENT_BUFFER.
  TestService& fits = reserve();
  // 3000 extra units take 6000 bytes, which leaves room within 8192 for the structure, the path
  // and the other texts.
  const std::wstring fitting = fits.commandLine + L" " + std::wstring(3000, L'f');
  ASSERT_EQ(vm.call(installService0(), k, str(fits.name), str(L"fits"), str(fitting)), 0);
  EXPECT_EQ(binary(fits.name), fitting);
  EXPECT_EQ(startType(fits.name), -static_cast<jint>(SERVICE_DEMAND_START));

  TestService& large = reserve();
  // 4500 extra units take 9000 bytes, so this text alone is larger than the buffer. Installing
  // still works; only reading the configuration back does not.
  const std::wstring tooLong = large.commandLine + L" " + std::wstring(4500, L'x');
  ASSERT_EQ(vm.call(installService0(), k, str(large.name), str(L"large"), str(tooLong)), 0);
  EXPECT_EQ(startType(large.name), static_cast<jint>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(binary(large.name), L" 122");
  // The status query does not read the configuration, so the long command line does not affect it.
  EXPECT_EQ(query(large.name), -static_cast<jint>(SERVICE_STOPPED));
}

TEST_F(Services, InstallOfAnExistingNameFailsAndLeavesTheService) {
  TestService& s = install();
  // An unlikely value is planted as the last error, so that an error left over from an earlier
  // call cannot pass for the one this call has to report.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(vm.call(installService0(), k, str(s.name), str(L"other display"), str(L"other.exe")),
            static_cast<jint>(ERROR_SERVICE_EXISTS));
  EXPECT_EQ(binary(s.name), s.commandLine);
  // No handle of the failed call keeps the service: it is removed at once.
  EXPECT_EQ(vm.call(uninstallService0(), k, str(s.name)), 0);
  EXPECT_EQ(query(s.name), static_cast<jint>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(Services, UninstallRemovesTheService) {
  TestService& s = install();
  EXPECT_EQ(vm.call(uninstallService0(), k, str(s.name)), 0);
  EXPECT_EQ(query(s.name), static_cast<jint>(ERROR_SERVICE_DOES_NOT_EXIST));
  // The blank in front marks the text as an error number and not a command line.
  EXPECT_EQ(binary(s.name), L" 1060");
  SetLastError(0xdeadbeef);
  EXPECT_EQ(vm.call(uninstallService0(), k, str(s.name)),
            static_cast<jint>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(Services, StartRunsTheServiceAndStopEndsIt) {
  TestService& s = install(L"quick");
  startAndWaitRunning(s);
  EXPECT_EQ(query(s.name), -static_cast<jint>(SERVICE_RUNNING));
  EXPECT_EQ(scQueryState(s.name), static_cast<int>(SERVICE_RUNNING));

  // The stop native returns 0 only after the service has reached the stopped state, so the two
  // queries that follow need no wait of their own.
  EXPECT_EQ(vm.call(stopService0(), k, str(s.name)), 0);
  EXPECT_EQ(query(s.name), -static_cast<jint>(SERVICE_STOPPED));
  EXPECT_EQ(scQueryState(s.name), static_cast<int>(SERVICE_STOPPED));
  EXPECT_TRUE(s.stopped.wait());
}

TEST_F(Services, StartOfARunningServiceReportsTheManagersError) {
  TestService& s = install(L"quick");
  startAndWaitRunning(s);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(vm.call(startService0(), k, str(s.name)),
            static_cast<jint>(ERROR_SERVICE_ALREADY_RUNNING));
}

TEST_F(Services, StopOfAStoppedServiceIs1062WithoutWaiting) {
  TestService& s = install();
  SetLastError(0xdeadbeef);
  // The difference of two tick counts is unsigned and stays right when the counter wraps between
  // them: from 0xFFFFFFF0 to 0x10 it is 32.
  const DWORD begin = GetTickCount();
  EXPECT_EQ(vm.call(stopService0(), k, str(s.name)), static_cast<jint>(ERROR_SERVICE_NOT_ACTIVE));
  // Any wait would take at least one 500 ms poll.
  EXPECT_LT(GetTickCount() - begin, 500u);
}

TEST_F(Services, SlowStopWithProgressIsWaitedForHoweverLongItTakes) {
  // 22 checkpoint rises 300 ms apart with a wait hint of 3000 ms: the whole stop takes more
  // than twice the hint, and every stretch without progress stays well within it.
  TestService& s = install(L"slow", L"22 300 3000");
  startAndWaitRunning(s);
  const DWORD begin = GetTickCount();
  EXPECT_EQ(vm.call(stopService0(), k, str(s.name)), 0);
  // 22 rises of 300 ms make about 6600 ms, so the bound of 6000 leaves some room. A wait that
  // measured the hint from the start of the stop, and not from the last progress, would have given
  // up at about half that time.
  EXPECT_GT(GetTickCount() - begin, 2 * 3000u);
  EXPECT_EQ(query(s.name), -static_cast<jint>(SERVICE_STOPPED));
}

TEST_F(Services, StuckStopIs5001OnceItsWaitHintHasPassed) {
  TestService& s = install(L"stuck", L"1000");
  startAndWaitRunning(s);
  const DWORD begin = GetTickCount();
  EXPECT_EQ(vm.call(stopService0(), k, str(s.name)), 5001);
  const DWORD elapsed = GetTickCount() - begin;
  // More than the hint, and no more than the hint, one poll and a generous margin.
  EXPECT_GT(elapsed, 1000u);
  // The upper bound is 4500 ms. With polls of 500 ms the wait usually ends near 1500 ms, since a
  // poll at exactly the hint does not count as past it; the remainder is for a busy machine.
  EXPECT_LT(elapsed, 1000u + 500u + 3000u);
  // The native gives up waiting but does not end the service, which is still stopping: the state
  // is -3.
  EXPECT_EQ(query(s.name), -static_cast<jint>(SERVICE_STOP_PENDING));
  EXPECT_EQ(scQueryState(s.name), static_cast<int>(SERVICE_STOP_PENDING));

  // Lets the held stop finish, which shows that the service can still reach its stopped state
  // after the native has given up on it.
  SetEvent(s.release.h);
  EXPECT_TRUE(s.stopped.wait());
  EXPECT_EQ(query(s.name), -static_cast<jint>(SERVICE_STOPPED));
}

// The service fails while it is still starting, once the start has been answered: the
// manager answers by the state it sees when it looks, and Wine's looks once the service's
// first report (start pending) came or its process ended, so a failure reported at once
// could be what it sees.
TEST_F(Services, StartIsAcceptedEvenWhenTheServiceFailsDuringItsStart) {
  TestService& s = install(L"failstart");
  EXPECT_EQ(vm.call(startService0(), k, str(s.name)), 0);
  EXPECT_EQ(query(s.name), -static_cast<jint>(SERVICE_START_PENDING));
  SetEvent(s.release.h);
  ASSERT_TRUE(s.stopped.wait());
  EXPECT_EQ(query(s.name), -static_cast<jint>(SERVICE_STOPPED));
  EXPECT_FALSE(s.running.wait(0));
}

TEST_F(Services, NamesThatDoNotExistReport1060) {
  const std::wstring missing = uniqueName(L"velonar_missing");
  // The calls are made while the array is filled and compared afterwards, so one wrong result does
  // not hide the others. getServiceBinary0 is checked separately because its result is a text.
  const struct {
    const char* native;
    jint result;
  } results[] = {
      {"uninstallService0", vm.call(uninstallService0(), k, str(missing))},
      {"startService0", vm.call(startService0(), k, str(missing))},
      {"stopService0", vm.call(stopService0(), k, str(missing))},
      {"queryStatus0", query(missing)},
      {"getStartType0", startType(missing)},
      {"changeServiceConfig0", change(missing, {.description = L"x"})},
      {"setRestartServiceConfig0",
       vm.call(setRestartServiceConfig0(), k, str(missing), JNI_TRUE, 1000)},
  };
  for (const auto& r : results)
    EXPECT_EQ(r.result, static_cast<jint>(ERROR_SERVICE_DOES_NOT_EXIST)) << r.native;
  EXPECT_EQ(binary(missing), L" 1060");
}

// What the manager itself answers when asked to open a service by this name.
DWORD openServiceError(const wchar_t* name) {
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return 0;
  SetLastError(0xdeadbeef);
  const ServiceHandle service(OpenServiceW(manager.get(), name, SERVICE_QUERY_STATUS));
  return service ? 0 : GetLastError();
}

TEST_F(Services, NullEmptyAndHugeNamesReportTheManagersError) {
  const std::wstring huge(40000, L'n');
  const struct {
    int line;
    const wchar_t* name;
  } cases[] = {{__LINE__, nullptr}, {__LINE__, L""}, {__LINE__, huge.c_str()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "line " << c.line);
    // The expectation comes from the manager and not from a fixed number, so the natives are held
    // to whatever this platform answers. The next two checks make sure that there was an error and
    // that the call really set it.
    const DWORD expected = openServiceError(c.name);
    ASSERT_NE(expected, 0u);
    ASSERT_NE(expected, 0xdeadbeefu);
    const jint e = static_cast<jint>(expected);
    jstring name = c.name ? vm.newString(std::wstring_view(c.name)) : nullptr;
    EXPECT_EQ(vm.call(queryStatus0(), k, name), e);
    EXPECT_EQ(vm.call(getStartType0(), k, name), e);
    EXPECT_EQ(vm.call(startService0(), k, name), e);
    EXPECT_EQ(vm.call(stopService0(), k, name), e);
    EXPECT_EQ(vm.call(uninstallService0(), k, name), e);
    EXPECT_EQ(vm.call(setRestartServiceConfig0(), k, name, JNI_FALSE, 0), e);
    // Nothing but the name is given, so the error has to come from opening the service.
    EXPECT_EQ(vm.call(changeServiceConfig0(), k, name, nullptr, nullptr, -1, -1, nullptr, nullptr,
                      nullptr, nullptr),
              e);
    jstring text = vm.call(getServiceBinary0(), k, name);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(vm.wstringValue(text), L" " + std::to_wstring(expected));
  }
}

TEST_F(Services, InstallWithoutANameOrCommandLineIsRejected) {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(manager);
  SetLastError(0xdeadbeef);
  // Held, so that a service made all the same is closed; an owner's close keeps the error.
  ASSERT_EQ(ServiceHandle(CreateServiceW(manager.get(), nullptr, nullptr, SERVICE_ALL_ACCESS,
                                         SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                         SERVICE_ERROR_NORMAL, L"x.exe", nullptr, nullptr, nullptr,
                                         nullptr, nullptr))
                .get(),
            nullptr);
  const jint noName = static_cast<jint>(GetLastError());
  manager.reset();
  ASSERT_NE(noName, 0);
  EXPECT_EQ(vm.call(installService0(), k, nullptr, str(L"display"), str(L"x.exe")), noName);

  TestService& s = reserve();
  const jint noCommandLine = vm.call(installService0(), k, str(s.name), str(L"display"), nullptr);
  EXPECT_NE(noCommandLine, 0);
  EXPECT_EQ(query(s.name), static_cast<jint>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(Services, ChangeWithOnlyTheNameRemovesTheDependenciesAndNothingElse) {
  TestService& other = install();
  TestService& s = install(L"quick", L"", L"Kept display");
  // A dependency and a description are stored first, so that the bare change has something to
  // remove and something to keep.
  ASSERT_EQ(change(s.name, {.dependencies = other.name.c_str(), .description = L"kept"}), 0);
  ASSERT_EQ(readDependencies(s.name), std::vector<std::wstring>{other.name});

  // A missing dependency text counts as an empty list and clears the stored one, unlike the other
  // arguments, where null means unchanged. A caller that wants to keep the dependencies has to
  // pass them with each change.
  EXPECT_EQ(change(s.name, {}), 0);
  EXPECT_TRUE(readDependencies(s.name).empty());
  const ServiceConfig c = readConfig(s.name);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.display, L"Kept display");
  EXPECT_EQ(c.binary, s.commandLine);
  EXPECT_EQ(c.startType, static_cast<DWORD>(SERVICE_DEMAND_START));
  EXPECT_EQ(c.serviceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(c.errorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(c.account, L"LocalSystem");
  EXPECT_EQ(readDescription(s.name), L"kept");
}

TEST_F(Services, DependencyTextWithEmptyNamesGivesExactlyTheNames) {
  TestService& a = install();
  TestService& b = install();
  TestService& s = install();
  // The text has the form "a,,b,": the gap in the middle and the comma at the end must not add
  // names. An empty name passed on would end the list early and lose b.
  const std::wstring text = a.name + L",," + b.name + L",";
  EXPECT_EQ(change(s.name, {.dependencies = text.c_str()}), 0);
  EXPECT_EQ(readDependencies(s.name), (std::vector<std::wstring>{a.name, b.name}));
  // A text of nothing but a comma holds no names, so it removes both dependencies stored above.
  EXPECT_EQ(change(s.name, {.dependencies = L","}), 0);
  EXPECT_TRUE(readDependencies(s.name).empty());
}

TEST_F(Services, ChangeSetsTheGivenValues) {
  TestService& s = install();
  const std::wstring commandLine = s.commandLine + L" extra";
  EXPECT_EQ(change(s.name, {.display = L"New display",
                            .commandLine = commandLine.c_str(),
                            .startType = SERVICE_DISABLED}),
            0);
  EXPECT_EQ(startType(s.name), -static_cast<jint>(SERVICE_DISABLED));
  EXPECT_EQ(binary(s.name), commandLine);
  const ServiceConfig c = readConfig(s.name);
  EXPECT_EQ(c.display, L"New display");
  EXPECT_EQ(c.startType, static_cast<DWORD>(SERVICE_DISABLED));

  // Only the start type is given this time, which shows that a disabled service can be set back
  // and that the value is not written just once.
  EXPECT_EQ(change(s.name, {.startType = SERVICE_DEMAND_START}), 0);
  EXPECT_EQ(startType(s.name), -static_cast<jint>(SERVICE_DEMAND_START));
}

// The manager starts an unquoted binary path as CreateProcessW reads it: the first prefix
// ending at a blank that names a program, so "C:\...\My App\test_service.exe" would run a
// planted "C:\...\My.exe" as the service's account. Such a path is stored with its program
// part quoted when exactly one prefix names a program, and refused otherwise: 161 when
// several do, 2 when none does. Quoted paths and paths without blanks are stored as given.
TEST_F(Services, AnUnquotedProgramPathWithBlanksIsQuotedOrRefused) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring root = std::wstring(temp) + uniqueName(L"velonar_svcpath");
  const std::wstring folder = root + L"\\My App", program = folder + L"\\test_service.exe";
  const std::wstring shorter = root + L"\\My.exe";
  ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(serviceProgram().c_str(), program.c_str(), TRUE));
  struct Case {
    int line;
    bool planted;          // the shorter program is there
    std::wstring program;  // the binary path's program part, unquoted
    jint result;
    bool quoted;  // stored with its program part quoted
  };
  const Case cases[] = {
      {__LINE__, false, program, 0, true},
      {__LINE__, true, program, static_cast<jint>(ERROR_BAD_PATHNAME), false},
      {__LINE__, false, root + L"\\Missing App\\x.exe", static_cast<jint>(ERROR_FILE_NOT_FOUND),
       false},
      {__LINE__, true, L"\"" + program + L"\"", 0, false},
      {__LINE__, true, serviceProgram(), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.planted) {
      ASSERT_TRUE(CopyFileW(serviceProgram().c_str(), shorter.c_str(), FALSE));
    }
    TestService& s = reserve();
    const std::wstring arguments = s.commandLine.substr(s.commandLine.find(L"\" ") + 1);
    const std::wstring line = c.program + arguments;
    EXPECT_EQ(vm.call(installService0(), k, str(s.name), str(s.name), str(line)), c.result);
    if (c.result == 0) {
      EXPECT_EQ(readConfig(s.name).binary, c.quoted ? L"\"" + c.program + L"\"" + arguments : line);
      // The same rule for a changed binary path.
      EXPECT_EQ(change(s.name, {.commandLine = line.c_str()}), 0);
      EXPECT_EQ(readConfig(s.name).binary, c.quoted ? L"\"" + c.program + L"\"" + arguments : line);
      startAndWaitRunning(s);
      EXPECT_EQ(vm.call(stopService0(), k, str(s.name)), 0);
    } else {
      EXPECT_EQ(query(s.name), static_cast<jint>(ERROR_SERVICE_DOES_NOT_EXIST));
    }
    DeleteFileW(shorter.c_str());
  }
  // An unquoted path that cannot be told apart changes nothing of a service.
  TestService& kept = install();
  ASSERT_TRUE(CopyFileW(serviceProgram().c_str(), shorter.c_str(), FALSE));
  EXPECT_EQ(change(kept.name, {.commandLine = (program + L" quick").c_str()}),
            static_cast<jint>(ERROR_BAD_PATHNAME));
  EXPECT_EQ(readConfig(kept.name).binary, kept.commandLine);
  for (const std::wstring& file : {shorter, program}) DeleteFileW(file.c_str());
  RemoveDirectoryW(folder.c_str());
  RemoveDirectoryW(root.c_str());
}

TEST_F(Services, SystemAccountNamesReachTheManagerAsLocalSystem) {
  TestService& s = install();
  const struct {
    int line;
    const wchar_t* account;
    const wchar_t* stored;
  } cases[] = {
      // Each case stores something other than the case before it.
      {__LINE__, L"NT AUTHORITY\\System", L"LocalSystem"},
      {__LINE__, L"nt authority\\system", L"nt authority\\system"},
      {__LINE__, L"NT AUTHORITY\\LocalSystem", L"LocalSystem"},
      {__LINE__, L"NT AUTHORITY\\SYSTEM", L"NT AUTHORITY\\SYSTEM"},
      {__LINE__, L"NT AUTHORITY\\LocalService", L"NT AUTHORITY\\LocalService"},
      {__LINE__, L"NT AUTHORITY\\System", L"LocalSystem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "line " << c.line);
    // The stored account is read back from the manager, so this covers the whole way through the
    // native and not just the rule for names. That rule matches exactly: "nt authority\system" in
    // small letters is passed on as it is.
    const jint result = change(s.name, {.account = c.account});
    if (result == 0) {
      EXPECT_EQ(readConfig(s.name).account, c.stored);
    } else {
      // A manager that checks accounts may refuse a name passed unchanged, never LocalSystem.
      EXPECT_NE(std::wstring(c.stored), L"LocalSystem");
      EXPECT_EQ(result, static_cast<jint>(ERROR_INVALID_SERVICE_ACCOUNT));
    }
  }
}

TEST_F(Services, EmptyDescriptionClearsItAndNullLeavesIt) {
  TestService& s = install();
  ASSERT_EQ(change(s.name, {.description = L"First description"}), 0);
  EXPECT_EQ(readDescription(s.name), L"First description");

  // Another value changes while the description is left out; the text set before has to survive.
  EXPECT_EQ(change(s.name, {.display = L"Changed display"}), 0);
  EXPECT_EQ(readDescription(s.name), L"First description");

  EXPECT_EQ(change(s.name, {.description = L""}), 0);
  // Starts as true, so a false afterwards can only have come from readDescription.
  bool present = true;
  EXPECT_EQ(readDescription(s.name, &present), L"");
  EXPECT_FALSE(present);
}

TEST_F(Services, RejectedDisplayNameIsTheResultAndSetsNoDescription) {
  TestService& taken = install(L"quick", L"", L"Velonar taken display");
  (void)taken;
  TestService& s = install(L"quick", L"", L"Velonar own display");
  // The manager's own answer to the same change.
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ServiceHandle service(OpenServiceW(manager.get(), s.name.c_str(), SERVICE_ALL_ACCESS));
  ASSERT_TRUE(service);
  SetLastError(0xdeadbeef);
  const BOOL accepted = ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                             SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, L"Velonar taken display");
  const DWORD expected = GetLastError();
  service.reset();
  manager.reset();
  ASSERT_FALSE(accepted) << "the manager accepts a display name that another service has";
  EXPECT_EQ(expected, static_cast<DWORD>(ERROR_DUPLICATE_SERVICE_NAME));

  EXPECT_EQ(change(s.name, {.display = L"Velonar taken display", .description = L"not set"}),
            static_cast<jint>(expected));
  bool present = true;
  EXPECT_EQ(readDescription(s.name, &present), L"");
  EXPECT_FALSE(present);
  EXPECT_EQ(readConfig(s.name).display, L"Velonar own display");
}

// readable keeps a platform that cannot report failure actions apart from a service that has none;
// both leave the list empty.
struct FailureActions {
  bool readable = false;
  DWORD resetPeriod = 0;
  std::vector<SC_ACTION> actions;
};

FailureActions readFailureActions(const std::wstring& name) {
  FailureActions f;
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const ServiceHandle service(
      manager ? OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG) : nullptr);
  alignas(SERVICE_FAILURE_ACTIONSW) BYTE buffer[8192];
  DWORD needed = 0;
  if (service && QueryServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, buffer,
                                      sizeof buffer, &needed)) {
    const auto* fa = reinterpret_cast<SERVICE_FAILURE_ACTIONSW*>(buffer);
    f.readable = true;
    f.resetPeriod = fa->dwResetPeriod;
    for (DWORD i = 0; i < fa->cActions; ++i) f.actions.push_back(fa->lpsaActions[i]);
  }
  return f;
}

// The failure actions as the native asks for them (ServiceCalls), since the platform here
// cannot report them: one restart after the delay, no reset period, no reboot message and
// no command; removal is a list of no actions, which the manager reads as none, where a
// missing list would leave them. The service is opened for the change and for the start a
// restart needs, and the manager's answer is the result. Where the manager reports the
// actions, it holds what was asked.
TEST_F(Services, RestartOnFailureIsSetAndRemoved) {
  TestService& s = install();
  ServiceCalls calls;
  ASSERT_TRUE(calls.installed());
  EXPECT_EQ(vm.call(setRestartServiceConfig0(), k, str(s.name), JNI_TRUE, 60000), 0);
  // Checked only where the platform can report the actions. The recorded calls further down are
  // checked in any case, so the test is not empty elsewhere.
  if (const FailureActions set = readFailureActions(s.name); set.readable) {
    EXPECT_EQ(set.resetPeriod, 0u);
    ASSERT_EQ(set.actions.size(), 1u);
    EXPECT_EQ(set.actions[0].Type, SC_ACTION_RESTART);
    EXPECT_EQ(set.actions[0].Delay, 60000u);
  }
  // The delay is given although restarts are turned off; it must not appear anywhere, as the
  // recorded list has to be empty.
  EXPECT_EQ(vm.call(setRestartServiceConfig0(), k, str(s.name), JNI_FALSE, 12345), 0);
  if (const FailureActions removed = readFailureActions(s.name); removed.readable) {
    EXPECT_TRUE(removed.actions.empty());
  }
  // The error comes from the change itself and is handed back as it is, 5. It is not turned into
  // the 5000 that stands for a refused connection to the manager.
  ServiceCalls::config2Error = ERROR_ACCESS_DENIED;
  EXPECT_EQ(vm.call(setRestartServiceConfig0(), k, str(s.name), JNI_TRUE, 1000),
            static_cast<jint>(ERROR_ACCESS_DENIED));

  // One record for each of the three calls above in their order: set, removed, refused. The
  // refused one counts because it is recorded before it is answered.
  ASSERT_EQ(ServiceCalls::configs2.size(), 3u);
  for (const Config2Call& call : ServiceCalls::configs2) {
    EXPECT_EQ(call.level, static_cast<DWORD>(SERVICE_CONFIG_FAILURE_ACTIONS));
    EXPECT_EQ(call.resetPeriod, 0u);
    EXPECT_FALSE(call.rebootMessage);
    EXPECT_FALSE(call.command);
    EXPECT_TRUE(call.actionsGiven) << "a missing list leaves the actions as they are";
  }
  const auto& set = ServiceCalls::configs2[0].actions;
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].Type, SC_ACTION_RESTART);
  EXPECT_EQ(set[0].Delay, 60000u);
  EXPECT_TRUE(ServiceCalls::configs2[1].actions.empty());
  // Holds for each opening by the library since the recording began. The openings by
  // readFailureActions are the test's own and are not part of this list.
  EXPECT_THAT(ServiceCalls::serviceAccess,
              ::testing::Each(static_cast<DWORD>(SERVICE_CHANGE_CONFIG | SERVICE_START)));
}

// The password reaches the manager whole, with the account as the manager names it, and its
// copy is wiped before its memory is freed. The change is recorded and answered
// (ServiceCalls), so that no account is set for real.
TEST_F(Services, ThePasswordReachesTheManagerAndItsCopyIsWiped) {
  TestService& s = install();
  ServiceCalls calls;
  ASSERT_TRUE(calls.installed());
  // Has to follow the construction of calls, which resets it to false.
  ServiceCalls::configAnswered = true;
  const struct {
    int line;
    const wchar_t* account;
    const wchar_t* password;
    const wchar_t* startName;
  } cases[] = {
      {__LINE__, L".\\velonar-svc", L"S3cret pass-word", L".\\velonar-svc"},
      {__LINE__, L"NT AUTHORITY\\System", L"any", L"LocalSystem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Starts each case with an empty record, so the count of one below refers to this change
    // alone.
    ServiceCalls::configs.clear();
    EXPECT_EQ(change(s.name, {.account = c.account, .password = c.password}), 0);
    ASSERT_EQ(ServiceCalls::configs.size(), 1u);
    EXPECT_EQ(ServiceCalls::configs[0].account, c.startName);
    EXPECT_EQ(ServiceCalls::configs[0].password, c.password);
    // Asked separately from the wipe, so the message tells whether the copy was kept or was
    // released with its content. The watch on it began when the password passed through
    // changeConfig.
    EXPECT_TRUE(FreedMemory::freed()) << "the password's copy was not freed";
    EXPECT_TRUE(FreedMemory::freedWiped()) << "the password's copy was freed unwiped";
  }
}

// A text whose copy finds no memory ends the native with ERROR_NOT_ENOUGH_MEMORY before any
// change, with nothing pending. Each refused text is long enough to be copied to the heap.
TEST_F(Services, RefusedStringCopiesEndTheNativeBeforeAnyChange) {
  auto refuse = [&](const std::wstring& text) {
    vm.failNext(jnihost::Fault::StringCopy, 1, utf8(text));
    return vm.refusedCopies();
  };
  auto refused = [&](int before) {
    EXPECT_EQ(vm.refusedCopies(), before + 1);
    EXPECT_FALSE(vm.exceptionPending());
    vm.clearFaults();
  };
  TestService& s = reserve();
  // Trailing blanks leave the program and its arguments as they are.
  const std::wstring commandLine = copiedOnTheHeap(s.commandLine, kHeapCopyUnits, L' ');
  int before = refuse(commandLine);
  EXPECT_EQ(vm.call(installService0(), k, str(s.name), str(L"display"), str(commandLine)),
            static_cast<jint>(ERROR_NOT_ENOUGH_MEMORY));
  refused(before);
  EXPECT_EQ(query(s.name), static_cast<jint>(ERROR_SERVICE_DOES_NOT_EXIST));

  TestService& t = install();
  const std::wstring display = copiedOnTheHeap(L"not set");
  before = refuse(display);
  EXPECT_EQ(change(t.name, {.display = display.c_str(), .description = L"not set"}),
            static_cast<jint>(ERROR_NOT_ENOUGH_MEMORY));
  refused(before);
  EXPECT_EQ(readConfig(t.name).display, L"velonar test " + t.name);
  EXPECT_EQ(readDescription(t.name), L"");

  // The text result is the error's, " 8": no exception stands in for it.
  const std::wstring name = copiedOnTheHeap(t.name);
  before = refuse(name);
  EXPECT_EQ(vm.wstringValue(vm.call(getServiceBinary0(), k, str(name))), L" 8");
  refused(before);
}

TEST_F(Services, NamesHoldingNulAreRefusedBeforeAnyChange) {
  // Cut at its U+0000, each would name the existing service or run its program.
  TestService& s = install();
  // The NUL is added as a counted unit, because a plain wide literal handed over as a pointer
  // would end at it and lose the tail.
  auto nul = [](const wchar_t* tail) { return std::wstring(1, L'\0') + tail; };
  const std::wstring cut = s.name + nul(L"-other");
  // The texts a change names or runs; the description shows whether anything was changed.
  auto changeWith = [&](const std::wstring& name, const std::wstring& commandLine,
                        const std::wstring& dependencies, const std::wstring& account) {
    // Passes whole strings with their lengths. The Change helper holds plain pointers, and a text
    // sent through it would already be cut at its NUL before the native saw it.
    return vm.call(changeServiceConfig0(), k, str(name), nullptr, str(commandLine), -1, -1,
                   str(dependencies), str(account), nullptr, str(L"not set"));
  };
  const jint refused = static_cast<jint>(ERROR_INVALID_NAME);
  const struct {
    int line;
    // The calls are stored and made in the loop below, so each one runs under the trace that names
    // its case.
    std::function<jint()> call;
  } cases[] = {
      {__LINE__, [&] { return vm.call(uninstallService0(), k, str(cut)); }},
      {__LINE__, [&] { return vm.call(startService0(), k, str(cut)); }},
      {__LINE__, [&] { return vm.call(stopService0(), k, str(cut)); }},
      {__LINE__, [&] { return query(cut); }},
      {__LINE__, [&] { return startType(cut); }},
      {__LINE__, [&] { return vm.call(setRestartServiceConfig0(), k, str(cut), JNI_TRUE, 1); }},
      {__LINE__, [&] { return change(cut, {.description = L"not set"}); }},
      {__LINE__, [&] { return changeWith(s.name, s.commandLine + nul(L" --other"), L"", L""); }},
      {__LINE__,
       [&] { return changeWith(s.name, s.commandLine, L"", L"LocalSystem" + nul(L"x")); }},
      {__LINE__, [&] { return changeWith(s.name, s.commandLine, L"a" + nul(L"b"), L""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "line " << c.line);
    EXPECT_EQ(c.call(), refused);
  }
  EXPECT_EQ(query(s.name), -static_cast<jint>(SERVICE_STOPPED));
  EXPECT_EQ(readDescription(s.name), L"");
  EXPECT_EQ(readConfig(s.name).binary, s.commandLine);
  // The text form of the same refusal: ERROR_INVALID_NAME is 123.
  EXPECT_EQ(vm.wstringValue(vm.call(getServiceBinary0(), k, str(cut))), L" 123");

  // A new service whose name or command line holds U+0000 is not made.
  TestService& t = reserve();
  EXPECT_EQ(
      vm.call(installService0(), k, str(t.name + nul(L"x")), str(L"display"), str(t.commandLine)),
      refused);
  EXPECT_EQ(vm.call(installService0(), k, str(t.name), str(L"display"),
                    str(t.commandLine + nul(L" --x"))),
            refused);
  EXPECT_EQ(query(t.name), static_cast<jint>(ERROR_SERVICE_DOES_NOT_EXIST));
}

// A caller without administrator rights gets only what the manager grants everyone
// (connecting and enumerating) and of a service only its queries. The platform here grants it
// everything, so the manager answers as the platform's would (ServiceCalls): each native that
// changes the manager's database asks it for full access, is refused and says 5000; starting
// and stopping ask only to connect and are refused by the service (5); the queries ask only to
// connect and to query, and still work.
TEST_F(Services, WithoutAdministratorRightsOnlyTheQueriesWork) {
  TestService& s = install();
  const std::wstring other = reserve().name;
  ServiceCalls calls;
  ASSERT_TRUE(calls.installed());
  ServiceCalls::withoutAdministratorRights = true;
  const struct {
    int line;
    std::function<jint()> call;
    DWORD access;
    std::vector<DWORD> serviceAccess;
    jint result;
  } cases[] = {
      {__LINE__,
       [&] {
         return vm.call(installService0(), k, str(other), str(L"display"), str(s.commandLine));
       },
       SC_MANAGER_ALL_ACCESS,
       {},
       5000},
      {__LINE__,
       [&] { return vm.call(uninstallService0(), k, str(s.name)); },
       SC_MANAGER_ALL_ACCESS,
       {},
       5000},
      {__LINE__,
       [&] { return change(s.name, {.description = L"x"}); },
       SC_MANAGER_ALL_ACCESS,
       {},
       5000},
      {__LINE__,
       [&] { return vm.call(setRestartServiceConfig0(), k, str(s.name), JNI_TRUE, 1000); },
       SC_MANAGER_ALL_ACCESS,
       {},
       5000},
      {__LINE__,
       [&] { return vm.call(startService0(), k, str(s.name)); },
       SC_MANAGER_CONNECT,
       {SERVICE_START},
       ERROR_ACCESS_DENIED},
      {__LINE__,
       [&] { return vm.call(stopService0(), k, str(s.name)); },
       SC_MANAGER_CONNECT,
       {SERVICE_STOP | SERVICE_QUERY_STATUS},
       ERROR_ACCESS_DENIED},
      {__LINE__,
       [&] { return query(s.name); },
       SC_MANAGER_CONNECT,
       {SERVICE_QUERY_STATUS},
       -static_cast<jint>(SERVICE_STOPPED)},
      {__LINE__,
       [&] { return startType(s.name); },
       SC_MANAGER_CONNECT,
       {SERVICE_QUERY_CONFIG},
       -static_cast<jint>(SERVICE_DEMAND_START)},
      {__LINE__,
       [&] { return binary(s.name) == s.commandLine ? 0 : -1; },
       SC_MANAGER_CONNECT,
       {SERVICE_QUERY_CONFIG},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ServiceCalls::managerAccess.clear();
    ServiceCalls::serviceAccess.clear();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_THAT(ServiceCalls::managerAccess, ::testing::ElementsAre(c.access));
    EXPECT_EQ(ServiceCalls::serviceAccess, c.serviceAccess);
  }
  EXPECT_THAT(ServiceCalls::configs, ::testing::IsEmpty());
  EXPECT_THAT(ServiceCalls::configs2, ::testing::IsEmpty());
  // Still stopped: the refused start started nothing.
  EXPECT_EQ(query(s.name), -static_cast<jint>(SERVICE_STOPPED));
}

}  // namespace
