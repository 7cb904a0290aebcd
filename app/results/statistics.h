// The statistics of compare: medians of repetitions and the two-sided
// Mann-Whitney U test, computed as the usual statistics libraries do (exact
// distribution for small samples without ties, otherwise the normal
// approximation with tie and continuity correction), so that a p-value here
// matches the one a reader checks elsewhere.
#pragma once

#include <vector>

namespace kestrel::results {

double Median(std::vector<double> values);

struct UTestResult {
  double u_base = 0;  // U of the first sample: pairs where it is the larger, ties counting half
  double p = 1;       // two-sided
  bool exact = false;
};

// Needs at least one value on each side.
UTestResult MannWhitneyU(const std::vector<double>& base, const std::vector<double>& next);

// The smallest two-sided p-value the test can give for these sample sizes:
// below 0.05 only from four values a side (or three against five) on.
double SmallestTwoSidedP(int n1, int n2);

}  // namespace kestrel::results
