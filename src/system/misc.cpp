// Misc: the executables of running processes, ending processes, raising and naming windows,
// launching programs, and whole-system operations (reboot, setting-change broadcast, memory
// and disk figures, delayed moves, the environment block).
#include "bridge/bridge.h"
#include "system/system.h"
#include "velonar/api_codes.h"

// EnumProcesses and GetModuleFileNameExW under their psapi names: from version 2 on, the
// headers make them macros for kernel32's K32 functions.
#define PSAPI_VERSION 1
#include <psapi.h>
#include <tlhelp32.h>

#include <cwchar>

namespace velonar {
namespace {

// ---- running modules ----------------------------------------------------------------------

// The 8-bit exports, whose record is the 8-bit one: under UNICODE the SDK names
// Process32First and Process32Next the wide functions.
using Process32Function = BOOL(WINAPI*)(HANDLE, tagPROCESSENTRY32*);

constexpr DWORD kMaxProcessIds = 8196;
constexpr int kEntryUnits = 4096;
constexpr DWORD kQueryAndRead = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

// The process-status functions of one call, whose libraries it holds until it ends.
struct ProcessListFunctions {
  OptionalLookups lookups;
  decltype(&::EnumProcesses) enumProcesses = nullptr;
  decltype(&::GetModuleFileNameExW) moduleFileName = nullptr;
  decltype(&::QueryFullProcessImageNameW) imageName = nullptr;

  // False when the processes cannot be listed, or their images not named. Both libraries are
  // loaded before either is asked for a function.
  bool load() {
    const bool psapi = lookups.library(VELONAR_OPTIONAL(EnumProcesses));
    const bool kernel = lookups.library(VELONAR_OPTIONAL(QueryFullProcessImageNameW));
    if (!psapi || !kernel) return false;
    enumProcesses = VELONAR_OPTIONAL(EnumProcesses).in(lookups);
    moduleFileName = VELONAR_OPTIONAL(GetModuleFileNameExW).in(lookups);
    imageName = VELONAR_OPTIONAL(QueryFullProcessImageNameW).in(lookups);
    return enumProcesses && (moduleFileName || imageName);
  }
};

// The ids of the running processes, `count` of them; none when they cannot be listed.
Buffer<DWORD> listProcessIds(const ProcessListFunctions& f, DWORD& count) {
  count = 0;
  Buffer<DWORD> ids(kMaxProcessIds);
  DWORD bytes = 0;
  if (!ids || !f.enumProcesses(ids.get(), kMaxProcessIds * sizeof(DWORD), &bytes)) return {};
  count = bytes / sizeof(DWORD) < kMaxProcessIds ? bytes / sizeof(DWORD) : kMaxProcessIds;
  return ids;
}

bool endsInTmp(const wchar_t* path, DWORD capacity) {
  const size_t length = wcsnlen(path, capacity);
  return length >= 4 && wcscmp(path + length - 4, L".tmp") == 0;
}

// The image path of a process into `path`, `capacity` units; false when it cannot be had.
// The full image name needs only query access; without it, the main module's name is read.
bool readImagePath(const ProcessListFunctions& f, DWORD id, wchar_t* path, DWORD capacity) {
  if (!f.imageName) {
    Handle process(OpenProcess(kQueryAndRead, FALSE, id));
    return process && f.moduleFileName(process.get(), nullptr, path, capacity) != 0;
  }
  Handle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id));
  DWORD size = capacity;
  if (!process || !f.imageName(process.get(), 0, path, &size)) return false;
  // A program run from a ".tmp" file (a self-extracting stage, say) is named by its main
  // module instead, when the process lets us read it.
  if (f.moduleFileName && endsInTmp(path, capacity)) {
    process.reset();
    Handle again(OpenProcess(kQueryAndRead, FALSE, id));
    if (again) f.moduleFileName(again.get(), nullptr, path, capacity);
  }
  return true;
}

// Each gathers "<id> <path>" entries; false when an entry could not be kept, which fails the
// call: a list with processes missing would pass for the whole list.
bool gatherModulesByProcessList(WideStringList& list) {
  ProcessListFunctions functions;
  if (!functions.load()) return true;
  DWORD count = 0;
  const Buffer<DWORD> ids = listProcessIds(functions, count);
  wchar_t entry[kEntryUnits];
  for (DWORD i = 0; i < count; ++i) {
    if (ids[i] == 0) continue;
    const int prefix = wsprintfW(entry, L"%d ", static_cast<int>(ids[i]));
    if (!readImagePath(functions, ids[i], entry + prefix, static_cast<DWORD>(kEntryUnits - prefix)))
      continue;
    entry[kEntryUnits - 1] = L'\0';  // a cut path need not be terminated
    if (!list.append(entry)) return false;
  }
  return true;
}

bool gatherModulesBySnapshot(WideStringList& list) {
  OptionalLookups lookups;
  const HMODULE kernel = lookups.library(VELONAR_OPTIONAL(CreateToolhelp32Snapshot));
  if (!kernel) return true;
  const auto createSnapshot = VELONAR_OPTIONAL(CreateToolhelp32Snapshot).in(lookups);
  const auto processFirst = VELONAR_OPTIONAL_TYPED(Process32Function, Process32First).in(lookups);
  const auto processNext = VELONAR_OPTIONAL_TYPED(Process32Function, Process32Next).in(lookups);
  const auto moduleFirst = VELONAR_OPTIONAL(Module32FirstW).in(lookups);
  if (!createSnapshot || !processFirst || !processNext) {
    diag("could not load functions %p %p %p %p %p %d\n", reinterpret_cast<void*>(createSnapshot),
         reinterpret_cast<void*>(processFirst), reinterpret_cast<void*>(processNext),
         reinterpret_cast<void*>(moduleFirst), static_cast<void*>(kernel),
         static_cast<int>(GetLastError()));
    return true;
  }
  FileHandle system(createSnapshot(TH32CS_SNAPALL, GetCurrentProcessId()));
  if (!system) return true;

  tagPROCESSENTRY32 process{};
  process.dwSize = sizeof(process);
  wchar_t entry[kEntryUnits];
  for (BOOL more = processFirst(system.get(), &process); more;
       more = processNext(system.get(), &process)) {
    const DWORD id = process.th32ProcessID;
    if (id == 0 || !moduleFirst) continue;
    FileHandle modules(createSnapshot(TH32CS_SNAPMODULE, id));
    if (!modules) continue;
    MODULEENTRY32W module{};
    module.dwSize = sizeof(module);
    if (!moduleFirst(modules.get(), &module)) continue;
    module.szExePath[MAX_PATH - 1] = L'\0';
    wsprintfW(entry, L"%d %s", static_cast<int>(id), module.szExePath);
    if (!list.append(entry)) return false;
  }
  return true;
}

// ---- windows ------------------------------------------------------------------------------

// The results of terminateProcesses0, by the codes of the Java side.
namespace termination = api::Processes::TerminationResult;
enum TerminateResult : jint {
  // Forced: a process could not be opened or ended. Polite: one has no visible window, or a
  // close request could not be posted; nothing is waited for.
  kNotAllReached = termination::kNotReached,
  kAllEnded = termination::kEnded,
  // Polite: a process could not be opened for the wait, or it failed.
  kWaitFailed = termination::kWaitFailed,
  kTimeLimitReached = termination::kTimedOut,  // polite: the processes are left running
};

// One polite termination: the ids asked for, which of them own a visible window, how far the
// call got, and the code of the first request that failed.
struct CloseRequest {
  const DWORD* ids;
  jsize count;
  unsigned char* found;
  TerminateResult status;
  DWORD failure;
};

BOOL CALLBACK postCloseToListedWindows(HWND window, LPARAM param) {
  CloseRequest& request = *reinterpret_cast<CloseRequest*>(param);
  if (!IsWindowVisible(window)) return TRUE;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  for (jsize i = 0; i < request.count; ++i) {
    if (request.ids[i] != owner) continue;
    request.found[i] = 1;
    // A window that is gone needs no request: its process may end on the request to another of
    // its windows while the walk is on its way here.
    if (!PostMessageW(window, WM_CLOSE, 0, 0) && IsWindow(window)) {
      if (request.status == kAllEnded) request.failure = GetLastError();
      request.status = kNotAllReached;
    }
  }
  return TRUE;
}

// Forced mode: every listed process but the caller is terminated with exit code 0. `failure`
// gets the code of the first that could not be opened or terminated.
TerminateResult terminateAtOnce(const jint* ids, jsize count, DWORD self, DWORD& failure) {
  TerminateResult status = kAllEnded;
  for (jsize i = 0; i < count; ++i) {
    const DWORD id = static_cast<DWORD>(ids[i]);
    if (id == self) continue;
    Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
    if (!process || !TerminateProcess(process.get(), 0)) {
      if (status == kAllEnded) failure = GetLastError();
      status = kNotAllReached;
    }
  }
  return status;
}

// The polite mode's wait for the listed processes, each opened to be waited on.
TerminateResult waitForAll(const DWORD* ids, Handle* owned, HANDLE* handles, jsize listed,
                           DWORD limit, DWORD& failure) {
  for (jsize i = 0; i < listed; ++i) {
    owned[i].reset(OpenProcess(SYNCHRONIZE, FALSE, ids[i]));
    handles[i] = owned[i].get();
    if (!owned[i]) {
      failure = GetLastError();
      return kWaitFailed;
    }
  }
  const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(listed), handles, TRUE, limit);
  if (result == WAIT_OBJECT_0) return kAllEnded;
  failure = result == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError();
  return result == WAIT_TIMEOUT ? kTimeLimitReached : kWaitFailed;
}

// Polite mode: WM_CLOSE to every visible window of the listed processes but the caller, then
// one wait for all of them, `limit` milliseconds at most (INFINITE for a Java -1). A list that
// is left with no process fails as the wait on no handles does. `failure` gets the code of
// what failed: 8 for the working memory, 1168 (ERROR_NOT_FOUND) for a process without a
// visible window, a refused request's, an open's or the wait's, 1460 for the time limit.
TerminateResult closeAndWait(const jint* ids, jsize count, DWORD self, DWORD limit,
                             DWORD& failure) {
  Buffer<DWORD> others(static_cast<size_t>(count));
  Buffer<unsigned char> found(static_cast<size_t>(count));
  Buffer<Handle> owned(static_cast<size_t>(count));
  Buffer<HANDLE> handles(static_cast<size_t>(count));
  if (!others || !found || !owned || !handles) {  // nothing was asked
    failure = ERROR_NOT_ENOUGH_MEMORY;
    return kNotAllReached;
  }
  jsize listed = 0;
  for (jsize i = 0; i < count; ++i)
    if (static_cast<DWORD>(ids[i]) != self) others[listed++] = static_cast<DWORD>(ids[i]);

  CloseRequest request{others.get(), listed, found.get(), kAllEnded, 0};
  EnumWindows(postCloseToListedWindows, reinterpret_cast<LPARAM>(&request));
  for (jsize i = 0; i < listed && request.status == kAllEnded; ++i) {
    if (found[i]) continue;
    request.status = kNotAllReached;
    request.failure = ERROR_NOT_FOUND;
  }
  if (request.status != kAllEnded) {
    failure = request.failure;
    return request.status;
  }
  return waitForAll(others.get(), owned.get(), handles.get(), listed, limit, failure);
}

// The longest a setting-change broadcast waits for one window.
constexpr UINT kBroadcastWaitMs = 5000;

BOOL CALLBACK raiseOwnWindow(HWND window, LPARAM) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (!IsWindowVisible(window)) return TRUE;
  if (owner == GetCurrentProcessId()) {
    SetForegroundWindow(window);
    SetForegroundWindow(GetLastActivePopup(window));
  }
  return TRUE;
}

constexpr int kTitleUnits = 4096;

struct TitleSearch {
  DWORD processId;
  wchar_t title[kTitleUnits];  // the title found so far
  int titleLength;
  wchar_t text[kTitleUnits];  // the window being looked at
};

BOOL CALLBACK findWindowTitle(HWND window, LPARAM param) {
  TitleSearch& search = *reinterpret_cast<TitleSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search.processId) return TRUE;
  const int length = GetWindowTextW(window, search.text, kTitleUnits);
  if (length <= 0) return TRUE;
  search.titleLength = length < kTitleUnits ? length : kTitleUnits - 1;
  wmemcpy(search.title, search.text, static_cast<size_t>(search.titleLength));
  return IsWindowVisible(window) ? FALSE : TRUE;
}

}  // namespace

jint startProgram(JNIEnv* env, jstring application, jstring commandLine,
                  PROCESS_INFORMATION& info) {
  // Each name is taken whole or refused, and at once. Cut at a U+0000, either text would start
  // another program than the one named.
  StringCopy app, line;
  if (jint refused = nameRefusal(env, application, app)) return refused;
  if (jint refused = nameRefusal(env, commandLine, line)) return refused;
  // Nothing names a program: CreateProcessW would read through the null pointers.
  if (!app && !line) return ERROR_INVALID_PARAMETER;
  // The program is found and named here, by its full path: CreateProcessW would take one
  // named without a folder from the current folder first, a relative one from there, and for
  // an unquoted command line the first prefix ending at a blank that names a file.
  OwnedWideString found;
  if (app ? !resolveApplicationName(app.get(), found) : !(found = programOfCommandLine(line.get())))
    return static_cast<jint>(GetLastError());
  const wchar_t* program = found ? found.get() : app.get();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (!CreateProcessW(program, line.get(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                      nullptr, &startup, &info))
    return static_cast<jint>(GetLastError());
  return 0;
}

}  // namespace velonar

using namespace velonar;

// ---- running modules ------------------------------------------------------------------------

extern "C" jobjectArray JNICALL VELONAR_JNI(Misc, getRunningModules0)(JNIEnv* env, jclass,
                                                                      jboolean disableDebug) {
  enablePrivilege(L"SeDebugPrivilege", !disableDebug);
  WideStringList list;
  if (!gatherModulesByProcessList(list) || (list.size() == 0 && !gatherModulesBySnapshot(list)))
    return VELONAR_FAILED(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  // Nothing listed: why is what the last step that failed left, if anything.
  if (list.size() == 0) {
    const DWORD error = GetLastError();
    return VELONAR_FAILED(error ? error : ERROR_NOT_FOUND, nullptr);
  }
  jobjectArray modules = newJavaStringArray(env, list);
  return modules ? modules : VELONAR_FAILED(lastError(), nullptr);
}

// ---- processes and windows --------------------------------------------------------------------

extern "C" jint JNICALL VELONAR_JNI(Misc, terminateProcesses0)(JNIEnv* env, jclass,
                                                               jintArray processIds, jboolean force,
                                                               jint timeLimitMs) {
  if (!processIds) return VELONAR_FAILED(kRefusedArgument, kNotAllReached);
  const jsize count = env->GetArrayLength(processIds);
  JavaArrayElements<jint> ids(env, processIds, JNI_ABORT);
  if (!ids && count > 0) return VELONAR_FAILED(kVmRefused, kNotAllReached);
  // The caller's own id is left out as if it were not listed: ended at once it would end the
  // installer itself, and asked politely it would close the installer's window and wait for
  // itself to exit.
  const DWORD self = GetCurrentProcessId();
  DWORD failure = 0;
  const TerminateResult result =
      force ? terminateAtOnce(ids.get(), count, self, failure)
            : closeAndWait(ids.get(), count, self, static_cast<DWORD>(timeLimitMs), failure);
  return result == kAllEnded ? result : VELONAR_FAILED(failure, result);
}

extern "C" void JNICALL VELONAR_JNI(Misc, toFront0)(JNIEnv*, jclass) {
  if (!EnumWindows(raiseOwnWindow, 0)) VELONAR_RECORD(lastError());
}

extern "C" jstring JNICALL VELONAR_JNI(Misc, getWindowTitle0)(JNIEnv* env, jclass, jint processId) {
  Buffer<TitleSearch> search(1);  // two 8 KiB buffers: kept off the caller's stack
  if (!search) {
    VELONAR_RECORD(ERROR_NOT_ENOUGH_MEMORY);
    jstring empty = newJavaString(env, L"", 0);
    return empty ? empty : VELONAR_FAILED(kVmRefused, nullptr);
  }
  search[0].processId = static_cast<DWORD>(processId);
  EnumWindows(findWindowTitle, reinterpret_cast<LPARAM>(search.get()));
  jstring title = newJavaString(env, search[0].title, search[0].titleLength);
  return title ? title : VELONAR_FAILED(kVmRefused, nullptr);
}

extern "C" jint JNICALL VELONAR_JNI(Misc, launch0)(JNIEnv* env, jclass, jstring application,
                                                   jstring commandLine) {
  PROCESS_INFORMATION info{};
  if (const jint failed = startProgram(env, application, commandLine, info))
    return VELONAR_FAILED(failed, failed);
  Handle thread(info.hThread);
  Handle process(info.hProcess);
  return 0;
}

// ---- system operations ----------------------------------------------------------------------

extern "C" void JNICALL VELONAR_JNI(Misc, reboot0)(JNIEnv*, jclass) {
  // Nothing is reported to the caller, but why nothing happened is recorded.
  if (!enablePrivilege(L"SeShutdownPrivilege", true) || !ExitWindowsEx(EWX_REBOOT, 0))
    VELONAR_RECORD(lastError());
}

extern "C" void JNICALL VELONAR_JNI(Misc, broadcastSettingChange0)(JNIEnv*, jclass) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                           reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                           kBroadcastWaitMs, &answer))
    VELONAR_RECORD(lastError());
}

extern "C" jlong JNICALL VELONAR_JNI(Misc, getPhysicalMemory0)(JNIEnv*, jclass) {
  {
    OptionalLookups lookups;
    const auto statusEx = VELONAR_OPTIONAL(GlobalMemoryStatusEx).in(lookups);
    if (statusEx) {
      MEMORYSTATUSEX status{};
      status.dwLength = sizeof(status);
      if (statusEx(&status)) return static_cast<jlong>(status.ullTotalPhys);
      diag("error %d\n", static_cast<int>(GetLastError()));
    }
  }
  MEMORYSTATUS status{};
  status.dwLength = sizeof(status);
  GlobalMemoryStatus(&status);
  return static_cast<jlong>(status.dwTotalPhys);
}

extern "C" jlong JNICALL VELONAR_JNI(Misc, getFreeDiskSpace0)(JNIEnv* env, jclass, jstring path) {
  // Cut at a U+0000, the path would give the figure of another place (of the current disk,
  // when nothing is left of it).
  StringCopy directory;
  if (const jint refused = nameRefusal(env, path, directory)) return VELONAR_FAILED(refused, -1);
  ULARGE_INTEGER available{}, total{}, free{};
  if (!GetDiskFreeSpaceExW(directory.get(), &available, &total, &free))
    return VELONAR_FAILED(lastError(), -1);
  return static_cast<jlong>(available.QuadPart);
}

extern "C" jboolean JNICALL VELONAR_JNI(Misc, moveWithDelayUntilReboot0)(JNIEnv* env, jclass,
                                                                         jstring existing,
                                                                         jstring newName) {
  // Both names whole or nothing registered: a lost new name would register a deletion instead
  // of the move, a cut one a move to another name, a cut existing name a move of another file.
  StringCopy from, to;
  jint refused = nameRefusal(env, existing, from);
  if (!refused) refused = nameRefusal(env, newName, to);
  if (refused) return VELONAR_FAILED(refused, JNI_FALSE);
  if (!from) return VELONAR_FAILED(kRefusedArgument, JNI_FALSE);
  // The move is made at the next start, by name and as SYSTEM: at least the folders of both
  // names must not lead elsewhere now.
  if (!folderIsItself(from.get()) || (to && *to.get() && !folderIsItself(to.get())))
    return VELONAR_FAILED(lastError(), JNI_FALSE);
  const auto move = VELONAR_OPTIONAL(MoveFileExW).find();
  if (!move) return VELONAR_FAILED(kNoSuchFunction, JNI_FALSE);
  return move(from.get(), to.get(), MOVEFILE_DELAY_UNTIL_REBOOT)
             ? JNI_TRUE
             : VELONAR_FAILED(lastError(), JNI_FALSE);
}

extern "C" jobjectArray JNICALL VELONAR_JNI(Misc, getEnvVarPairs0)(JNIEnv* env, jclass) {
  WideStringList list;
  {
    EnvironmentBlock block(GetEnvironmentStringsW());
    if (!block) return VELONAR_FAILED(lastError(), nullptr);
    for (const wchar_t* entry = block.get(); *entry != L'\0';) {
      const size_t length = wcslen(entry);
      // Never a partial environment.
      if (!list.append(entry, length)) return VELONAR_FAILED(ERROR_NOT_ENOUGH_MEMORY, nullptr);
      entry += length + 1;
    }
  }
  jobjectArray pairs = newJavaStringArray(env, list);
  return pairs ? pairs : VELONAR_FAILED(lastError(), nullptr);
}
