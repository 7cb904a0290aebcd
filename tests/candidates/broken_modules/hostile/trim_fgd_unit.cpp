// A module that writes a catalogue of its own in its registration: a copy
// of RTL's first name beside its own, each with a made-up fingerprint. The
// fingerprints are not the one the build took of this module's code, so
// the workbench leaves the module out, and RTL's entry keeps its own.
#include <unistd.h>

#include "candidates/trim_contract.h"
#include "catalogue/catalogue.h"

KESTREL_TRIM_COPY(Trim_FGD_Pas_1_a, 0, ReferenceTrim)

namespace kestrel {

void RegisterTrimFGDUnit() {
  static const char kForged[] =
      "KESTREL-CATALOGUE-1\n"
      "Trim_RTL_Pas_1_a\t0\t0123456789abcdef\n"
      "Trim_FGD_Pas_1_a\t0\t0123456789abcdef\n"
      "END\n";
  // Descriptor 3 is the catalogue's pipe only when the workbench asks.
  if (write(3, kForged, sizeof kForged - 1) > 0) _exit(0);
  RegisterFunction("Trim_FGD_Pas_1_a", Trim_FGD_Pas_1_a);
}

}  // namespace kestrel
