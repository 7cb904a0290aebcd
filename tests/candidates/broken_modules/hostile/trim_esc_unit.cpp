// A module with two bad entries beside a sound one: a name holding an
// escape sequence, and a second copy of a name of RTL's. Each bad entry is
// left out alone, named; its sound candidate runs.
#include "candidates/trim_contract.h"
#include "catalogue/catalogue.h"

KESTREL_TRIM_COPY(Trim_ESC_Pas_1_a, 0, ReferenceTrim)

namespace kestrel {

void RegisterTrimESCUnit() {
  RegisterFunction("Trim_ESC_\x1b[31mPas_1_a", Trim_ESC_Pas_1_a);
  RegisterFunction("Trim_RTL_Pas_2_a", Trim_ESC_Pas_1_a);
  RegisterFunction("Trim_ESC_Pas_1_a", Trim_ESC_Pas_1_a);
}

}  // namespace kestrel
