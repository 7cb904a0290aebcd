/*
 * Runs the modules' registration functions one after another; since registering appends, the call
 * order is the initial order of FunctionList.
 */
#include "catalogue/registration.h"

#include "candidates/trim_gyn_unit.h"
#include "candidates/trim_hvn_unit.h"
#include "candidates/trim_mvt_unit.h"
#include "candidates/trim_qab_unit.h"
#include "candidates/trim_rtl_unit.h"

namespace kestrel {

void RegisterAllCandidates() {
  RegisterTrimMVTUnit();
  RegisterTrimHVNUnit();
  RegisterTrimGYNUnit();
  RegisterTrimRTLUnit();
  RegisterTrimQABUnit();
}

}  // namespace kestrel
