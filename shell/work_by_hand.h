// One piece of work on one candidate asked for by hand, from a shell
// (`kestrel-candidates --work KIND key=value ...`): the request completed
// as the workbench would write it, and its outcome on standard error.
#pragma once

#include <string>

#include "shell/candidate_child.h"
#include "shell/work_request.h"

namespace kestrel {

// `given` with every key the workbench would give its kind, those not given
// taking the workbench's values (seed 0, the default loop counts, this
// machine's counter). Throws WorkRequestError for an unknown kind, a
// request without a candidate and for a key the kind does not take, naming
// the keys it takes; `stand_ins` adds the test programs' "suite",
// "counter", "gauge" and "index".
WorkRequest CompletedByHand(const WorkRequest& given, bool stand_ins = false);

// Writes the outcome on standard error as the workbench shows it, one line
// each, `<candidate>: ...`: the verdict, the failure, the dialog's text,
// the scores; returns the exit code, 0 for Passed and 1 for anything else.
int ShowByHand(const std::string& candidate, const CandidateReport& report);

}  // namespace kestrel
