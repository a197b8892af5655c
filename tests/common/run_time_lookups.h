// The functions velonar.dll finds at run time (GetProcAddress, through its own import of it),
// seen and answered while a RunTimeLookups lives: each lookup by name is recorded with the
// file of the module it came from, and a lookup of a redirected name that finds the function
// gives the test's replacement instead (or nothing, for a hidden name). The seam for what the
// library asks of functions it does not import (token, LSA, logon and service configuration
// functions, netapi32, userenv). One at a time per process.
#ifndef VELONAR_TESTS_COMMON_RUN_TIME_LOOKUPS_H
#define VELONAR_TESTS_COMMON_RUN_TIME_LOOKUPS_H

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/import_hook.h"
#include "common/testing.h"

namespace velonar::testing {

class RunTimeLookups {
 public:
  RunTimeLookups() {
    state() = State{};
    hook_ = std::make_unique<ImportHook>(library().module(), "kernel32.dll", "GetProcAddress",
                                         reinterpret_cast<void*>(&getProcAddress));
    state().real = hook_->original<decltype(&::GetProcAddress)>();
  }
  ~RunTimeLookups() {
    hook_.reset();
    state() = State{};
  }
  RunTimeLookups(const RunTimeLookups&) = delete;
  RunTimeLookups& operator=(const RunTimeLookups&) = delete;

  bool installed() const { return hook_->installed(); }

  // From now on a lookup of `name` that finds the function gives `replacement`; the function
  // found is stored in `*found` first (when given), for the replacement to call.
  template <class F>
  static void redirect(const char* name, F replacement, F* found = nullptr) {
    state().redirects.push_back({name,
                                 reinterpret_cast<FARPROC>(reinterpret_cast<void*>(replacement)),
                                 reinterpret_cast<FARPROC*>(found)});
  }

  // From now on a lookup of `name` finds nothing, as on a system without the function.
  static void hide(const char* name) { state().hidden.push_back(name); }

  // Each lookup by name, with the file of the module it came from ("" when not found).
  static const std::vector<std::pair<std::string, std::wstring>>& seen() { return state().seen; }

  // The real GetProcAddress, for replacements and tests.
  static FARPROC real(HMODULE module, const char* name) { return state().real(module, name); }

 private:
  struct Redirect {
    std::string name;
    FARPROC replacement;
    FARPROC* found;
  };
  struct State {
    decltype(&::GetProcAddress) real = nullptr;
    std::vector<Redirect> redirects;
    std::vector<std::string> hidden;
    std::vector<std::pair<std::string, std::wstring>> seen;
  };
  static State& state() {
    static State s;
    return s;
  }

  static std::wstring moduleFile(HMODULE module) {
    wchar_t path[MAX_PATH] = L"";
    const DWORD n = module ? GetModuleFileNameW(module, path, MAX_PATH) : 0;
    return std::wstring(path, n);
  }

  static FARPROC WINAPI getProcAddress(HMODULE module, LPCSTR name) {
    FARPROC found = state().real(module, name);
    if (IS_INTRESOURCE(name)) return found;  // by ordinal
    for (const std::string& h : state().hidden)
      if (h == name) found = nullptr;
    state().seen.emplace_back(name, found ? moduleFile(module) : L"");
    if (!found) return found;
    for (const Redirect& r : state().redirects) {
      if (r.name != name) continue;
      if (r.found) *r.found = found;
      return r.replacement;
    }
    return found;
  }

  // On the heap: as a std::optional, GCC 12 takes its members for uninitialised on the early
  // returns of a test that holds one.
  std::unique_ptr<ImportHook> hook_;
};

}  // namespace velonar::testing

#endif
