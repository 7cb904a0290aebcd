/*
 * Compiles the shared reference steps into four copies at different entry offsets and registers
 * them after the reference routine itself.
 */
#include "candidates/trim_rtl_unit.h"

#include "candidates/trim_contract.h"
#include "candidates/trim_rtl_steps.h"

KESTREL_TRIM_COPY(Trim_RTL_Pas_2_a, 12, kestrel::ReferenceTrimSteps)
KESTREL_TRIM_COPY(Trim_RTL_Pas_2_b, 0, kestrel::ReferenceTrimSteps)
KESTREL_TRIM_COPY(Trim_RTL_Pas_2_c, 4, kestrel::ReferenceTrimSteps)
KESTREL_TRIM_COPY(Trim_RTL_Pas_2_d, 8, kestrel::ReferenceTrimSteps)

namespace kestrel {

void RegisterTrimRTLUnit() {
  // Has no _b to _d: ReferenceTrim is one plain function without a chosen entry offset.
  RegisterFunction("Trim_RTL_Pas_1_a", ReferenceTrim);
  KESTREL_REGISTER_COPIES(Trim_RTL_Pas_2);
}

}  // namespace kestrel
