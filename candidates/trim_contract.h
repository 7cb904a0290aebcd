// The Trim routine every candidate implements, the call through which a
// candidate module registers its routines, and the helpers that place a
// candidate's four byte-identical copies at chosen code offsets modulo 16.
// The catalogue implements the registration; candidate modules see only this
// header.
#pragma once

#include <string>

#include "candidates/counted_string.h"

// Removes every leading and trailing byte of value 32 or less from s and
// stores the result in *result (null when nothing is left).
using TrimFunction = void (*)(CountedString s, CountedString* result);

namespace kestrel {

constexpr bool IsBlank(unsigned char c) { return c <= 32; }
constexpr bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Adds the routine to the catalogue under its name, after every entry
// registered before it.
void RegisterFunction(const std::string& name, TrimFunction func);

}  // namespace kestrel

// Registers the four copies of one candidate, _a to _d in this order, each
// under its literal name.
#define KESTREL_REGISTER_COPIES(base)             \
  ::kestrel::RegisterFunction(#base "_a", base##_a); \
  ::kestrel::RegisterFunction(#base "_b", base##_b); \
  ::kestrel::RegisterFunction(#base "_c", base##_c); \
  ::kestrel::RegisterFunction(#base "_d", base##_d)

extern "C" void ReferenceTrim(CountedString s, CountedString* result);

// Portable candidates: KESTREL_TRIM_COPY(name, offset, body) defines the C
// function `name` whose entry address is `offset` modulo 16 (0, 4, 8 or 12)
// and whose code is just the always-inlined `body(s, result)`. Four such
// copies of one body compile to the same instructions: the translation unit
// is built with loop, jump and label alignment off (an aligned loop head would
// get different padding at a different entry offset) and without identical
// code folding, which would merge the copies into one address. The entry is
// placed by aligning the function to 16 and putting `offset` bytes of padding
// in front of its label.
#define KESTREL_TRIM_COPY(name, offset, body)                                       \
  extern "C" __attribute__((noinline, noclone, used, aligned(16),                  \
                            patchable_function_entry(offset, offset))) void         \
  name(CountedString s, CountedString* result) {                                   \
    body(s, result);                                                                \
  }

// The body of a portable candidate: inlined into each of its copies.
#define KESTREL_TRIM_BODY static inline __attribute__((always_inline)) void

// Declares the four copies _a to _d of a hand-written candidate, which its
// module's assembly file places.
#define KESTREL_DECLARE_COPIES(base)                         \
  extern "C" void base##_a(CountedString, CountedString*); \
  extern "C" void base##_b(CountedString, CountedString*); \
  extern "C" void base##_c(CountedString, CountedString*); \
  extern "C" void base##_d(CountedString, CountedString*)
