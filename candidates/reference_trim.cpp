// The trim routine of the string library itself: the oracle of the validation
// suite, and the candidate "Trim_RTL_Pas_1_a".
#include "candidates/trim_contract.h"
#include "candidates/trim_rtl_steps.h"

extern "C" void ReferenceTrim(CountedString s, CountedString* result) {
  kestrel::ReferenceTrimSteps(s, result);
}
