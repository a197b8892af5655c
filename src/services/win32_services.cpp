// Win32Services: creating, removing, starting, stopping, querying and reconfiguring services
// of the local service control manager. Every native opens the manager and the one service
// it works on, does one operation and closes both; failures are result codes.
#include <cwchar>

#include "bridge/bridge.h"
#include "services/services.h"

using velonar::copyFailed;
using velonar::copyJavaString;
using velonar::nameRefusal;
using velonar::newJavaString;
using velonar::OwnedWideString;
using velonar::SecretWideString;
using velonar::ServiceHandle;
using namespace velonar::services;

namespace {

// Size of the buffer the configuration is read into; a larger configuration fails with 122.
constexpr DWORD CONFIG_BYTES = 8192;

// The local machine's active database.
SC_HANDLE openManager(DWORD access) {
  return OpenSCManagerW(nullptr, nullptr, access);
}

jint lastError() {
  return static_cast<jint>(GetLastError());
}

}  // namespace

// A Java string that cannot be copied gives ERROR_NOT_ENOUGH_MEMORY, and a name or command
// line that holds U+0000 ERROR_INVALID_NAME, before any Windows call that would act on the
// machine: cut at the U+0000 it would name another service or run another program.

extern "C" jint JNICALL VELONAR_JNI(Win32Services,
                                    installService0)(JNIEnv* env, jclass, jstring serviceName,
                                                     jstring displayName, jstring commandLine) {
  ServiceHandle manager(openManager(SC_MANAGER_ALL_ACCESS));
  if (!manager) return SCM_NOT_AVAILABLE;
  OwnedWideString name;
  if (jint refused = nameRefusal(env, serviceName, name)) return refused;
  OwnedWideString binary;
  if (jint refused = nameRefusal(env, commandLine, binary)) return refused;
  OwnedWideString display = copyJavaString(env, displayName);
  if (copyFailed(displayName, display)) return ERROR_NOT_ENOUGH_MEMORY;
  ServiceHandle service(CreateServiceW(manager.get(), name.get(), display.get(), SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                       SERVICE_ERROR_NORMAL, binary.get(), nullptr, nullptr,
                                       nullptr, nullptr, nullptr));
  return service ? 0 : lastError();
}

extern "C" jint JNICALL VELONAR_JNI(Win32Services, uninstallService0)(JNIEnv* env, jclass,
                                                                      jstring serviceName) {
  ServiceHandle manager(openManager(SC_MANAGER_ALL_ACCESS));
  if (!manager) return SCM_NOT_AVAILABLE;
  OwnedWideString name;
  if (jint refused = nameRefusal(env, serviceName, name)) return refused;
  ServiceHandle service(OpenServiceW(manager.get(), name.get(), DELETE));
  if (!service) return lastError();
  return DeleteService(service.get()) ? 0 : lastError();
}

extern "C" jint JNICALL VELONAR_JNI(Win32Services, startService0)(JNIEnv* env, jclass,
                                                                  jstring serviceName) {
  ServiceHandle manager(openManager(SC_MANAGER_CONNECT));
  if (!manager) return SCM_NOT_AVAILABLE;
  OwnedWideString name;
  if (jint refused = nameRefusal(env, serviceName, name)) return refused;
  ServiceHandle service(OpenServiceW(manager.get(), name.get(), SERVICE_START));
  if (!service) return lastError();
  // Accepted is enough: the service may still fail while it starts.
  return StartServiceW(service.get(), 0, nullptr) ? 0 : lastError();
}

extern "C" jint JNICALL VELONAR_JNI(Win32Services, stopService0)(JNIEnv* env, jclass,
                                                                 jstring serviceName) {
  ServiceHandle manager(openManager(SC_MANAGER_CONNECT));
  if (!manager) return SCM_NOT_AVAILABLE;
  OwnedWideString name;
  if (jint refused = nameRefusal(env, serviceName, name)) return refused;
  ServiceHandle service(
      OpenServiceW(manager.get(), name.get(), SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!service) return lastError();
  SERVICE_STATUS status{};
  if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) return lastError();
  return waitForServiceStop(service.get()) ? 0 : SERVICE_NOT_STOPPED;
}

extern "C" jint JNICALL VELONAR_JNI(Win32Services, queryStatus0)(JNIEnv* env, jclass,
                                                                 jstring serviceName) {
  ServiceHandle manager(openManager(SC_MANAGER_CONNECT));
  if (!manager) return SCM_NOT_AVAILABLE;
  OwnedWideString name;
  if (jint refused = nameRefusal(env, serviceName, name)) return refused;
  ServiceHandle service(OpenServiceW(manager.get(), name.get(), SERVICE_QUERY_STATUS));
  if (!service) return lastError();
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service.get(), &status)) return lastError();
  return -static_cast<jint>(status.dwCurrentState);
}

extern "C" jint JNICALL VELONAR_JNI(Win32Services, getStartType0)(JNIEnv* env, jclass,
                                                                  jstring serviceName) {
  ServiceHandle manager(openManager(SC_MANAGER_CONNECT));
  if (!manager) return SCM_NOT_AVAILABLE;
  OwnedWideString name;
  if (jint refused = nameRefusal(env, serviceName, name)) return refused;
  ServiceHandle service(OpenServiceW(manager.get(), name.get(), SERVICE_QUERY_CONFIG));
  if (!service) return lastError();
  alignas(QUERY_SERVICE_CONFIGW) BYTE buffer[CONFIG_BYTES];
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
  DWORD needed = 0;
  if (!QueryServiceConfigW(service.get(), config, CONFIG_BYTES, &needed)) return lastError();
  return -static_cast<jint>(config->dwStartType);
}

extern "C" jstring JNICALL VELONAR_JNI(Win32Services, getServiceBinary0)(JNIEnv* env, jclass,
                                                                         jstring serviceName) {
  // An error is a blank and the decimal code, so the result is never null.
  auto errorText = [env](jint code) {
    wchar_t text[16];
    const int n = swprintf(text, sizeof text / sizeof text[0], L" %d", static_cast<int>(code));
    return newJavaString(env, text, n);
  };
  ServiceHandle manager(openManager(SC_MANAGER_CONNECT));
  if (!manager) return errorText(SCM_NOT_AVAILABLE);
  OwnedWideString name;
  if (jint refused = nameRefusal(env, serviceName, name)) {
    // With the virtual machine's exception pending, the Java caller sees that instead.
    return env->ExceptionCheck() ? nullptr : errorText(refused);
  }
  ServiceHandle service(OpenServiceW(manager.get(), name.get(), SERVICE_QUERY_CONFIG));
  if (!service) return errorText(lastError());
  alignas(QUERY_SERVICE_CONFIGW) BYTE buffer[CONFIG_BYTES];
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
  DWORD needed = 0;
  if (!QueryServiceConfigW(service.get(), config, CONFIG_BYTES, &needed))
    return errorText(lastError());
  return newJavaString(env, config->lpBinaryPathName ? config->lpBinaryPathName : L"");
}

extern "C" jint JNICALL VELONAR_JNI(Win32Services,
                                    changeServiceConfig0)(JNIEnv* env, jclass, jstring serviceName,
                                                          jstring displayName, jstring commandLine,
                                                          jint serviceType, jint startType,
                                                          jstring dependencies, jstring account,
                                                          jstring password, jstring description) {
  ServiceHandle manager(openManager(SC_MANAGER_ALL_ACCESS));
  if (!manager) return SCM_NOT_AVAILABLE;
  OwnedWideString name;
  if (jint refused = nameRefusal(env, serviceName, name)) return refused;
  OwnedWideString binary;
  if (jint refused = nameRefusal(env, commandLine, binary)) return refused;
  OwnedWideString dependencyText;
  if (jint refused = nameRefusal(env, dependencies, dependencyText)) return refused;
  OwnedWideString accountName;
  if (jint refused = nameRefusal(env, account, accountName)) return refused;
  SecretWideString secret(copyJavaString(env, password));
  if (copyFailed(password, secret.get())) return ERROR_NOT_ENOUGH_MEMORY;
  OwnedWideString descriptionText = copyJavaString(env, description);
  if (copyFailed(description, descriptionText)) return ERROR_NOT_ENOUGH_MEMORY;
  OwnedWideString display = copyJavaString(env, displayName);
  if (copyFailed(displayName, display)) return ERROR_NOT_ENOUGH_MEMORY;

  ServiceHandle service(OpenServiceW(manager.get(), name.get(), SERVICE_ALL_ACCESS));
  if (!service) return lastError();
  const wchar_t* startName = serviceAccountName(accountName.get());
  velonar::Buffer<wchar_t> dependencyList = buildDependencyList(dependencyText.get());
  if (!dependencyList) return ERROR_NOT_ENOUGH_MEMORY;
  // The list is always passed, so a call always replaces the dependencies.
  if (!ChangeServiceConfigW(service.get(), static_cast<DWORD>(serviceType),
                            static_cast<DWORD>(startType), SERVICE_NO_CHANGE, binary.get(), nullptr,
                            nullptr, dependencyList.get(), startName, secret.get(), display.get()))
    return lastError();

  // The description is best effort: its outcome never changes the result. An empty text is
  // present and clears it; a null one leaves it.
  if (description) {
    auto change = VELONAR_OPTIONAL(ChangeServiceConfig2W).in(GetModuleHandleW(L"advapi32.dll"));
    if (change) {
      SERVICE_DESCRIPTIONW record{descriptionText.get()};
      change(service.get(), SERVICE_CONFIG_DESCRIPTION, &record);
    }
  }
  return 0;
}

extern "C" jint JNICALL VELONAR_JNI(Win32Services, setRestartServiceConfig0)(JNIEnv* env, jclass,
                                                                             jstring serviceName,
                                                                             jboolean restart,
                                                                             jint delayMs) {
  ServiceHandle manager(openManager(SC_MANAGER_ALL_ACCESS));
  if (!manager) return SCM_NOT_AVAILABLE;
  OwnedWideString name;
  if (jint refused = nameRefusal(env, serviceName, name)) return refused;
  // A restart action needs start access besides the change right.
  ServiceHandle service(
      OpenServiceW(manager.get(), name.get(), SERVICE_CHANGE_CONFIG | SERVICE_START));
  if (!service) return lastError();
  auto change = VELONAR_OPTIONAL(ChangeServiceConfig2W).in(GetModuleHandleW(L"advapi32.dll"));
  if (!change) return ERROR_INVALID_FUNCTION;
  // With no action but a list present, Windows removes the failure actions.
  SC_ACTION action{SC_ACTION_RESTART, static_cast<DWORD>(delayMs)};
  SERVICE_FAILURE_ACTIONSW record{0, nullptr, nullptr, restart ? 1u : 0u, &action};
  return change(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &record) ? 0 : lastError();
}
