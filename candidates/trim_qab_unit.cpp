// Candidates of author QAB. The portable ones are here; the hand-written ones
// are in trim_qab_unit.S. Apart from Pas_3 they build the result by resizing
// the result variable and moving the bytes in, so a result variable that holds
// the only reference to an earlier result has its storage reused.
#include "candidates/trim_qab_unit.h"

#include "candidates/trim_contract.h"

namespace kestrel {
namespace {

using Byte = unsigned char;

// The same, read from the header again instead of reusing an earlier read:
// the barrier makes the compiler forget what it loaded before.
inline int32_t LengthReread(CountedString s) {
  __asm__ volatile("" ::: "memory");
  return LengthOf(s);
}

// Nested loops over 1-based positions: the outer loop finds the first
// significant character, the inner one the last, re-reading the length. The
// inner loop ends at J = I at the latest, since character I is significant.
KESTREL_TRIM_BODY QabPas3(CountedString s, CountedString* result) {
  const int32_t length = LengthOf(s);
  if (length <= 0) {
    StringClear(result);
    return;
  }
  for (int32_t i = 1; i <= length; ++i) {
    if (IsBlank(s[i - 1])) continue;
    for (int32_t j = LengthReread(s);; --j) {
      if (!IsBlank(s[j - 1])) {
        StringCopy(s, i, j - i + 1, result);
        return;
      }
    }
  }
  StringClear(result);
}

// Four bytes per group, no bound test inside a group. A forward group may run
// up to three bytes past the last character; that stays inside the storage,
// whose size is a multiple of 4, and a significant byte found there means the
// characters themselves were all blank. The backward groups need no bound:
// the first significant byte stops them.
KESTREL_TRIM_BODY QabPas24(CountedString s, CountedString* result) {
  const int32_t length = LengthOf(s);
  if (length <= 0) {
    StringClear(result);
    return;
  }
  const Byte* p = reinterpret_cast<const Byte*>(s);
  const Byte* const e = p + length;
  for (;;) {
    if (!IsBlank(p[0])) break;
    if (!IsBlank(p[1])) { p += 1; break; }
    if (!IsBlank(p[2])) { p += 2; break; }
    if (!IsBlank(p[3])) { p += 3; break; }
    p += 4;
    if (p >= e) {
      StringClear(result);
      return;
    }
  }
  if (p >= e) {
    StringClear(result);
    return;
  }
  const Byte* q = e;
  for (;;) {
    if (!IsBlank(q[-1])) break;
    if (!IsBlank(q[-2])) { q -= 1; break; }
    if (!IsBlank(q[-3])) { q -= 2; break; }
    if (!IsBlank(q[-4])) { q -= 3; break; }
    q -= 4;
  }
  const int32_t count = static_cast<int32_t>(q - p);
  StringSetLength(result, count);
  MoveBytes(p, *result, count);
}

// Index scan over the character pointer. The backward scan needs no lower
// bound: c[i] is significant.
KESTREL_TRIM_BODY QabPas25(CountedString s, CountedString* result) {
  const int32_t length = LengthOf(s);
  const Byte* const c = reinterpret_cast<const Byte*>(StringChars(s));
  if (length <= 0) {
    StringClear(result);
    return;
  }
  int32_t i = 0;
  while (IsBlank(c[i])) {
    if (++i == length) {
      StringClear(result);
      return;
    }
  }
  int32_t j = length - 1;
  while (IsBlank(c[j])) --j;
  StringSetLength(result, j - i + 1);
  MoveBytes(c + i, *result, j - i + 1);
}

}  // namespace
}  // namespace kestrel

KESTREL_TRIM_COPY(Trim_QAB_Pas_3_a, 0, kestrel::QabPas3)
KESTREL_TRIM_COPY(Trim_QAB_Pas_3_b, 4, kestrel::QabPas3)
KESTREL_TRIM_COPY(Trim_QAB_Pas_3_c, 8, kestrel::QabPas3)
KESTREL_TRIM_COPY(Trim_QAB_Pas_3_d, 12, kestrel::QabPas3)

KESTREL_TRIM_COPY(Trim_QAB_Pas_24_a, 4, kestrel::QabPas24)
KESTREL_TRIM_COPY(Trim_QAB_Pas_24_b, 12, kestrel::QabPas24)
KESTREL_TRIM_COPY(Trim_QAB_Pas_24_c, 8, kestrel::QabPas24)
KESTREL_TRIM_COPY(Trim_QAB_Pas_24_d, 0, kestrel::QabPas24)

KESTREL_TRIM_COPY(Trim_QAB_Pas_25_a, 8, kestrel::QabPas25)
KESTREL_TRIM_COPY(Trim_QAB_Pas_25_b, 4, kestrel::QabPas25)
KESTREL_TRIM_COPY(Trim_QAB_Pas_25_c, 0, kestrel::QabPas25)
KESTREL_TRIM_COPY(Trim_QAB_Pas_25_d, 12, kestrel::QabPas25)

// The hand-written copies, placed by trim_qab_unit.S.
KESTREL_DECLARE_COPIES(Trim_QAB_IA32_6);
KESTREL_DECLARE_COPIES(Trim_QAB_IA32_7);
KESTREL_DECLARE_COPIES(Trim_QAB_IA32_8);
KESTREL_DECLARE_COPIES(Trim_QAB_IA32_9);
KESTREL_DECLARE_COPIES(Trim_QAB_IA32_17);
KESTREL_DECLARE_COPIES(Trim_QAB_IA32_18);
KESTREL_DECLARE_COPIES(Trim_QAB_IA32_19);

namespace kestrel {

void RegisterTrimQABUnit() {
  KESTREL_REGISTER_COPIES(Trim_QAB_Pas_3);
  KESTREL_REGISTER_COPIES(Trim_QAB_Pas_24);
  KESTREL_REGISTER_COPIES(Trim_QAB_Pas_25);
  KESTREL_REGISTER_COPIES(Trim_QAB_IA32_6);
  KESTREL_REGISTER_COPIES(Trim_QAB_IA32_7);
  KESTREL_REGISTER_COPIES(Trim_QAB_IA32_8);
  KESTREL_REGISTER_COPIES(Trim_QAB_IA32_9);
  KESTREL_REGISTER_COPIES(Trim_QAB_IA32_17);
  KESTREL_REGISTER_COPIES(Trim_QAB_IA32_18);
  KESTREL_REGISTER_COPIES(Trim_QAB_IA32_19);
}

}  // namespace kestrel
