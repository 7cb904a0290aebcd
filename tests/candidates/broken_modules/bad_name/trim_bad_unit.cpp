// A drop-in module that registers a name whose version field is no number:
// the build's own tests over the catalogue must fail with the registry's
// error text, "'x' is not a valid integer value".
#include "candidates/trim_contract.h"
#include "catalogue/catalogue.h"

KESTREL_TRIM_COPY(Trim_BAD_Pas_x_a, 0, ReferenceTrim)

namespace kestrel {

void RegisterTrimBADUnit() { RegisterFunction("Trim_BAD_Pas_x_a", Trim_BAD_Pas_x_a); }

}  // namespace kestrel
