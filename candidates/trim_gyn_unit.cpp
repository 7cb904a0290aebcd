// The candidate of author GYN, hand-written in trim_gyn_unit.S: a pointer and
// a remaining count, both scans bounded by the count, every exit a jump into
// the string operation that builds the result.
#include "candidates/trim_gyn_unit.h"

#include "candidates/trim_contract.h"
#include "catalogue/catalogue.h"

extern "C" void Trim_GYN_IA32_1_a(CountedString, CountedString*);
extern "C" void Trim_GYN_IA32_1_b(CountedString, CountedString*);
extern "C" void Trim_GYN_IA32_1_c(CountedString, CountedString*);
extern "C" void Trim_GYN_IA32_1_d(CountedString, CountedString*);

namespace kestrel {

void RegisterTrimGYNUnit() {
  RegisterFunction("Trim_GYN_IA32_1_a", Trim_GYN_IA32_1_a);
  RegisterFunction("Trim_GYN_IA32_1_b", Trim_GYN_IA32_1_b);
  RegisterFunction("Trim_GYN_IA32_1_c", Trim_GYN_IA32_1_c);
  RegisterFunction("Trim_GYN_IA32_1_d", Trim_GYN_IA32_1_d);
}

}  // namespace kestrel
