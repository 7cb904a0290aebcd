// The Trim routine every candidate implements, and the helpers that place a
// candidate's four byte-identical copies at chosen code offsets modulo 16.
#pragma once

#include "candidates/counted_string.h"

// Removes every leading and trailing byte of value 32 or less from s and
// stores the result in *result (null when nothing is left).
using TrimFunction = void (*)(CountedString s, CountedString* result);

namespace kestrel {

constexpr bool IsBlank(unsigned char c) { return c <= 32; }
constexpr bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace kestrel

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
