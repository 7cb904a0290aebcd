#include "candidates/trim_qab_unit.h"

#include "catalogue/catalogue.h"

namespace kestrel {

void RegisterTrimQABUnit() {}

}  // namespace kestrel
