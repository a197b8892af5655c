// The fuzzer's argument generator checked on its own: a fault of its own would be taken for a
// fault of the call it was preparing (the journal names the call made before it).
#include <gtest/gtest.h>

#include "fuzz/generate.h"
#include "fuzz/model.h"

namespace velonar::fuzz {
namespace {

// The longest byte array the generator makes is 1 MiB (2 MiB and a little once mutated).
constexpr size_t kLongestBytes = (2u << 20) + 8;

// Every byte-array parameter drawn fresh and mutated, many times over: an empty text drawn as
// UTF-16 and then cut to an odd length once had a byte taken off an empty string, whose
// length libstdc++ then left at 2^24 - 1 (on x86; the copy of the result ran off the stack).
TEST(FuzzGenerate, ByteArraysStayWithinTheirLengths) {
  size_t drawn = 0;
  for (const Native& n : natives()) {
    for (size_t i = 0; i < n.params.size(); ++i) {
      if (n.params[i].jni != "[B") continue;
      Random r(20270104 + i);
      for (int k = 0; k < 4000; ++k, ++drawn) {
        const Arg fresh = generate(r, n, i);
        ASSERT_LE(fresh.bytes.size(), kLongestBytes) << n.name << " parameter " << i;
        const Arg changed = mutate(r, n, i, fresh);
        ASSERT_LE(changed.bytes.size(), kLongestBytes) << n.name << " parameter " << i;
      }
    }
  }
  EXPECT_GT(drawn, 0u) << "no native takes a byte array";
}

}  // namespace
}  // namespace velonar::fuzz
