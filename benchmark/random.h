// The program's single pseudo-random sequence: a 32-bit linear congruential
// generator that starts at 0 and is never reseeded. The workload builder and
// the validation suite draw from it in call order.
#pragma once

#include <cstdint>

namespace kestrel {

constexpr uint32_t kRandomMultiplier = 134775813u;
constexpr uint32_t kRandomIncrement = 1u;

extern uint32_t RandomSeed;
// Draws made since the start; work done in a child process tells its parent
// how far to move the sequence on by the difference.
extern uint64_t RandomDraws;

// Advances the generator one step and returns floor(range * seed / 2^32).
inline int32_t RandomInt(int32_t range) {
  RandomSeed = RandomSeed * kRandomMultiplier + kRandomIncrement;
  ++RandomDraws;
  return static_cast<int32_t>((static_cast<uint64_t>(static_cast<uint32_t>(range)) * RandomSeed) >> 32);
}

// The seed `draws` steps after `seed`, in O(log draws): the step is an affine
// map modulo 2^32, and composing it with itself doubles the distance.
constexpr uint32_t AdvanceRandomSeed(uint32_t seed, uint64_t draws) {
  uint32_t multiplier = kRandomMultiplier;  // the map of 2^i steps: x * multiplier + increment
  uint32_t increment = kRandomIncrement;
  for (; draws != 0; draws >>= 1) {
    if ((draws & 1) != 0) seed = seed * multiplier + increment;
    increment = increment * multiplier + increment;
    multiplier = multiplier * multiplier;
  }
  return seed;
}

}  // namespace kestrel
