// The program's single pseudo-random sequence: a 32-bit linear congruential
// generator that starts at 0 and is never reseeded. The workload builder and
// the validation suite draw from it in call order.
#pragma once

#include <cstdint>

namespace kestrel {

extern uint32_t RandomSeed;

// Advances the generator one step and returns floor(range * seed / 2^32).
inline int32_t RandomInt(int32_t range) {
  RandomSeed = RandomSeed * 134775813u + 1u;
  return static_cast<int32_t>((static_cast<uint64_t>(static_cast<uint32_t>(range)) * RandomSeed) >> 32);
}

}  // namespace kestrel
