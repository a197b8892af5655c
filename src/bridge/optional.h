// Optional Windows functions: those that older Windows versions lack, or whose modules are
// found or loaded at run time. Each is named by its exact export name, which must stand in
// the list of optional_functions.inc, and typed by its SDK declaration. What is kept between
// calls is stated where the interface fixes it: nothing (a lookup on every call), the
// function once found, or the first lookup's outcome for the life of the process.
#ifndef VELONAR_BRIDGE_OPTIONAL_H
#define VELONAR_BRIDGE_OPTIONAL_H

#include <windows.h>

#include <atomic>
#include <type_traits>

namespace velonar {

namespace optional_list {

constexpr const char* kNames[] = {
#define VELONAR_OPTIONAL_FUNCTION(name, alsoLinked) name,
#include "bridge/optional_functions.inc"
#undef VELONAR_OPTIONAL_FUNCTION
};

consteval bool sameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// Not defined: a constant evaluation that reaches one of them does not compile, and its name
// says why.
void nameMissingFromOptionalFunctionsInc();
void nameIsAMacroForAnotherFunction();

consteval const char* listed(const char* name) {
  for (const char* n : kNames)
    if (sameText(n, name)) return name;
  nameMissingFromOptionalFunctionsInc();
  return name;
}

}  // namespace optional_list

// One optional function: its listed export name and F, its pointer type.
template <class F>
class OptionalFunction {
  static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>);

 public:
  consteval explicit OptionalFunction(const char* name) : name_(optional_list::listed(name)) {}

  // For VELONAR_OPTIONAL: `expanded` is the name after macro expansion. The SDK headers make
  // some names macros for other functions (Process32First for Process32FirstW, EnumProcesses
  // for K32EnumProcesses), whose declaration would give the wrong type; such a function is
  // named as OptionalFunction<its type>("name") instead.
  static consteval OptionalFunction declared(const char* name, const char* expanded) {
    if (!optional_list::sameText(name, expanded)) optional_list::nameIsAMacroForAnotherFunction();
    return OptionalFunction(name);
  }

  // The function in `module`; null when the module or the function is missing.
  F in(HMODULE module) const {
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name_)))
                  : nullptr;
  }

 private:
  const char* name_;
};

#define VELONAR_OPTIONAL_NAME(fn) #fn
// The optional function `fn` with the type of its SDK declaration:
// VELONAR_OPTIONAL(ChangeServiceConfig2W).in(advapi32).
#define VELONAR_OPTIONAL(fn) \
  (::velonar::OptionalFunction<decltype(&::fn)>::declared(#fn, VELONAR_OPTIONAL_NAME(fn)))

// What an interface keeps of its lookups between calls, process-wide.
enum class Caching {
  UntilFound,      // the function once found, for the life of the process; a miss is retried
  OncePerProcess,  // the first lookup's outcome, found or not, for every later call
};

// A value that lookups of optional functions give (a function, a module, or a struct of
// functions), kept process-wide by `policy`. `find()` makes it when nothing is kept.
template <class T, Caching policy>
class ProcessWide;

// Racing first calls find and store the same value; the value is read and written whole.
template <class T>
class ProcessWide<T, Caching::UntilFound> {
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
class ProcessWide<T, Caching::OncePerProcess> {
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

}  // namespace velonar

#endif
