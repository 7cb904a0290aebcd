// A template for a hand-written candidate module: one candidate,
// "Trim_TAS_IA32_1", written in GNU as in trim_tas_unit.S, in its four
// copies. To start a module of your own, copy both files to
// candidates/trim_<author>_unit.cpp and candidates/trim_<author>_unit.S and
// replace TAS and tas by your author code (letters and digits) throughout.
// The contract a candidate keeps is spelt out in the portable template,
// examples/candidates/trim_tpl_unit.cpp; the rules of the machine code are in
// the .S file.
//
// The C++ half of the module declares the copies that the .S file places
// and registers them.
#include "candidates/trim_contract.h"

// Declares the C functions Trim_TAS_IA32_1_a to _d, defined in the .S file.
KESTREL_DECLARE_COPIES(Trim_TAS_IA32_1);

namespace kestrel {

// Named RegisterTrim, the author code in upper case, then Unit, in namespace
// kestrel: the build calls it once at start-up and stops with a message if
// the module does not define it.
void RegisterTrimTASUnit() {
  KESTREL_REGISTER_COPIES(Trim_TAS_IA32_1);
}

}  // namespace kestrel
