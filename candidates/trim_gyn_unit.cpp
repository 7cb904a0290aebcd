#include "candidates/trim_gyn_unit.h"

#include "catalogue/catalogue.h"

namespace kestrel {

void RegisterTrimGYNUnit() {}

}  // namespace kestrel
