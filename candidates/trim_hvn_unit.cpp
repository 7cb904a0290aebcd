// Candidates of author HVN. PAS_1 is the portable one; IA32_1 and IA32_2 are
// hand-written in trim_hvn_unit.S. All three share the input when nothing is
// to be trimmed and otherwise build the result straight from a pointer and a
// length, without the bound tests of a substring copy.
#include "candidates/trim_hvn_unit.h"

#include "candidates/trim_contract.h"

namespace kestrel {
namespace {

// Flagged two-sided scan with 1-based positions: each end is scanned only if
// its outer byte is blank, and the flag says whether either scan moved.
KESTREL_TRIM_BODY HvnPas1(CountedString s, CountedString* result) {
  int32_t last = LengthOf(s);
  if (last <= 0) {
    StringClear(result);
    return;
  }
  bool changed = false;
  int32_t first = 1;
  if (IsBlank(s[0])) {
    do {
      if (++first > last) {
        StringClear(result);  // all blank
        return;
      }
    } while (IsBlank(s[first - 1]));
    changed = true;
  }
  if (IsBlank(s[last - 1])) {
    // No lower bound needed: character `first` is significant.
    do --last;
    while (IsBlank(s[last - 1]));
    changed = true;
  }
  if (changed) {
    StringFromChars(result, s + first - 1, last - first + 1);
  } else {
    StringAssign(result, s);  // shares; a literal is copied
  }
}

}  // namespace
}  // namespace kestrel

KESTREL_TRIM_COPY(Trim_HVN_PAS_1_a, 0, kestrel::HvnPas1)
KESTREL_TRIM_COPY(Trim_HVN_PAS_1_b, 8, kestrel::HvnPas1)
KESTREL_TRIM_COPY(Trim_HVN_PAS_1_c, 4, kestrel::HvnPas1)
KESTREL_TRIM_COPY(Trim_HVN_PAS_1_d, 12, kestrel::HvnPas1)

// The hand-written copies, placed by trim_hvn_unit.S.
KESTREL_DECLARE_COPIES(Trim_HVN_IA32_1);
KESTREL_DECLARE_COPIES(Trim_HVN_IA32_2);

namespace kestrel {

void RegisterTrimHVNUnit() {
  KESTREL_REGISTER_COPIES(Trim_HVN_PAS_1);
  KESTREL_REGISTER_COPIES(Trim_HVN_IA32_1);
  KESTREL_REGISTER_COPIES(Trim_HVN_IA32_2);
}

}  // namespace kestrel
