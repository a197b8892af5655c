// Optional Windows functions: those that older Windows versions lack, or whose libraries are
// found or loaded at run time. Each is named by its exact export name and typed by its SDK
// declaration; its row in optional_functions.inc says where it comes from and what is kept of
// its lookup between calls, so that a call site names only the function:
//
//   auto change = VELONAR_OPTIONAL(ChangeServiceConfig2W).find();
//
// A function whose library is loaded for the call is looked up in an OptionalLookups that the
// call keeps while it uses the function:
//
//   OptionalLookups lookups;
//   auto statusEx = VELONAR_OPTIONAL(GlobalMemoryStatusEx).in(lookups);
#ifndef VELONAR_BRIDGE_OPTIONAL_H
#define VELONAR_BRIDGE_OPTIONAL_H

#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "bridge/owners.h"

namespace velonar {

// How the library of an optional function is had (optional_functions.inc).
enum class From { AsLoaded, ForTheCall, NeverFreed, LoadedOnce, Chosen, InOwnContext };

// What is kept of an optional function's lookup between calls (optional_functions.inc).
enum class Lookup { EachCall, UntilFound, OncePerProcess };

namespace optional_list {

enum Library : int {
#define VELONAR_OPTIONAL_LIBRARY(library, file) library,
#include "bridge/optional_functions.inc"
  kLibraryCount
};

constexpr const wchar_t* kLibraryFiles[] = {
#define VELONAR_OPTIONAL_LIBRARY(library, file) file,
#include "bridge/optional_functions.inc"
};

struct Row {
  const char* name;
  Library library;
  From from;
  Lookup lookup;
};

constexpr Row kRows[] = {
#define VELONAR_OPTIONAL_FUNCTION(name, library, from, lookup, alsoLinked) \
  {name, library, From::from, Lookup::lookup},
#include "bridge/optional_functions.inc"
};
constexpr size_t kRowCount = sizeof kRows / sizeof kRows[0];

consteval bool sameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// Not defined: a constant evaluation that reaches one of them does not compile, and its name
// says why.
void nameMissingFromOptionalFunctionsInc();
void nameIsAMacroForAnotherFunction();
void nameListedWithTwoLookupsSoNameItsLookup();

// The row of `name`, which must be listed once.
consteval size_t rowOf(const char* name) {
  size_t found = kRowCount;
  for (size_t i = 0; i < kRowCount; ++i) {
    if (!sameText(kRows[i].name, name)) continue;
    if (found != kRowCount) nameListedWithTwoLookupsSoNameItsLookup();
    found = i;
  }
  if (found == kRowCount) nameMissingFromOptionalFunctionsInc();
  return found;
}

// The row of `name` with `lookup`.
consteval size_t rowOf(const char* name, Lookup lookup) {
  for (size_t i = 0; i < kRowCount; ++i)
    if (sameText(kRows[i].name, name) && kRows[i].lookup == lookup) return i;
  nameMissingFromOptionalFunctionsInc();
  return kRowCount;
}

// For VELONAR_OPTIONAL: `expanded` is the name after macro expansion. The SDK headers make
// some names macros for other functions (Process32First for Process32FirstW, EnumProcesses
// for K32EnumProcesses), whose declaration would give the wrong type; such a function is
// named with its type instead, VELONAR_OPTIONAL_TYPED(type, name).
consteval const char* declared(const char* name, const char* expanded) {
  if (!sameText(name, expanded)) nameIsAMacroForAnotherFunction();
  return name;
}

// The functions of a library kept OncePerProcess, found together: how many, their rows in the
// list's order, and the place of a row among them.
consteval size_t foundTogetherCount(Library library) {
  size_t n = 0;
  for (const Row& row : kRows) n += row.library == library && row.lookup == Lookup::OncePerProcess;
  return n;
}
template <Library kLibrary>
constexpr auto kFoundTogether = [] {
  std::array<size_t, foundTogetherCount(kLibrary)> rows{};
  size_t n = 0;
  for (size_t i = 0; i < kRowCount; ++i)
    if (kRows[i].library == kLibrary && kRows[i].lookup == Lookup::OncePerProcess) rows[n++] = i;
  return rows;
}();
// The libraries loaded for the call: as many as one call can load, since a library that any
// row has ForTheCall is had only that way, and a call has each library once.
consteval bool hadForTheCall(int library) {
  for (const Row& row : kRows)
    if (row.library == library && row.from == From::ForTheCall) return true;
  return false;
}
consteval bool forTheCallOnly() {
  for (const Row& row : kRows)
    if (hadForTheCall(row.library) && row.from != From::ForTheCall) return false;
  return true;
}
static_assert(forTheCallOnly(),
              "optional_functions.inc: a library loaded for the call is had only that way");
consteval size_t forTheCallCount() {
  size_t n = 0;
  for (int library = 0; library < kLibraryCount; ++library) n += hadForTheCall(library);
  return n;
}

consteval size_t placeAmongFoundTogether(size_t row) {
  size_t n = 0;
  for (size_t i = 0; i < row; ++i)
    n += kRows[i].library == kRows[row].library && kRows[i].lookup == Lookup::OncePerProcess;
  return n;
}

}  // namespace optional_list

// A value that lookups of optional functions give (a function or a module, or the functions of
// one library found together), kept process-wide as `policy` says. `find()` makes it when
// nothing is kept.
template <class T, Lookup policy>
class ProcessWide;

// Racing first calls find and store the same value; the value is read and written whole.
template <class T>
class ProcessWide<T, Lookup::UntilFound> {
  static_assert(std::is_pointer_v<T>);

 public:
  template <class Find>
  T get(Find find) {
    T value = kept_.load(std::memory_order_acquire);
    if (!value) {
      value = find();
      if (value) kept_.store(value, std::memory_order_release);
    }
    return value;
  }

 private:
  std::atomic<T> kept_{nullptr};
};

// The first call finds; calls that race with it wait until it is done rather than see a
// half-made value. (A hand-made step rather than InitOnceExecuteOnce, which would tie the
// library to newer Windows versions.)
template <class T>
class ProcessWide<T, Lookup::OncePerProcess> {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  template <class Find>
  const T& get(Find find) {
    if (state_.load(std::memory_order_acquire) != kDone) {
      int expected = kNotFound;
      if (state_.compare_exchange_strong(expected, kFinding, std::memory_order_acq_rel)) {
        value_ = find();
        state_.store(kDone, std::memory_order_release);
      } else {
        while (state_.load(std::memory_order_acquire) != kDone) SwitchToThread();
      }
    }
    return value_;
  }

 private:
  enum : int { kNotFound, kFinding, kDone };
  std::atomic<int> state_{kNotFound};
  T value_{};
};

// A library loaded at run time, from the system directory only: a library of the same name
// beside the installer or in the current directory (often a Downloads folder) would
// otherwise run inside it, often elevated. Null when it is not there.
HMODULE loadSystemLibrary(const wchar_t* name);

// The library's own activation context of the common controls 6 (the manifest among its
// resources, commonControlsManifestId), made by the first call that needs it and kept until
// the library is unloaded; null when it cannot be made (GetLastError says why). A dialog's
// native keeps it active around its work (ActiveContext), so that the dialog has the common
// controls 6 in a process whose launcher has no manifest, and the libraries of From::
// InOwnContext are loaded through it.
HANDLE commonControlsContext();
// The manifest's resource id: 3, ISOLATIONAWARE_NOSTATICIMPORT_MANIFEST_RESOURCE_ID, which
// the loader never reads by itself (it reads 2 of a DLL at its load).
constexpr WORD kCommonControlsManifestId = 3;

template <class F, size_t kRow>
class OptionalFunction;

// The libraries of one call's lookups, each found or loaded as the list says when the first of
// its functions is looked up; those loaded for the call are freed, latest first, when this
// ends, so it must outlive every use of their functions.
class OptionalLookups {
 public:
  OptionalLookups() {
    for (unsigned char& had : had_) had = kNotYet;
  }
  OptionalLookups(const OptionalLookups&) = delete;
  OptionalLookups& operator=(const OptionalLookups&) = delete;
  // Inline, so that a call that loaded nothing pays for no call; what it loaded is freed out
  // of line.
  ~OptionalLookups() {
    if (loadedForTheCall_ > 0) freeLoadedForTheCall();
  }

  // The library of an optional function, had as its row says; null when it is missing
  // (GetLastError says why).
  template <class F, size_t kRow>
  HMODULE library(OptionalFunction<F, kRow>) {
    return library(optional_list::kRows[kRow].library, optional_list::kRows[kRow].from);
  }
  HMODULE library(optional_list::Library library, From from);

 private:
  void freeLoadedForTheCall();  // latest first

  // Each library as had by this call: its module, and how it was had (kNotYet before).
  static constexpr unsigned char kNotYet = 0xFF;
  HMODULE modules_[optional_list::kLibraryCount];
  unsigned char had_[optional_list::kLibraryCount];
  // Loaded for this call, in the order loaded, each freed by freeLoadedForTheCall.
  HMODULE forTheCall_[optional_list::forTheCallCount()];
  size_t loadedForTheCall_ = 0;
};

// The kept value of a function looked up UntilFound.
template <size_t kRow>
constinit ProcessWide<FARPROC, Lookup::UntilFound> keptFunction;

// The functions of a library kept OncePerProcess, found together by the first call that needs
// one of them: in the module that `choose` gives when there is one, else in the library as
// `lookups` has it.
template <optional_list::Library kLibrary>
class FoundTogether {
  static constexpr auto& kRows = optional_list::kFoundTogether<kLibrary>;
  static constexpr From kFrom = optional_list::kRows[kRows[0]].from;
  using Functions = std::array<FARPROC, kRows.size()>;
  static_assert(
      [] {
        for (size_t row : kRows)
          if (optional_list::kRows[row].from != kFrom) return false;
        return true;
      }(),
      "optional_functions.inc: the functions a library finds together come from it one way");

 public:
  static const Functions& get(OptionalLookups* lookups, HMODULE (*choose)()) {
    return kept_.get([lookups, choose] {
      return lookUp(choose ? choose() : lookups->library(kLibrary, kFrom),
                    std::make_index_sequence<kRows.size()>());
    });
  }

 private:
  template <size_t... kPlace>
  static Functions lookUp(HMODULE module, std::index_sequence<kPlace...>) {
    return {
        (module ? GetProcAddress(module, optional_list::kRows[kRows[kPlace]].name) : nullptr)...};
  }
  static constinit inline ProcessWide<Functions, Lookup::OncePerProcess> kept_;
};

// One optional function: F, its pointer type, and kRow, its row in the list.
template <class F, size_t kRow>
class OptionalFunction {
  static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>);
  static constexpr optional_list::Row kThis = optional_list::kRows[kRow];
  static constexpr size_t kPlaceAmongFoundTogether = optional_list::placeAmongFoundTogether(kRow);

 public:
  // The function, from its library, kept between calls as its row says; null when the library
  // or the function is missing. A library loaded for the call stays loaded while `lookups`
  // lives.
  F in(OptionalLookups& lookups) const {
    static_assert(kThis.from != From::Chosen, "its caller chooses the library: find(choose)");
    if constexpr (kThis.lookup == Lookup::EachCall) {
      return typed(lookUp(lookups.library(kThis.library, kThis.from), kThis.name));
    } else if constexpr (kThis.lookup == Lookup::UntilFound) {
      return typed(keptFunction<kRow>.get(
          [&lookups] { return lookUp(lookups.library(kThis.library, kThis.from), kThis.name); }));
    } else {
      return typed(FoundTogether<kThis.library>::get(&lookups, nullptr)[kPlaceAmongFoundTogether]);
    }
  }

  // The same for a function whose library outlives the call.
  F find() const {
    static_assert(kThis.from != From::ForTheCall,
                  "its library is loaded for the call: look it up in(lookups) that outlive its "
                  "use");
    OptionalLookups lookups;
    return in(lookups);
  }

  // A function whose caller chooses its library: `choose()` gives the module, when the
  // function is looked up.
  F find(HMODULE (*choose)()) const {
    static_assert(kThis.from == From::Chosen && kThis.lookup == Lookup::OncePerProcess);
    return typed(FoundTogether<kThis.library>::get(nullptr, choose)[kPlaceAmongFoundTogether]);
  }

 private:
  static F typed(FARPROC function) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(function));
  }
  static FARPROC lookUp(HMODULE module, const char* name) {
    return module ? GetProcAddress(module, name) : nullptr;
  }
};

#define VELONAR_OPTIONAL_NAME(fn) #fn
// The optional function `fn` with the type of its SDK declaration.
#define VELONAR_OPTIONAL(fn)                                                                       \
  (::velonar::OptionalFunction<decltype(&::fn),                                                    \
                               ::velonar::optional_list::rowOf(::velonar::optional_list::declared( \
                                   #fn, VELONAR_OPTIONAL_NAME(fn)))>())
// The same for a function the list names twice, by its lookup (EachCall, UntilFound).
#define VELONAR_OPTIONAL_LOOKUP(fn, lookup)                                              \
  (::velonar::OptionalFunction<decltype(&::fn), ::velonar::optional_list::rowOf(         \
                                                    ::velonar::optional_list::declared(  \
                                                        #fn, VELONAR_OPTIONAL_NAME(fn)), \
                                                    ::velonar::Lookup::lookup)>())
// An optional function of the given type: one the SDK does not declare, or declares under a
// macro for another name.
#define VELONAR_OPTIONAL_TYPED(type, fn) \
  (::velonar::OptionalFunction<type, ::velonar::optional_list::rowOf(#fn)>())

}  // namespace velonar

#endif
