// The candidate of author GYN, hand-written in trim_gyn_unit.S: a pointer and
// a remaining count, both scans bounded by the count, every exit a jump into
// the string operation that builds the result.
#include "candidates/trim_gyn_unit.h"

#include "candidates/trim_contract.h"

KESTREL_DECLARE_COPIES(Trim_GYN_IA32_1);

namespace kestrel {

void RegisterTrimGYNUnit() {
  KESTREL_REGISTER_COPIES(Trim_GYN_IA32_1);
}

}  // namespace kestrel
