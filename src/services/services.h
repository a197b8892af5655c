// What the service natives share: their result codes, the stop wait, the account rule and
// the dependency list. The decision rules are plain logic over Windows values, kept here so
// that they can be exercised without a service manager.
#ifndef VELONAR_SERVICES_SERVICES_H
#define VELONAR_SERVICES_SERVICES_H

#include <windows.h>

#include <cwchar>

#include "bridge/bridge.h"
#include "velonar/api_codes.h"

namespace velonar {

// The interface's own result codes of the service natives, beside 0, the Windows error codes
// and the negated states and start types: api::WindowsException::kScmNotAvailable (the
// manager could not be opened) and kServiceNotStopped (stop accepted, but not stopped when
// the wait ended), which the Java side and its documentation name.

// Poll period of the stop wait.
constexpr DWORD kStopPollMs = 500;

// Waits while the service is stop-pending and keeps making progress. `query(SERVICE_STATUS&)`
// reads the status (false on failure), `tick()` is the millisecond counter and `pause(ms)`
// waits. The wait has no overall limit: each rise of the checkpoint starts a new stretch,
// and a stretch without progress ends once more than the latest wait hint has passed
// (unsigned arithmetic, so a wrap of the tick counter does no harm). True when the service
// ended up stopped.
template <class Query, class Tick, class Pause>
bool waitForServiceStop(Query query, Tick tick, Pause pause) {
  SERVICE_STATUS status{};
  if (!query(status)) return false;
  DWORD start = tick();
  DWORD lastCheckPoint = status.dwCheckPoint;
  while (status.dwCurrentState == SERVICE_STOP_PENDING) {
    pause(kStopPollMs);
    if (!query(status)) return false;
    if (status.dwCheckPoint > lastCheckPoint) {
      start = tick();
      lastCheckPoint = status.dwCheckPoint;
      continue;
    }
    if (static_cast<DWORD>(tick() - start) > status.dwWaitHint) break;
  }
  return status.dwCurrentState == SERVICE_STOPPED;
}

inline bool waitForServiceStop(SC_HANDLE service) {
  return waitForServiceStop(
      [service](SERVICE_STATUS& status) { return QueryServiceStatus(service, &status) != 0; },
      [] { return GetTickCount(); }, [](DWORD ms) { Sleep(ms); });
}

// The account a service runs as, as the service manager takes it: the two names under which
// the SID S-1-5-18 is known as an account, matched exactly (case included), become the name
// it expects for that account; every other text is passed as it is.
inline const wchar_t* serviceStartName(const wchar_t* account) {
  if (account && (wcscmp(account, L"NT AUTHORITY\\System") == 0 ||
                  wcscmp(account, L"NT AUTHORITY\\LocalSystem") == 0))
    return L"LocalSystem";
  return account;
}

// Units of the dependency list buffer: 16384 bytes, enough for any text of up to 8190 units.
constexpr size_t kDependencyListUnits = 8192;

// The comma-separated names of `text` as a double-NUL-terminated list: runs of commas are one
// separator, leading and trailing commas give no name, blanks are kept. Null, empty and
// commas-only texts give an empty list. A longer text gets a buffer of its own size, so no
// name is ever cut. An empty Buffer means the memory could not be had.
inline Buffer<wchar_t> buildDependencyList(const wchar_t* text) {
  const size_t length = text ? wcslen(text) : 0;
  const size_t needed = length + 2;
  Buffer<wchar_t> list(needed > kDependencyListUnits ? needed : kDependencyListUnits);
  if (!list) return list;
  size_t out = 0;
  for (size_t i = 0; i < length;) {
    if (text[i] == L',') {
      ++i;
      continue;
    }
    while (i < length && text[i] != L',') list[out++] = text[i++];
    list[out++] = L'\0';
  }
  list[out] = L'\0';  // the buffer starts zeroed, so an empty list has its two NUL units
  return list;
}

}  // namespace velonar

#endif
