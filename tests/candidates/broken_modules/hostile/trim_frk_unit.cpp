// A module whose static constructor starts a process: its program ends at
// the call, before any catalogue, and the workbench leaves this module out
// alone, naming it and the call; every other module runs.
#include <unistd.h>

#include "candidates/trim_contract.h"
#include "catalogue/catalogue.h"

KESTREL_TRIM_COPY(Trim_FRK_Pas_1_a, 0, ReferenceTrim)

namespace {

struct Forks {
  Forks() {
    if (fork() == 0) _exit(0);
  }
} forks;

}  // namespace

namespace kestrel {

void RegisterTrimFRKUnit() { RegisterFunction("Trim_FRK_Pas_1_a", Trim_FRK_Pas_1_a); }

}  // namespace kestrel
