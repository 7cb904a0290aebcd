#include "candidates/trim_hvn_unit.h"

#include "catalogue/catalogue.h"

namespace kestrel {

void RegisterTrimHVNUnit() {}

}  // namespace kestrel
