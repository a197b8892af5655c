// The loader: libraries from the system directory, and the libraries of optional functions
// as the list has them.
#include "bridge/optional.h"

#include <atomic>
#include <cwchar>

// The library's own module, as the linker names its image.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace velonar {

HMODULE loadSystemLibrary(const wchar_t* name) {
  HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Systems without the search flags (Windows 7 before its 2011 loader update) refuse them
  // as an invalid parameter: there the library is named by its full system-directory path.
  if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  wchar_t path[MAX_PATH + 64];
  const UINT n = GetSystemDirectoryW(path, MAX_PATH);
  const size_t nameLength = wcslen(name);
  if (n == 0 || n >= MAX_PATH || n + 1 + nameLength >= MAX_PATH + 64) return nullptr;
  path[n] = L'\\';
  wmemcpy(path + n + 1, name, nameLength + 1);
  return LoadLibraryW(path);
}

void OptionalLookups::freeLoadedForTheCall() {
  while (loadedForTheCall_ > 0) {
    Module loaded(forTheCall_[--loadedForTheCall_]);  // freed here, keeping the last error
  }
}

namespace {

// The libraries had LoadedOnce, kept from their first successful load.
constinit ProcessWide<HMODULE, Lookup::UntilFound> loadedOnce[optional_list::kLibraryCount];

}  // namespace

HMODULE OptionalLookups::library(optional_list::Library library, From from) {
  const wchar_t* file = optional_list::kLibraryFiles[library];
  HMODULE& module = modules_[library];
  // A library is had once by a call, but one never freed is loaded again while it is missing.
  if (had_[library] == static_cast<unsigned char>(from) && (module || from != From::NeverFreed))
    return module;
  had_[library] = static_cast<unsigned char>(from);
  switch (from) {
    case From::AsLoaded:
      module = GetModuleHandleW(file);
      break;
    case From::ForTheCall:
      module = loadSystemLibrary(file);
      if (module) forTheCall_[loadedForTheCall_++] = module;
      break;
    case From::NeverFreed:
      module = loadSystemLibrary(file);
      break;
    case From::LoadedOnce:
      module = loadedOnce[library].get([file] { return loadSystemLibrary(file); });
      break;
    case From::Chosen:  // never through here: its caller chooses it
      module = nullptr;
      break;
    case From::InOwnContext: {
      // Its name resolves through the context (to the side-by-side common controls 6), else in
      // the system directory; never freed, since what is found in it is kept.
      ActiveContext active(commonControlsContext());
      module = loadSystemLibrary(file);
      break;
    }
  }
  return module;
}

namespace {

// The context, made by the first call that needs it (again after a call that could not make
// it) and released with the library. Racing first calls each make one; one is kept and the
// others released at once.
class CommonControls {
 public:
  HANDLE get() {
    HANDLE kept = context_.load(std::memory_order_acquire);
    if (kept) return kept;
    ActivationContext made(create());
    if (!made) return nullptr;
    if (context_.compare_exchange_strong(kept, made.get(), std::memory_order_acq_rel))
      return made.release();
    return kept;  // another call's, kept first; ours is released
  }
  ~CommonControls() { ActivationContext release(context_.exchange(nullptr)); }

 private:
  static HANDLE create() {
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.hModule = reinterpret_cast<HMODULE>(&__ImageBase);
    request.lpResourceName = MAKEINTRESOURCEW(kCommonControlsManifestId);
    return CreateActCtxW(&request);
  }

  std::atomic<HANDLE> context_{nullptr};
};

constinit CommonControls commonControls;

}  // namespace

HANDLE commonControlsContext() {
  return commonControls.get();
}

}  // namespace velonar
