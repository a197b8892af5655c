// The failure record over the whole list: every native of natives.inc, the interface's and
// the API's, made to fail for real (a missing key, service, file or program, a refused name,
// a bad handle; where nothing else reaches the path, a refusal of the host or of a Windows
// function through the seams) records its code under its own name, and a call that succeeds
// leaves no code for it. A native without a row here fails the coverage test, unless it is
// one that has no failure path, listed with the reason.
#include <windows.h>
#include <objbase.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/import_hook.h"
#include "common/run_time_lookups.h"
#include "common/testing.h"
#include "reliability/natives.h"
#include "system/children.h"

namespace {

using jnihost::NativeInfo;
using jnihost::Value;
using velonar::testing::ImportHook;
using velonar::testing::library;
using velonar::testing::RunTimeLookups;
using velonar::testing::uniqueName;

std::string nameOf(const NativeInfo& n) {
  return std::string(n.cls) + "." + n.method;
}

// The natives that cannot fail, with the reason: nothing they do has a failure to record.
const std::map<std::string, std::string> kNeverFail = {
    {"Win32CommunicationBackend.getInvalidHandle0", "a constant"},
    {"Win32CommunicationBackend.getCurrentProcessId0", "GetCurrentProcessId cannot fail"},
    {"Registry.changeNotifyAssociations0", "a notice that reports nothing"},
    {"ShellLink.uninitialize", "closes only what initialize0 opened, and is always true"},
    {"Misc.getPhysicalMemory0", "falls back to GlobalMemoryStatus, which cannot fail"},
    {"NativeCalls.failureOf0", "reads the record, records nothing"},
#ifdef _WIN64
    {"NativeCalls.is64BitSystem0", "a 64-bit process is on 64-bit Windows: asks nothing"},
#endif
};

// Replacements the seams answer with: each fails as the platform would.
BOOL WINAPI refuseRestart(UINT, DWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
LRESULT WINAPI timeOutBroadcast(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR) {
  SetLastError(ERROR_TIMEOUT);
  return 0;
}
BOOL WINAPI refuseWindowWalk(WNDENUMPROC, LPARAM) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
HRESULT WINAPI refuseApartment(LPVOID) {
  return E_OUTOFMEMORY;
}
BOOL WINAPI refuseTokenInformation(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
#ifndef _WIN64
BOOL WINAPI refuseWow64Question(HANDLE, PBOOL) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
#endif

// What a case arranges around its failing call, undone when the token goes.
using Arranged = std::shared_ptr<void>;

struct Case {
  const char* native;
  DWORD code;  // recorded by the failure
  std::function<std::vector<Value>()> failing;
  std::function<std::vector<Value>()> succeeding;  // empty: no success this test can make
  std::function<Arranged()> arrange = nullptr;     // around the failing call
  // Where Windows versions answer differently: the platform's own answer to the same
  // question, in place of `code`.
  std::function<DWORD()> platform = nullptr;
};

class FailureRecordTest : public velonar::testing::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    failureOf = JNIHOST_NATIVE(library(), NativeCalls, failureOf0);
    ASSERT_NE(failureOf, nullptr) << "the library has no NativeCalls.failureOf0";
    calls = cls("NativeCalls");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    dir_ = std::wstring(temp) + uniqueName(L"velonar-record");
    ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr));
    file_ = dir_ + L"\\file.txt";
    HANDLE f = CreateFileW(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    missing_ = dir_ + L"\\missing.exe";
    key_ = L"Software\\" + uniqueName(L"velonar-record");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key_ + L"\\doomed").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const uint64_t qword = 5;
    RegSetValueExW(key, L"text", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"t"), 4);
    RegSetValueExW(key, L"doomed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"t"), 4);
    RegSetValueExW(key, L"q", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&qword), 8);
    RegCloseKey(key);
    service_ = uniqueName(L"velonar-missing-svc");
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str());
    DeleteFileW(file_.c_str());
    RemoveDirectoryW(dir_.c_str());
    NativeTest::TearDown();
  }

  // The code recorded under a name, read (and so forgotten).
  jint recorded(const std::string& native) {
    return vm.call(failureOf, calls, vm.newStringUtf8(native));
  }

  // Argument makers.
  Value S(const std::wstring& text) { return Value::object(vm.newString(text)); }
  static Value N() { return Value::object(nullptr); }
  static Value I(jint i) { return Value::integer(i); }
  static Value J(jlong j) { return Value::longValue(j); }
  static Value Z(bool b) { return Value::boolean(b); }
  Value bytes(const std::string& b) { return Value::object(vm.newByteArray(b)); }
  Value strings(const std::vector<std::wstring>& items) {
    return Value::object(vm.newStringArray(items));
  }

  // The host refusing the next requests of a kind, for a path nothing else reaches.
  std::function<Arranged()> hostRefuses(jnihost::Fault fault, const std::string& match = "") {
    return [this, fault, match] {
      vm.failNext(fault, 1000, match);
      return Arranged(nullptr, [this](void*) {
        vm.clearFaults();
        vm.clearException();
      });
    };
  }
  // An import of the library answered by a test function.
  static std::function<Arranged()> importAnswers(const char* dll, const char* name, void* with) {
    return [=] {
      auto hook = std::make_shared<ImportHook>(library().module(), dll, name, with);
      EXPECT_TRUE(hook->installed()) << dll << "!" << name;
      return Arranged(hook);
    };
  }
  // A function the library finds at run time answered by a test function.
  template <class F>
  static std::function<Arranged()> lookupAnswers(const char* name, F with) {
    return [=] {
      auto lookups = std::make_shared<RunTimeLookups>();
      EXPECT_TRUE(lookups->installed());
      RunTimeLookups::redirect(name, with);
      return Arranged(lookups);
    };
  }
  static std::function<Arranged()> lookupHides(const char* name) {
    return [=] {
      auto lookups = std::make_shared<RunTimeLookups>();
      EXPECT_TRUE(lookups->installed());
      RunTimeLookups::hide(name);
      return Arranged(lookups);
    };
  }
  // A COM apartment on this thread while the call runs.
  static Arranged inApartment() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return Arranged(nullptr, [hr](void*) {
      if (SUCCEEDED(hr)) CoUninitialize();
    });
  }

  std::vector<Case> cases();

  velonar::native::NativeCalls::failureOf0 failureOf = nullptr;
  jclass calls = nullptr;
  std::wstring dir_, file_, missing_, key_, service_;
};

std::vector<Case> FailureRecordTest::cases() {
  const std::wstring missingKey = key_ + L"\\missing";
  const std::wstring held(L"x\0y", 3);
  const std::wstring library = velonar::testing::programDirectory() + L"\\velonar.dll";
  const std::wstring child = velonar::testing::childImage();
  const jint self = static_cast<jint>(GetCurrentProcessId());
  constexpr jint kNoSuchProcess = 0x7ffffff1;
  const std::wstring pipe = L"\\\\.\\pipe\\" + uniqueName(L"velonar-record");
  const std::wstring existingService = velonar::testing::someExistingService();
  auto integer = [this](jint i) {
    Value arg = Value::integer(i);
    return Value::object(vm.newObject("java/lang/Integer", "(I)V", std::span(&arg, 1)));
  };
  return {
      // ---- ACLHandling, FileVersion, FolderInfo
      {"ACLHandling.addACE", ERROR_FILE_NOT_FOUND,
       [=, this] {
         return std::vector{S(missing_), Z(false), Z(true), Z(false),
                            Z(false),    Z(false), I(0),    N()};
       },
       [=, this] {
         return std::vector{S(file_), Z(false), Z(true), Z(false), Z(false), Z(false), I(0), N()};
       }},
      {"FileVersion.compare0", ERROR_FILE_NOT_FOUND,
       [=, this] {
         return std::vector{S(missing_), S(missing_)};
       },
       [=, this] {
         return std::vector{S(library), S(library)};
       }},
      {"FolderInfo.getSpecialFolder0", ERROR_OUTOFMEMORY,
       [] {
         return std::vector{I(1), Z(false)};
       },
       [] {
         return std::vector{I(1), Z(false)};
       },
       hostRefuses(jnihost::Fault::NewString)},
      {"FolderInfo.getPathFromRegistry0", ERROR_FILE_NOT_FOUND,
       [=, this] { return std::vector{S(uniqueName(L"velonar-missing"))}; },
       [=, this] { return std::vector{S(L"ProgramFilesDir")}; }},
      {"FolderInfo.getWindowsDirectory0", ERROR_OUTOFMEMORY, [] { return std::vector<Value>{}; },
       [] { return std::vector<Value>{}; }, hostRefuses(jnihost::Fault::NewString)},
      {"FolderInfo.getSystemDirectory0", ERROR_OUTOFMEMORY, [] { return std::vector<Value>{}; },
       [] { return std::vector<Value>{}; }, hostRefuses(jnihost::Fault::NewString)},
      {"FolderInfo.getDriveType0", ERROR_INVALID_NAME,
       [=, this] { return std::vector{S(std::wstring(L"C:\\\0x", 5))}; },
       [=, this] { return std::vector{S(L"C:\\")}; }},
      {"FolderInfo.getShortPathName0", ERROR_FILE_NOT_FOUND,
       [=, this] { return std::vector{S(missing_)}; }, [=, this] { return std::vector{S(file_)}; }},
      {"FolderInfo.getDownloadsDirectory0", ERROR_OUTOFMEMORY, [] { return std::vector<Value>{}; },
       nullptr, hostRefuses(jnihost::Fault::NewString)},
      // ---- Misc
      {"Misc.reboot0", ERROR_ACCESS_DENIED, [] { return std::vector<Value>{}; }, nullptr,
       importAnswers("user32.dll", "ExitWindowsEx", reinterpret_cast<void*>(&refuseRestart))},
      {"Misc.getRunningModules0", ERROR_OUTOFMEMORY, [] { return std::vector{Z(true)}; },
       [] { return std::vector{Z(true)}; }, hostRefuses(jnihost::Fault::NewObjectArray)},
      {"Misc.getEnvVarPairs0", ERROR_OUTOFMEMORY, [] { return std::vector<Value>{}; },
       [] { return std::vector<Value>{}; }, hostRefuses(jnihost::Fault::NewObjectArray)},
      {"Misc.broadcastSettingChange0", ERROR_TIMEOUT, [] { return std::vector<Value>{}; }, nullptr,
       importAnswers("user32.dll", "SendMessageTimeoutW",
                     reinterpret_cast<void*>(&timeOutBroadcast))},
      {"Misc.getFreeDiskSpace0", ERROR_PATH_NOT_FOUND,
       [=, this] { return std::vector{S(dir_ + L"\\missing\\")}; },
       [=, this] { return std::vector{S(dir_)}; }, nullptr,
       [=, this] {
         ULARGE_INTEGER a, t, f;
         const std::wstring path = dir_ + L"\\missing\\";
         return GetDiskFreeSpaceExW(path.c_str(), &a, &t, &f) ? DWORD{0} : GetLastError();
       }},
      {"Misc.moveWithDelayUntilReboot0", ERROR_INVALID_PARAMETER,
       [] {
         return std::vector{N(), N()};
       },
       nullptr},
      {"Misc.toFront0", ERROR_ACCESS_DENIED, [] { return std::vector<Value>{}; },
       [] { return std::vector<Value>{}; },
       importAnswers("user32.dll", "EnumWindows", reinterpret_cast<void*>(&refuseWindowWalk))},
      {"Misc.terminateProcesses0", ERROR_INVALID_PARAMETER,
       [=, this] {
         const jint ids[] = {kNoSuchProcess};
         return std::vector{Value::object(vm.newIntArray(ids)), Z(true), I(0)};
       },
       [=, this] {
         return std::vector{Value::object(vm.newIntArray({})), Z(true), I(0)};
       }},
      {"Misc.getWindowTitle0", ERROR_OUTOFMEMORY, [=] { return std::vector{I(kNoSuchProcess)}; },
       [=] { return std::vector{I(kNoSuchProcess)}; }, hostRefuses(jnihost::Fault::NewString)},
      {"Misc.launch0", ERROR_FILE_NOT_FOUND,
       [=, this] {
         return std::vector{N(), S(missing_)};
       },
       [=, this] {
         return std::vector{S(child), S(L"\"" + child + L"\"")};
       }},
      {"ObjectPicker.show0", ERROR_PROC_NOT_FOUND,
       [] {
         return std::vector{Z(false), Z(true), Z(true), Z(false), Z(true)};
       },
       nullptr, lookupHides("ConvertSidToStringSidW")},
      // ---- Registry
      {"Registry.keyExists0", ERROR_FILE_NOT_FOUND,
       [=, this] {
         return std::vector{I(2), S(missingKey), I(0)};
       },
       [=, this] {
         return std::vector{I(2), S(key_), I(0)};
       }},
      {"Registry.createKey0", ERROR_INVALID_NAME,
       [=, this] {
         return std::vector{I(2), S(key_ + held), I(0)};
       },
       [=, this] {
         return std::vector{I(2), S(key_ + L"\\made"), I(0)};
       }},
      {"Registry.getValue0", ERROR_FILE_NOT_FOUND,
       [=, this] {
         return std::vector{I(2), S(key_), S(L"absent"), I(0)};
       },
       [=, this] {
         return std::vector{I(2), S(key_), S(L"text"), I(0)};
       }},
      {"Registry.setValue0", ERROR_DATATYPE_MISMATCH,
       [=, this] { return std::vector{I(2), S(key_), S(L"v"), integer(1), I(1), I(0)}; },
       [=, this] { return std::vector{I(2), S(key_), S(L"v"), S(L"text"), I(1), I(0)}; }},
      {"Registry.deleteValue0", ERROR_FILE_NOT_FOUND,
       [=, this] {
         return std::vector{I(2), S(key_), S(L"absent"), I(0)};
       },
       [=, this] {
         return std::vector{I(2), S(key_), S(L"doomed"), I(0)};
       }},
      {"Registry.deleteKey0", ERROR_FILE_NOT_FOUND,
       [=, this] {
         return std::vector{I(2), S(missingKey), Z(false), I(0)};
       },
       [=, this] {
         return std::vector{I(2), S(key_ + L"\\doomed"), Z(false), I(0)};
       }},
      {"Registry.saveKey0", ERROR_INVALID_PARAMETER,
       [=, this] {
         return std::vector{I(2), S(key_), N(), I(0)};
       },
       nullptr},
      {"Registry.restoreKey0", ERROR_INVALID_PARAMETER,
       [=, this] {
         return std::vector{I(2), S(key_), N(), I(0)};
       },
       nullptr},
      {"Registry.enumSubKeys0", ERROR_FILE_NOT_FOUND,
       [=, this] {
         return std::vector{I(2), S(missingKey), I(0)};
       },
       [=, this] {
         return std::vector{I(2), S(key_), I(0)};
       }},
      {"Registry.enumValues0", ERROR_FILE_NOT_FOUND,
       [=, this] {
         return std::vector{I(2), S(missingKey), I(0)};
       },
       [=, this] {
         return std::vector{I(2), S(key_), I(0)};
       }},
      // ---- ShellLink
      // The link's folder is opened as itself: a missing folder is a missing file.
      {"ShellLink.createWide0", ERROR_FILE_NOT_FOUND,
       [=, this] {
         return std::vector{
             S(dir_ + L"\\missing\\x.lnk"), S(library), N(), N(), N(), Z(false), N(), I(1)};
       },
       nullptr, [] { return inApartment(); }},
      {"ShellLink.changeNotify0", ERROR_OUTOFMEMORY,
       [=, this] {
         return std::vector{bytes(std::string("a\0", 2)), N()};
       },
       [] {
         return std::vector{N(), N()};
       },
       hostRefuses(jnihost::Fault::GetArrayElements)},
      {"ShellLink.initialize0", ERROR_OUTOFMEMORY, [] { return std::vector<Value>{}; }, nullptr,
       importAnswers("ole32.dll", "CoInitialize", reinterpret_cast<void*>(&refuseApartment))},
      {"ShellLink.create0", ERROR_INVALID_PARAMETER,
       [] { return std::vector{N(), N(), N(), N(), N(), Z(false), N()}; }, nullptr},
      // ---- dialogs
      {"VistaFileChooser.initialize0", ERROR_OUTOFMEMORY, [] { return std::vector<Value>{}; },
       nullptr,
       importAnswers("ole32.dll", "CoInitialize", reinterpret_cast<void*>(&refuseApartment))},
      {"VistaFileChooser.displayDialog0", ERROR_INVALID_NAME,
       [=, this] {
         return std::vector{J(0), N(), N(), S(dir_ + held), N(), I(0), I(0), Z(false),
                            N(),  N(), N(), I(0),           N(), N()};
       },
       nullptr},
      {"VistaTaskDialog.show0", ERROR_NOT_ENOUGH_MEMORY,
       [=, this] {
         return std::vector{J(0), S(velonar::testing::copiedOnTheHeap(L"refused")),
                            N(),  N(),
                            I(0), I(0),
                            I(0), N(),
                            N(),  I(0)};
       },
       nullptr,
       hostRefuses(jnihost::Fault::StringCopy,
                   velonar::testing::utf8(velonar::testing::copiedOnTheHeap(L"refused")))},
      {"WinGuiHelper.getHwnd0", ERROR_INVALID_PARAMETER,
       [=, this] {
         return std::vector{
             Value::object(vm.reflectedMethod("java/lang/Integer", "intValue", "()I")), N()};
       },
       nullptr},
      // ---- Win32CommunicationBackend
      {"Win32CommunicationBackend.createListener0", ERROR_ACCESS_DENIED,
       [=, this] { return std::vector{S(pipe)}; }, nullptr,
       [=] {
         auto held = std::shared_ptr<void>(
             CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                              PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr),
             [](void* h) { CloseHandle(h); });
         return held;
       }},
      {"Win32CommunicationBackend.readDataBlock0", ERROR_INVALID_HANDLE,
       [] { return std::vector{J(-1)}; }, nullptr},
      {"Win32CommunicationBackend.writeDataBlock0", ERROR_INVALID_HANDLE,
       [=, this] {
         return std::vector{J(-1), bytes("x")};
       },
       nullptr},
      {"Win32CommunicationBackend.connectClient0", ERROR_BAD_PATHNAME,
       [=, this] { return std::vector{S(L"\\\\server\\pipe\\x")}; }, nullptr},
      {"Win32CommunicationBackend.connectNamedPipe0", ERROR_INVALID_HANDLE,
       [] { return std::vector{J(-1)}; }, nullptr},
      {"Win32CommunicationBackend.disconnectNamedPipe0", ERROR_INVALID_HANDLE,
       [] { return std::vector{J(-1)}; }, nullptr},
      {"Win32CommunicationBackend.closeHandle0", ERROR_INVALID_HANDLE,
       [] { return std::vector{J(-1)}; }, nullptr},
      {"Win32CommunicationBackend.isProcessAlive0", ERROR_INVALID_PARAMETER,
       [=] { return std::vector{I(kNoSuchProcess)}; }, [=] { return std::vector{I(self)}; }},
      // ---- Win32Services: a service of no such name
      {"Win32Services.installService0", ERROR_INVALID_NAME,
       [=, this] {
         return std::vector{S(held), N(), S(missing_)};
       },
       nullptr},
      {"Win32Services.changeServiceConfig0", ERROR_SERVICE_DOES_NOT_EXIST,
       [=, this] {
         return std::vector{S(service_),
                            N(),
                            N(),
                            I(static_cast<jint>(SERVICE_NO_CHANGE)),
                            I(static_cast<jint>(SERVICE_NO_CHANGE)),
                            N(),
                            N(),
                            N(),
                            N()};
       },
       nullptr},
      {"Win32Services.setRestartServiceConfig0", ERROR_SERVICE_DOES_NOT_EXIST,
       [=, this] {
         return std::vector{S(service_), Z(true), I(1000)};
       },
       nullptr},
      {"Win32Services.stopService0", ERROR_SERVICE_DOES_NOT_EXIST,
       [=, this] { return std::vector{S(service_)}; }, nullptr},
      {"Win32Services.startService0", ERROR_SERVICE_DOES_NOT_EXIST,
       [=, this] { return std::vector{S(service_)}; }, nullptr},
      {"Win32Services.uninstallService0", ERROR_SERVICE_DOES_NOT_EXIST,
       [=, this] { return std::vector{S(service_)}; }, nullptr},
      {"Win32Services.queryStatus0", ERROR_SERVICE_DOES_NOT_EXIST,
       [=, this] { return std::vector{S(service_)}; },
       [=, this] { return std::vector{S(existingService)}; }},
      {"Win32Services.getStartType0", ERROR_SERVICE_DOES_NOT_EXIST,
       [=, this] { return std::vector{S(service_)}; },
       [=, this] { return std::vector{S(existingService)}; }},
      {"Win32Services.getServiceBinary0", ERROR_SERVICE_DOES_NOT_EXIST,
       [=, this] { return std::vector{S(service_)}; },
       [=, this] { return std::vector{S(existingService)}; }},
      // ---- Win32UserInfo
      {"Win32UserInfo.isMemberOfGroup0", ERROR_ACCESS_DENIED, [] { return std::vector{I(544)}; },
       [] { return std::vector{I(544)}; },
       lookupAnswers("GetTokenInformation", &refuseTokenInformation)},
      {"Win32UserInfo.executeElevated0", ERROR_FILE_NOT_FOUND,
       [=, this] {
         return std::vector{S(missing_), N(), N(), I(0)};
       },
       nullptr},
      {"Win32UserInfo.getElevationType0", ERROR_ACCESS_DENIED, [] { return std::vector<Value>{}; },
       [] { return std::vector<Value>{}; },
       lookupAnswers("GetTokenInformation", &refuseTokenInformation)},
      {"Win32UserInfo.addUser0", ERROR_INVALID_NAME,
       [=, this] { return std::vector{S(held), S(L"pw"), N(), N(), N(), Z(false), Z(false)}; },
       nullptr},
      {"Win32UserInfo.deleteUser0", ERROR_INVALID_NAME,
       [=, this] {
         return std::vector{N(), S(held)};
       },
       nullptr},
      {"Win32UserInfo.deleteLocalGroup0", ERROR_INVALID_NAME,
       [=, this] {
         return std::vector{N(), S(held)};
       },
       nullptr},
      {"Win32UserInfo.getAccountName0", ERROR_NONE_MAPPED,
       [=, this] {
         return std::vector{S(L"S-1-5-21-1-2-3-4444"), Z(false)};
       },
       [=, this] {
         return std::vector{S(L"S-1-5-32-544"), Z(false)};
       }},
      {"Win32UserInfo.getUserProfileDirectory0", ERROR_NONE_MAPPED,
       [=, this] {
         return std::vector{S(L"S-1-5-18"), N()};
       },
       nullptr},
      {"Win32UserInfo.getUserSid0", ERROR_OUTOFMEMORY, [] { return std::vector<Value>{}; },
       [] { return std::vector<Value>{}; }, hostRefuses(jnihost::Fault::NewString)},
      {"Win32UserInfo.setLsaAccountRight0", ERROR_NONE_MAPPED,
       [=, this] {
         return std::vector{S(uniqueName(L"velonar-nobody")), S(L"SeServiceLogonRight"), Z(true)};
       },
       nullptr},
      // ---- NativeCalls
      {"NativeCalls.messageOf0", ERROR_MR_MID_NOT_FOUND, [] { return std::vector{I(0x7FFF1234)}; },
       [] { return std::vector{I(ERROR_ACCESS_DENIED)}; }},
#ifndef _WIN64
      {"NativeCalls.is64BitSystem0", ERROR_ACCESS_DENIED, [] { return std::vector<Value>{}; },
       [] { return std::vector<Value>{}; },
       importAnswers("kernel32.dll", "IsWow64Process",
                     reinterpret_cast<void*>(&refuseWow64Question))},
#endif
      {"NativeCalls.valueType0", ERROR_FILE_NOT_FOUND,
       [=, this] {
         return std::vector{I(2), S(key_), S(L"absent"), I(0)};
       },
       [=, this] {
         return std::vector{I(2), S(key_), S(L"text"), I(0)};
       }},
      {"NativeCalls.getQword0", ERROR_FILE_NOT_FOUND,
       [=, this] {
         return std::vector{I(2), S(missingKey), S(L"q"), I(0)};
       },
       [=, this] {
         return std::vector{I(2), S(key_), S(L"q"), I(0)};
       }},
      {"NativeCalls.setQword0", ERROR_INVALID_PARAMETER,
       [=, this] {
         return std::vector{I(9), S(key_), S(L"q"), J(1), I(0)};
       },
       [=, this] {
         return std::vector{I(2), S(key_), S(L"q"), J(1), I(0)};
       }},
      {"NativeCalls.startProcess0", ERROR_FILE_NOT_FOUND,
       [=, this] {
         return std::vector{N(), S(missing_)};
       },
       nullptr},
      {"NativeCalls.processId0", ERROR_INVALID_PARAMETER, [] { return std::vector{J(0)}; },
       nullptr},
      {"NativeCalls.waitForProcess0", ERROR_INVALID_PARAMETER,
       [] {
         return std::vector{J(0), I(0)};
       },
       nullptr},
      {"NativeCalls.exitCode0", ERROR_INVALID_PARAMETER, [] { return std::vector{J(0)}; }, nullptr},
      {"NativeCalls.closeProcess0", ERROR_INVALID_PARAMETER, [] { return std::vector{J(0)}; },
       nullptr},
      {"NativeCalls.showTaskDialog0", ERROR_INVALID_PARAMETER,
       [=, this] {
         return std::vector{J(0), S(L"t"), N(), N(), I(0), I(0), I(0), N(), N(), I(0), I(-1)};
       },
       nullptr},
  };
}

const NativeInfo* findListed(const std::string& name) {
  const size_t dot = name.find('.');
  return jnihost::findNative(name.substr(0, dot), name.substr(dot + 1));
}

// Every native of the list has its case, or no failure path at all.
TEST_F(FailureRecordTest, EveryNativeOfTheListHasItsCase) {
  std::multiset<std::string> covered;
  for (const Case& c : cases())
    if (c.failing) covered.insert(c.native);
  for (std::span<const NativeInfo> list : {jnihost::natives(), jnihost::apiNatives()}) {
    for (const NativeInfo& n : list) {
      const std::string name = nameOf(n);
      EXPECT_EQ(covered.count(name) + kNeverFail.count(name), 1u) << name;
    }
  }
}

// Each case fails for real and records its code under its own name, once; another name does
// not read it; a success leaves no code.
TEST_F(FailureRecordTest, EachFailureRecordsItsCodeAndNoSuccessLeavesOne) {
  for (const Case& c : cases()) {
    if (!c.failing) continue;
    SCOPED_TRACE(c.native);
    const NativeInfo* n = findListed(c.native);
    ASSERT_NE(n, nullptr) << "not in the list";
    void* fn = library().find(n->cls, n->method);
    ASSERT_NE(fn, nullptr);
    jclass receiver = cls(n->cls);
    auto call = [&](const std::vector<Value>& args) {
      return jnihost::callBySignature(vm, fn, n->signature, receiver, args);
    };
    for (bool readOtherFirst : {false, true}) {
      recorded("none");  // forgets whatever was recorded before
      {
        Arranged arranged = c.arrange ? c.arrange() : nullptr;
        call(c.failing());
      }
      vm.clearException();
      if (readOtherFirst) {
        EXPECT_EQ(recorded("Registry.keyExists0" == std::string(c.native) ? "Registry.createKey0"
                                                                          : "Registry.keyExists0"),
                  0)
            << "read under another native's name";
        EXPECT_EQ(recorded(c.native), 0) << "forgotten by the read under another name";
      } else {
        EXPECT_EQ(recorded(c.native), static_cast<jint>(c.platform ? c.platform() : c.code));
        EXPECT_EQ(recorded(c.native), 0) << "read once";
      }
    }
    if (!c.succeeding) continue;
    recorded("none");
    const Value result = call(c.succeeding());
    EXPECT_FALSE(vm.exceptionPending());
    EXPECT_EQ(recorded(c.native), 0) << "a success left a code";
    if (std::string(c.native) == "NativeCalls.startProcess0" && result.v.j != 0)
      CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(result.v.j)));
  }
}

}  // namespace
