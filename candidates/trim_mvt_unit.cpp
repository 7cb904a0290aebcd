// Candidates of author MVT. Pas_11 is the portable one; IA32_1 to IA32_7 are
// hand-written in trim_mvt_unit.S. Apart from IA32_1 they look at both ends
// first, so an input with nothing to trim costs two compares and a share.
#include "candidates/trim_mvt_unit.h"

#include "candidates/trim_contract.h"
#include "catalogue/catalogue.h"

namespace kestrel {
namespace {

// End test first: when the first and the last character are both significant
// there is nothing to trim, and StringAssign shares the input (a literal is
// copied). Only otherwise the two scans run, with 0-based positions.
KESTREL_TRIM_BODY MvtPas11(CountedString s, CountedString* result) {
  const int32_t length = LengthOf(s);
  if (length <= 0) {
    StringClear(result);
    return;
  }
  if (!IsBlank(s[0]) && !IsBlank(s[length - 1])) {
    StringAssign(result, s);
    return;
  }
  int32_t i = 0;
  while (i < length && IsBlank(s[i])) ++i;
  if (i == length) {
    StringClear(result);
    return;
  }
  // Stops at a significant byte, at j = i at the latest.
  int32_t j = length - 1;
  while (j >= i && IsBlank(s[j])) --j;
  StringCopy(s, i + 1, j - i + 1, result);
}

}  // namespace
}  // namespace kestrel

KESTREL_TRIM_COPY(Trim_MVT_Pas_11_a, 4, kestrel::MvtPas11)
KESTREL_TRIM_COPY(Trim_MVT_Pas_11_b, 12, kestrel::MvtPas11)
KESTREL_TRIM_COPY(Trim_MVT_Pas_11_c, 8, kestrel::MvtPas11)
KESTREL_TRIM_COPY(Trim_MVT_Pas_11_d, 0, kestrel::MvtPas11)

// The hand-written copies, placed by trim_mvt_unit.S.
#define MVT_DECLARE_COPIES(base)                        \
  extern "C" void base##_a(CountedString, CountedString*); \
  extern "C" void base##_b(CountedString, CountedString*); \
  extern "C" void base##_c(CountedString, CountedString*); \
  extern "C" void base##_d(CountedString, CountedString*);
MVT_DECLARE_COPIES(Trim_MVT_IA32_1)
MVT_DECLARE_COPIES(Trim_MVT_IA32_2)
MVT_DECLARE_COPIES(Trim_MVT_IA32_3)
MVT_DECLARE_COPIES(Trim_MVT_IA32_4)
MVT_DECLARE_COPIES(Trim_MVT_IA32_5)
MVT_DECLARE_COPIES(Trim_MVT_IA32_6)
MVT_DECLARE_COPIES(Trim_MVT_IA32_7)

// Registers the four copies of one candidate, _a to _d, each under its name.
#define MVT_REGISTER_COPIES(base)              \
  RegisterFunction(#base "_a", base##_a);      \
  RegisterFunction(#base "_b", base##_b);      \
  RegisterFunction(#base "_c", base##_c);      \
  RegisterFunction(#base "_d", base##_d)

namespace kestrel {

void RegisterTrimMVTUnit() {
  MVT_REGISTER_COPIES(Trim_MVT_Pas_11);
  MVT_REGISTER_COPIES(Trim_MVT_IA32_1);
  MVT_REGISTER_COPIES(Trim_MVT_IA32_2);
  MVT_REGISTER_COPIES(Trim_MVT_IA32_3);
  MVT_REGISTER_COPIES(Trim_MVT_IA32_4);
  MVT_REGISTER_COPIES(Trim_MVT_IA32_5);
  MVT_REGISTER_COPIES(Trim_MVT_IA32_6);
  MVT_REGISTER_COPIES(Trim_MVT_IA32_7);
}

}  // namespace kestrel
