// A module that registers 1001 names, more than a catalogue may hold: the
// workbench leaves it out alone.
#include <string>

#include "candidates/trim_contract.h"
#include "catalogue/catalogue.h"

KESTREL_TRIM_COPY(Trim_NMS_Pas_1_a, 0, ReferenceTrim)

namespace kestrel {

void RegisterTrimNMSUnit() {
  for (int n = 1; n <= 1001; ++n) RegisterFunction("Trim_NMS_Pas_" + std::to_string(n) + "_a", Trim_NMS_Pas_1_a);
}

}  // namespace kestrel
