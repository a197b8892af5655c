#include "bridge/optional.h"

#include "bridge/bridge.h"

namespace velonar {

namespace {

// The libraries had LoadedOnce, kept from their first successful load.
constinit ProcessWide<HMODULE, Lookup::UntilFound> loadedOnce[optional_list::kLibraryCount];

}  // namespace

OptionalLookups::OptionalLookups() {
  for (unsigned char& had : had_) had = kNotYet;
}

OptionalLookups::~OptionalLookups() {
  while (loadedForTheCall_ > 0) forTheCall_[--loadedForTheCall_].reset();
}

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
      if (module) forTheCall_[loadedForTheCall_++].reset(module);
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
  }
  return module;
}

}  // namespace velonar
