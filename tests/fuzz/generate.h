// Arguments drawn by kind, and mutations of arguments that reached further.
#ifndef VELONAR_TESTS_FUZZ_GENERATE_H
#define VELONAR_TESTS_FUZZ_GENERATE_H

#include <cstdint>
#include <random>

#include "fuzz/model.h"
#include "fuzz/call.h"

namespace velonar::fuzz {

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  // 0 <= result < n.
  size_t below(size_t n) { return n ? static_cast<size_t>(engine_() % n) : 0; }
  bool chance(unsigned percent) { return below(100) < percent; }
  uint64_t bits() { return engine_(); }

 private:
  std::mt19937_64 engine_;
};

// A fresh argument for parameter `index` of `n`.
Arg generate(Random& r, const Native& n, size_t index);
// The same argument changed a little: a piece inserted, cut or replaced, a number moved.
Arg mutate(Random& r, const Native& n, size_t index, const Arg& arg);
// The plainest argument of the parameter's type (null, 0, false, an empty text), for the
// minimiser.
Arg plainest(const Native& n, size_t index);
// Smaller versions of an argument, the first the boldest, for the minimiser.
std::vector<Arg> shrink(const Arg& arg);

}  // namespace velonar::fuzz

#endif
