// The names of the interface's own result codes, which velonar-call shows after a raw result.
// The tool's own table, in one place, to be replaced by the named constants of the Java API
// once it has them; the Windows error names come from the platform's headers instead.
#ifndef VELONAR_CALL_CODE_NAMES_H
#define VELONAR_CALL_CODE_NAMES_H

namespace velonar_call {

// The families of codes, each read by the natives whose results are of that family.
enum class CodeFamily {
  ServiceResult,  // the service natives' own codes beside the Windows error codes
  ServiceState,   // queryStatus0, negated
  ServiceStart,   // getStartType0, negated
  Termination,    // terminateProcesses0
  Comparison,     // FileVersion.compare0
  DriveType,      // FolderInfo.getDriveType0
  ElevationType,  // Win32UserInfo.getElevationType0
  NetStatus,      // deleteUser0 and deleteLocalGroup0 beside the statuses they pass on
  AddUserStep,    // the step of addUser0 that failed
};

struct CodeName {
  CodeFamily family;
  long long code;
  const char* name;  // null where the documentation gives the code no name
  const char* meaning;
};

inline constexpr CodeName kCodeNames[] = {
    {CodeFamily::ServiceResult, 5000, "SCM_NOT_AVAILABLE",
     "the service control manager could not be opened with the access the native needs"},
    {CodeFamily::ServiceResult, 5001, "SERVICE_NOT_STOPPED",
     "the stop was accepted, but the service had not stopped when the wait ended"},

    {CodeFamily::ServiceState, 1, "SERVICE_STOPPED", "stopped"},
    {CodeFamily::ServiceState, 2, "SERVICE_START_PENDING", "start pending"},
    {CodeFamily::ServiceState, 3, "SERVICE_STOP_PENDING", "stop pending"},
    {CodeFamily::ServiceState, 4, "SERVICE_RUNNING", "running"},
    {CodeFamily::ServiceState, 5, "SERVICE_CONTINUE_PENDING", "continue pending"},
    {CodeFamily::ServiceState, 6, "SERVICE_PAUSE_PENDING", "pause pending"},
    {CodeFamily::ServiceState, 7, "SERVICE_PAUSED", "paused"},

    {CodeFamily::ServiceStart, 0, "SERVICE_BOOT_START", "boot (drivers)"},
    {CodeFamily::ServiceStart, 1, "SERVICE_SYSTEM_START", "system (drivers)"},
    {CodeFamily::ServiceStart, 2, "SERVICE_AUTO_START", "automatic"},
    {CodeFamily::ServiceStart, 3, "SERVICE_DEMAND_START", "on demand"},
    {CodeFamily::ServiceStart, 4, "SERVICE_DISABLED", "disabled"},

    {CodeFamily::Termination, 0, "NOT_ENDED",
     "a process could not be opened or terminated (at once), or owns no visible window or a "
     "close request could not be posted (politely)"},
    {CodeFamily::Termination, 1, "ALL_ENDED",
     "every listed process ended (at once), or received its close requests and exited within "
     "the limit (politely)"},
    {CodeFamily::Termination, 2, "WAIT_FAILED",
     "politely: a process could not be opened for the wait, or the wait failed"},
    {CodeFamily::Termination, 3, "TIME_LIMIT_REACHED",
     "the time limit ran out, the processes left running"},

    {CodeFamily::Comparison, 0, "VERSIONS_EQUAL", "both file versions are equal"},
    {CodeFamily::Comparison, 1, "FIRST_NEWER", "the first file's version is higher"},
    {CodeFamily::Comparison, 2, "FIRST_OLDER", "the first file's version is lower"},
    {CodeFamily::Comparison, 3, "NO_VERSION",
     "a file does not exist, cannot be read or has no version resource, the version functions "
     "are not available, or a path is null, too long or holds U+0000"},

    {CodeFamily::DriveType, 0, "DRIVE_UNKNOWN", "unknown (or the path could not be copied)"},
    {CodeFamily::DriveType, 1, "DRIVE_NO_ROOT_DIR", "no such root (or the path holds U+0000)"},
    {CodeFamily::DriveType, 2, "DRIVE_REMOVABLE", "removable"},
    {CodeFamily::DriveType, 3, "DRIVE_FIXED", "fixed"},
    {CodeFamily::DriveType, 4, "DRIVE_REMOTE", "remote"},
    {CodeFamily::DriveType, 5, "DRIVE_CDROM", "CD-ROM"},
    {CodeFamily::DriveType, 6, "DRIVE_RAMDISK", "RAM disk"},

    {CodeFamily::ElevationType, 0, nullptr,
     "the elevation type cannot be read (a token function missing, the token not opened)"},
    {CodeFamily::ElevationType, 1, "TokenElevationTypeDefault",
     "no split token (a standard user, the built-in Administrator, or user account control "
     "off)"},
    {CodeFamily::ElevationType, 2, "TokenElevationTypeFull", "an elevated administrator"},
    {CodeFamily::ElevationType, 3, "TokenElevationTypeLimited", "an administrator's limited token"},

    {CodeFamily::NetStatus, -1, "NETAPI_MISSING", "netapi32.dll or its function is missing"},

    {CodeFamily::AddUserStep, 1, nullptr, "creating the group"},
    {CodeFamily::AddUserStep, 2, nullptr, "creating the user"},
    {CodeFamily::AddUserStep, 3, nullptr, "reading the user back"},
    {CodeFamily::AddUserStep, 4, nullptr, "adding the user to the group"},
    {CodeFamily::AddUserStep, 5, nullptr, "writing the SIDs as text: the SID has no text"},
    {CodeFamily::AddUserStep, 6, nullptr, "finding the group: it does not exist"},
};

}  // namespace velonar_call

#endif
