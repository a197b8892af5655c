// Win32Services: creating, removing, starting, stopping, querying and reconfiguring services
// of the local service control manager. Every native opens the manager and the one service
// it works on, does one operation and closes both; failures are result codes.
#include <cwchar>

#include "bridge/bridge.h"
#include "services/services.h"

namespace velonar {
namespace {

// Size of the buffer the configuration is read into; a larger configuration fails with 122.
constexpr DWORD kConfigBytes = 8192;

// GetLastError as a native's result code.
jint lastErrorAsResult() {
  return static_cast<jint>(GetLastError());
}

// The manager of the local machine's active database and the one service a native works on,
// taken in the order every native keeps: the manager (api::WindowsException::kScmNotAvailable when
// it cannot be opened), the service's name (refused with its code before the manager is asked
// anything about it), then the service (the error of OpenServiceW).
class ServiceAccess {
 public:
  // The manager and the name; 0 or the native's result code.
  jint connect(JNIEnv* env, DWORD managerAccess, jstring serviceName) {
    manager_.reset(OpenSCManagerW(nullptr, nullptr, managerAccess));
    if (!manager_) return api::WindowsException::kScmNotAvailable;
    return nameRefusal(env, serviceName, name_);
  }
  // The service of a connected manager; 0 or its error.
  jint open(DWORD serviceAccess) {
    service_.reset(OpenServiceW(manager_.get(), name_.get(), serviceAccess));
    return service_ ? 0 : lastErrorAsResult();
  }
  SC_HANDLE manager() const { return manager_.get(); }
  const wchar_t* name() const { return name_.get(); }
  SC_HANDLE service() const { return service_.get(); }

 private:
  ServiceHandle manager_;
  StringCopy name_;
  ServiceHandle service_;
};

// Opens the manager and the service for the natives that need nothing else first: 0 or the
// native's result code.
jint openService(JNIEnv* env, jstring serviceName, DWORD managerAccess, DWORD serviceAccess,
                 ServiceAccess& access) {
  if (jint failed = access.connect(env, managerAccess, serviceName)) return failed;
  return access.open(serviceAccess);
}

// The service's configuration, read into `buffer`; null when it cannot be read (the error is
// GetLastError's).
struct ConfigBuffer {
  alignas(QUERY_SERVICE_CONFIGW) BYTE bytes[kConfigBytes];
};
const QUERY_SERVICE_CONFIGW* readConfig(SC_HANDLE service, ConfigBuffer& buffer) {
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.bytes);
  DWORD needed = 0;
  return QueryServiceConfigW(service, config, kConfigBytes, &needed) ? config : nullptr;
}

// The Windows code a failed result records: the result itself, but for the interface's own
// codes, the manager's refusal (which GetLastError() still holds when the native returns) and
// 1053 (ERROR_SERVICE_REQUEST_TIMEOUT) for a stop not done when the wait ended.
DWORD windowsCodeOf(jint result) {
  switch (result) {
    case api::WindowsException::kScmNotAvailable:
      return GetLastError();
    case api::WindowsException::kServiceNotStopped:
      return ERROR_SERVICE_REQUEST_TIMEOUT;
    default:
      return static_cast<DWORD>(result);
  }
}

}  // namespace
}  // namespace velonar

// In a native's body: its failed result, with its Windows code recorded.
#define VELONAR_SERVICE_FAILED(result) VELONAR_FAILED(windowsCodeOf(result), result)

using namespace velonar;

// A Java string that cannot be copied gives ERROR_NOT_ENOUGH_MEMORY, and a name or command
// line that holds U+0000 ERROR_INVALID_NAME, before any Windows call that would act on the
// machine: cut at the U+0000 it would name another service or run another program.

extern "C" jint JNICALL VELONAR_JNI(Win32Services, installService0)(  //
    JNIEnv* env, jclass, jstring serviceName, jstring displayName, jstring commandLine) {
  ServiceAccess access;
  if (jint failed = access.connect(env, SC_MANAGER_ALL_ACCESS, serviceName))
    return VELONAR_SERVICE_FAILED(failed);
  enum { kProgram, kDisplay };
  JavaTexts<2> texts;
  if (jint refused =
          texts.take(env, {{commandLine, TextKind::Name}, {displayName, TextKind::Text}}))
    return VELONAR_SERVICE_FAILED(refused);
  const wchar_t* binary = texts.text(kProgram);
  OwnedWideString quoted;
  if (binary && !quoteServiceProgram(binary, quoted))
    return VELONAR_SERVICE_FAILED(lastErrorAsResult());
  ServiceHandle service(
      CreateServiceW(access.manager(), access.name(), texts.text(kDisplay), SERVICE_ALL_ACCESS,
                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                     quoted ? quoted.get() : binary, nullptr, nullptr, nullptr, nullptr, nullptr));
  return service ? 0 : VELONAR_SERVICE_FAILED(lastErrorAsResult());
}

extern "C" jint JNICALL VELONAR_JNI(Win32Services, uninstallService0)(JNIEnv* env, jclass,
                                                                      jstring serviceName) {
  ServiceAccess access;
  if (jint failed = openService(env, serviceName, SC_MANAGER_ALL_ACCESS, DELETE, access))
    return VELONAR_SERVICE_FAILED(failed);
  return DeleteService(access.service()) ? 0 : VELONAR_SERVICE_FAILED(lastErrorAsResult());
}

extern "C" jint JNICALL VELONAR_JNI(Win32Services, startService0)(JNIEnv* env, jclass,
                                                                  jstring serviceName) {
  ServiceAccess access;
  if (jint failed = openService(env, serviceName, SC_MANAGER_CONNECT, SERVICE_START, access))
    return VELONAR_SERVICE_FAILED(failed);
  // Accepted is enough: the service may still fail while it starts.
  return StartServiceW(access.service(), 0, nullptr) ? 0
                                                     : VELONAR_SERVICE_FAILED(lastErrorAsResult());
}

extern "C" jint JNICALL VELONAR_JNI(Win32Services, stopService0)(JNIEnv* env, jclass,
                                                                 jstring serviceName) {
  ServiceAccess access;
  if (jint failed = openService(env, serviceName, SC_MANAGER_CONNECT,
                                SERVICE_STOP | SERVICE_QUERY_STATUS, access))
    return VELONAR_SERVICE_FAILED(failed);
  SERVICE_STATUS status{};
  if (!ControlService(access.service(), SERVICE_CONTROL_STOP, &status))
    return VELONAR_SERVICE_FAILED(lastErrorAsResult());
  if (!waitForServiceStop(access.service()))
    return VELONAR_SERVICE_FAILED(api::WindowsException::kServiceNotStopped);
  return 0;
}

extern "C" jint JNICALL VELONAR_JNI(Win32Services, queryStatus0)(JNIEnv* env, jclass,
                                                                 jstring serviceName) {
  ServiceAccess access;
  if (jint failed = openService(env, serviceName, SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS, access))
    return VELONAR_SERVICE_FAILED(failed);
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(access.service(), &status))
    return VELONAR_SERVICE_FAILED(lastErrorAsResult());
  return -static_cast<jint>(status.dwCurrentState);
}

extern "C" jint JNICALL VELONAR_JNI(Win32Services, getStartType0)(JNIEnv* env, jclass,
                                                                  jstring serviceName) {
  ServiceAccess access;
  if (jint failed = openService(env, serviceName, SC_MANAGER_CONNECT, SERVICE_QUERY_CONFIG, access))
    return VELONAR_SERVICE_FAILED(failed);
  ConfigBuffer buffer;
  const QUERY_SERVICE_CONFIGW* config = readConfig(access.service(), buffer);
  if (!config) return VELONAR_SERVICE_FAILED(lastErrorAsResult());
  return -static_cast<jint>(config->dwStartType);
}

extern "C" jstring JNICALL VELONAR_JNI(Win32Services, getServiceBinary0)(JNIEnv* env, jclass,
                                                                         jstring serviceName) {
  // An error is a blank and the decimal code, so the result is never null; its Windows code
  // is recorded.
  ServiceAccess access;
  jint failed = openService(env, serviceName, SC_MANAGER_CONNECT, SERVICE_QUERY_CONFIG, access);
  ConfigBuffer buffer;
  const QUERY_SERVICE_CONFIGW* config = failed ? nullptr : readConfig(access.service(), buffer);
  if (!failed && !config) failed = lastErrorAsResult();
  if (!config) {
    VELONAR_RECORD(windowsCodeOf(failed));
    wchar_t text[16];
    // wsprintfW, not swprintf: the standard one would link mingw-w64's own printf into the
    // library. Twelve units at most.
    const int n = wsprintfW(text, L" %d", static_cast<int>(failed));
    jstring made = newJavaString(env, text, n);
    return made ? made : VELONAR_FAILED(kVmRefused, nullptr);
  }
  jstring path = newJavaString(env, config->lpBinaryPathName ? config->lpBinaryPathName : L"");
  return path ? path : VELONAR_FAILED(kVmRefused, nullptr);
}

extern "C" jint JNICALL VELONAR_JNI(Win32Services, changeServiceConfig0)(  //
    JNIEnv* env, jclass, jstring serviceName, jstring displayName, jstring commandLine,
    jint serviceType, jint startType, jstring dependencies, jstring account, jstring password,
    jstring description) {
  // Every text is taken before the service is opened.
  ServiceAccess access;
  if (jint failed = access.connect(env, SC_MANAGER_ALL_ACCESS, serviceName))
    return VELONAR_SERVICE_FAILED(failed);
  enum { kProgram, kDependencies, kAccount, kPassword, kDescription, kDisplay };
  JavaTexts<6> texts;
  if (jint refused = texts.take(env, {{commandLine, TextKind::Name},
                                      {dependencies, TextKind::Name},
                                      {account, TextKind::Name},
                                      {password, TextKind::Secret},
                                      {description, TextKind::Text},
                                      {displayName, TextKind::Text}}))
    return VELONAR_SERVICE_FAILED(refused);

  const wchar_t* binary = texts.text(kProgram);
  OwnedWideString quoted;
  if (binary && !quoteServiceProgram(binary, quoted))
    return VELONAR_SERVICE_FAILED(lastErrorAsResult());
  if (jint failed = access.open(SERVICE_ALL_ACCESS)) return VELONAR_SERVICE_FAILED(failed);
  const wchar_t* startName = serviceStartName(texts.text(kAccount));
  Buffer<wchar_t> dependencyList = buildDependencyList(texts.text(kDependencies));
  if (!dependencyList) return VELONAR_SERVICE_FAILED(ERROR_NOT_ENOUGH_MEMORY);
  // The list is always passed, so a call always replaces the dependencies.
  if (!ChangeServiceConfigW(access.service(), static_cast<DWORD>(serviceType),
                            static_cast<DWORD>(startType), SERVICE_NO_CHANGE,
                            quoted ? quoted.get() : binary, nullptr, nullptr, dependencyList.get(),
                            startName, texts.text(kPassword), texts.text(kDisplay)))
    return VELONAR_SERVICE_FAILED(lastErrorAsResult());

  // The description is best effort: its outcome never changes the result. An empty text is
  // present and clears it; a null one leaves it.
  if (description) {
    if (auto change = VELONAR_OPTIONAL(ChangeServiceConfig2W).find()) {
      SERVICE_DESCRIPTIONW record{texts.text(kDescription)};
      change(access.service(), SERVICE_CONFIG_DESCRIPTION, &record);
    }
  }
  return 0;
}

extern "C" jint JNICALL VELONAR_JNI(Win32Services, setRestartServiceConfig0)(JNIEnv* env, jclass,
                                                                             jstring serviceName,
                                                                             jboolean restart,
                                                                             jint delayMs) {
  // A restart action needs start access besides the change right.
  ServiceAccess access;
  if (jint failed = openService(env, serviceName, SC_MANAGER_ALL_ACCESS,
                                SERVICE_CHANGE_CONFIG | SERVICE_START, access))
    return VELONAR_SERVICE_FAILED(failed);
  auto change = VELONAR_OPTIONAL(ChangeServiceConfig2W).find();
  if (!change) return VELONAR_SERVICE_FAILED(ERROR_INVALID_FUNCTION);
  // With no action but a list present, Windows removes the failure actions.
  SC_ACTION action{SC_ACTION_RESTART, static_cast<DWORD>(delayMs)};
  SERVICE_FAILURE_ACTIONSW record{0, nullptr, nullptr, restart ? 1u : 0u, &action};
  return change(access.service(), SERVICE_CONFIG_FAILURE_ACTIONS, &record)
             ? 0
             : VELONAR_SERVICE_FAILED(lastErrorAsResult());
}
