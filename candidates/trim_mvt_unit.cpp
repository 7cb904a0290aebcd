// Candidates of author MVT. Pas_11 is the portable one; IA32_1 to IA32_7 are
// hand-written in trim_mvt_unit.S. Apart from IA32_1 they look at both ends
// first, so an input with nothing to trim costs two compares and a share.
#include "candidates/trim_mvt_unit.h"

#include "candidates/trim_contract.h"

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
KESTREL_DECLARE_COPIES(Trim_MVT_IA32_1);
KESTREL_DECLARE_COPIES(Trim_MVT_IA32_2);
KESTREL_DECLARE_COPIES(Trim_MVT_IA32_3);
KESTREL_DECLARE_COPIES(Trim_MVT_IA32_4);
KESTREL_DECLARE_COPIES(Trim_MVT_IA32_5);
KESTREL_DECLARE_COPIES(Trim_MVT_IA32_6);
KESTREL_DECLARE_COPIES(Trim_MVT_IA32_7);

namespace kestrel {

void RegisterTrimMVTUnit() {
  KESTREL_REGISTER_COPIES(Trim_MVT_Pas_11);
  KESTREL_REGISTER_COPIES(Trim_MVT_IA32_1);
  KESTREL_REGISTER_COPIES(Trim_MVT_IA32_2);
  KESTREL_REGISTER_COPIES(Trim_MVT_IA32_3);
  KESTREL_REGISTER_COPIES(Trim_MVT_IA32_4);
  KESTREL_REGISTER_COPIES(Trim_MVT_IA32_5);
  KESTREL_REGISTER_COPIES(Trim_MVT_IA32_6);
  KESTREL_REGISTER_COPIES(Trim_MVT_IA32_7);
}

}  // namespace kestrel
