// The length profile's work in a candidate's child, and its request.
#pragma once

#include <string>

#include "shell/candidate_work.h"

namespace kestrel {

inline constexpr char kProfileWork[] = "profile";

// A cell whose timing failed: what its place among the report's run times
// holds instead of picoseconds per call.
inline constexpr int64_t kProfileCellFailed = INT64_MAX;

// Every cell of the grid, or the one cell `cell` (its index in ProfileGrid)
// when that is 0 or more. The report's run times hold picoseconds per call
// for each cell timed, in grid order, or kProfileCellFailed; its failure
// text names each failed cell and why ("cell length 64, back, shared:
// Access violation ..."), and the verdict fails when any did.
WorkRequest ProfileRequest(const std::string& candidate, int64_t counter_frequency, int cell = -1);
CandidateReport ProfileWork(const WorkRequest& request, WorkContext& context);

}  // namespace kestrel
