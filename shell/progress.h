// The progress of a long command, as one short text: how much is done and
// about how long the rest will take at the pace so far.
#pragma once

#include <string>

namespace kestrel {

// "Benchmark All: 37 of 186 measurements, about 12 minutes left". Without
// anything done yet, or when all is done, there is no estimate.
// With rounds, the round the work is in comes first: "Benchmark All: round
// 3 of 20, 250 of 1860 measurements, about 12 minutes left".
std::string ProgressText(const std::string& command, int done, int total, const std::string& unit,
                         double elapsed_seconds, int rounds = 0);

}  // namespace kestrel
