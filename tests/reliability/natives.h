// Typed addresses of the natives the reliability suites drive, resolved once.
#ifndef VELONAR_TESTS_RELIABILITY_NATIVES_H
#define VELONAR_TESTS_RELIABILITY_NATIVES_H

#include "common/testing.h"

// Declares a member named after the native, typed with the alias of the same name and filled by a
// default member initializer. VELONAR_RELIABILITY_NATIVE(Registry, keyExists0) becomes
// velonar::native::Registry::keyExists0 keyExists0 = JNIHOST_NATIVE(library(), Registry,
// keyExists0), so the lookup runs whenever the struct around it is constructed. The line that uses
// the macro supplies the semicolon.
#define VELONAR_RELIABILITY_NATIVE(cls, method) \
  velonar::native::cls::method method = JNIHOST_NATIVE(library(), cls, method)

namespace velonar::testing {

struct RegistryNatives {
  VELONAR_RELIABILITY_NATIVE(Registry, keyExists0);
  VELONAR_RELIABILITY_NATIVE(Registry, createKey0);
  VELONAR_RELIABILITY_NATIVE(Registry, getValue0);
  VELONAR_RELIABILITY_NATIVE(Registry, setValue0);
  VELONAR_RELIABILITY_NATIVE(Registry, deleteValue0);
  VELONAR_RELIABILITY_NATIVE(Registry, deleteKey0);
  VELONAR_RELIABILITY_NATIVE(Registry, enumSubKeys0);
  VELONAR_RELIABILITY_NATIVE(Registry, enumValues0);
};

// The soak expects queryStatus0 and getStartType0 to answer with the negated Win32 value, which
// leaves positive results for error codes: a stopped service gives -1, a missing one 1060.
struct ServiceNatives {
  VELONAR_RELIABILITY_NATIVE(Win32Services, queryStatus0);
  VELONAR_RELIABILITY_NATIVE(Win32Services, getStartType0);
  VELONAR_RELIABILITY_NATIVE(Win32Services, getServiceBinary0);
  VELONAR_RELIABILITY_NATIVE(Win32Services, installService0);
  VELONAR_RELIABILITY_NATIVE(Win32Services, uninstallService0);
  VELONAR_RELIABILITY_NATIVE(Win32Services, startService0);
  VELONAR_RELIABILITY_NATIVE(Win32Services, stopService0);
  VELONAR_RELIABILITY_NATIVE(Win32Services, changeServiceConfig0);
  VELONAR_RELIABILITY_NATIVE(Win32Services, setRestartServiceConfig0);
};

// Pipe handles travel as jlong values, and createListener0 gives -1 on failure. The children soak
// borrows isProcessAlive0 from here, so it needs this struct besides ProcessNatives.
struct PipeNatives {
  VELONAR_RELIABILITY_NATIVE(Win32CommunicationBackend, createListener0);
  VELONAR_RELIABILITY_NATIVE(Win32CommunicationBackend, connectNamedPipe0);
  VELONAR_RELIABILITY_NATIVE(Win32CommunicationBackend, connectClient0);
  VELONAR_RELIABILITY_NATIVE(Win32CommunicationBackend, readDataBlock0);
  VELONAR_RELIABILITY_NATIVE(Win32CommunicationBackend, writeDataBlock0);
  VELONAR_RELIABILITY_NATIVE(Win32CommunicationBackend, disconnectNamedPipe0);
  VELONAR_RELIABILITY_NATIVE(Win32CommunicationBackend, closeHandle0);
  VELONAR_RELIABILITY_NATIVE(Win32CommunicationBackend, isProcessAlive0);
  VELONAR_RELIABILITY_NATIVE(Win32CommunicationBackend, getCurrentProcessId0);
};

struct FolderNatives {
  VELONAR_RELIABILITY_NATIVE(FolderInfo, getSpecialFolder0);
  VELONAR_RELIABILITY_NATIVE(FolderInfo, getWindowsDirectory0);
  VELONAR_RELIABILITY_NATIVE(FolderInfo, getSystemDirectory0);
  VELONAR_RELIABILITY_NATIVE(FolderInfo, getDriveType0);
  VELONAR_RELIABILITY_NATIVE(FolderInfo, getShortPathName0);
};

// The soak expects 0 for equal versions, 1 when the first file is newer, 2 when the second is, and
// 3 when the first file is missing.
struct VersionNatives {
  VELONAR_RELIABILITY_NATIVE(FileVersion, compare0);
};

struct ProcessNatives {
  VELONAR_RELIABILITY_NATIVE(Misc, getRunningModules0);
  VELONAR_RELIABILITY_NATIVE(Misc, getEnvVarPairs0);
  VELONAR_RELIABILITY_NATIVE(Misc, getPhysicalMemory0);
  VELONAR_RELIABILITY_NATIVE(Misc, getFreeDiskSpace0);
  VELONAR_RELIABILITY_NATIVE(Misc, getWindowTitle0);
  VELONAR_RELIABILITY_NATIVE(Misc, terminateProcesses0);
  VELONAR_RELIABILITY_NATIVE(Misc, launch0);
};

struct AccountNatives {
  VELONAR_RELIABILITY_NATIVE(Win32UserInfo, getUserSid0);
  VELONAR_RELIABILITY_NATIVE(Win32UserInfo, isMemberOfGroup0);
  VELONAR_RELIABILITY_NATIVE(Win32UserInfo, getElevationType0);
  VELONAR_RELIABILITY_NATIVE(Win32UserInfo, getAccountName0);
};

// The version fixture modules (tests/fixtures/versions): 1.2.3.4 is older than 1.10.0.0.
std::wstring olderModule();
// The pair tells numeric from textual comparison: the second field is 10 against 2, and as text
// "10" would sort before "2".
std::wstring newerModule();

// A service of the machine that queries may name: the first one the manager lists.
std::wstring someExistingService();

}  // namespace velonar::testing

#endif
