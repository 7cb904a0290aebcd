#include "candidates/trim_mvt_unit.h"

#include "catalogue/catalogue.h"

namespace kestrel {

void RegisterTrimMVTUnit() {}

}  // namespace kestrel
