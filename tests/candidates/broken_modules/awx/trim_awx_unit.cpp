// A module whose assembly declares a section writable and executable: the
// link gives its program a segment that is both, and the build refuses the
// program.
#include "candidates/trim_contract.h"
#include "catalogue/catalogue.h"

extern "C" void Trim_AWX_Pas_1_a(CountedString s, CountedString* result);

namespace kestrel {

void RegisterTrimAWXUnit() { RegisterFunction("Trim_AWX_Pas_1_a", Trim_AWX_Pas_1_a); }

}  // namespace kestrel
