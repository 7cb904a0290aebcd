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

// A distribution-free confidence interval for the median: the order
// statistics x(k) and x(n+1-k) of the sorted values, with the largest k
// whose coverage 1 - 2 P(Binomial(n, 1/2) < k) is at least `level` (the
// sign test inverted; it needs no assumption about the values' spread).
// Fewer than six values cannot reach 95 %: the interval is then the whole
// range, with its own coverage.
struct MedianInterval {
  double median = 0;
  double low = 0;
  double high = 0;
  double coverage = 0;  // the interval's own confidence, 0 to 1
};
MedianInterval MedianConfidenceInterval(std::vector<double> values, double level = 0.95);

// The fewest values whose median's 95 % interval, at the spread `sigma`
// (a standard deviation), is narrower than `gap` on each side: from the
// median's large-sample standard error, sqrt(pi / 2) sigma / sqrt(n), and
// never fewer than the six the interval needs. 0 for no gap.
int ValuesToTellApart(double gap, double sigma);

// A standard deviation that one wild value does not inflate: 1.4826 times
// the median absolute deviation, or the plain sample deviation where that
// is 0 (half the values equal).
double RobustSpread(const std::vector<double>& values);

}  // namespace kestrel::results
