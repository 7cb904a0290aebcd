// A drop-in module whose registration function is misspelt: the build must
// stop and name this file and kestrel::RegisterTrimBADUnit(), the function it
// expected (the author code is upper case in it).
#include "candidates/trim_contract.h"
#include "catalogue/catalogue.h"

KESTREL_TRIM_COPY(Trim_BAD_Pas_1_a, 0, ReferenceTrim)

namespace kestrel {

void RegisterTrimBadUnit() { RegisterFunction("Trim_BAD_Pas_1_a", Trim_BAD_Pas_1_a); }

}  // namespace kestrel
