/*
 * Turns repeated measurements into a median with its interval, a spread and a rank-test p-value,
 * and judges what given sample sizes can show. Median serves both the interval and the spread,
 * while the rank test picks between a counted distribution and the normal curve. No state is kept
 * between calls, and an empty sample yields default values instead of an error.
 */
#include "app/results/statistics.h"

#include <algorithm>
#include <cmath>

namespace kestrel::results {

namespace {

// Samples up to this size on the smaller side use the exact distribution.
constexpr int kExactLimit = 8;

// Frequencies of U = 0 .. m·n over all ways to interleave m and n values:
// f(m, n, u) = f(m - 1, n, u - n) + f(m, n - 1, u), built up over n.
std::vector<double> UFrequencies(int m, int n) {
  const int top = m * n;
  std::vector<std::vector<double>> f(m + 1, std::vector<double>(top + 1, 0.0));
  for (int i = 0; i <= m; ++i) f[i][0] = 1;  // n = 0: one way, U = 0
  for (int k = 1; k <= n; ++k) {
    // Ascending i matters: row i - 1 must already include step k when row i reads it. For m = n =
    // 1 the row {1, 0} becomes {1, 1}.
    for (int i = 1; i <= m; ++i) {
      for (int u = top; u >= k; --u) f[i][u] += f[i - 1][u - k];
    }
  }
  return f[m];
}

double NormalUpperTail(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

}  // namespace

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

UTestResult MannWhitneyU(const std::vector<double>& base, const std::vector<double>& next) {
  const int n1 = static_cast<int>(base.size());
  const int n2 = static_cast<int>(next.size());
  UTestResult result;
  if (n1 == 0 || n2 == 0) return result;
  for (double a : base) {
    for (double b : next) result.u_base += a > b ? 1.0 : a == b ? 0.5 : 0.0;
  }

  // Tie groups of the pooled sample.
  std::vector<double> pooled(base);
  pooled.insert(pooled.end(), next.begin(), next.end());
  std::sort(pooled.begin(), pooled.end());
  // A value that occurs once adds 1 - 1 = 0, so the term stays 0 only when all pooled values
  // differ; a pair adds 8 - 2 = 6.
  double tie_term = 0;
  for (std::size_t i = 0; i < pooled.size();) {
    std::size_t j = i;
    while (j < pooled.size() && pooled[j] == pooled[i]) ++j;
    const double t = static_cast<double>(j - i);
    tie_term += t * t * t - t;
    i = j;
  }

  const double product = static_cast<double>(n1) * n2;
  // Taking the larger of the two samples' U puts the result in the upper tail whichever side is
  // larger, so that one tail, doubled, is the two-sided p.
  const double u = std::max(result.u_base, product - result.u_base);
  if (std::min(n1, n2) <= kExactLimit && tie_term == 0) {
    const int m = std::min(n1, n2);
    const int n = std::max(n1, n2);
    const std::vector<double> f = UFrequencies(m, n);
    double all = 0;
    double upper = 0;
    for (std::size_t k = 0; k < f.size(); ++k) {
      all += f[k];
      if (static_cast<double>(k) >= u) upper += f[k];
    }
    // Four values all below four others give u = 16, reached by 1 of 70 arrangements: p = 2 / 70,
    // about 0.029. Near the middle the doubled tail can exceed 1, hence the cap.
    result.p = std::min(1.0, 2 * upper / all);
    result.exact = true;
    return result;
  }
  const double total = n1 + n2;
  const double sigma = std::sqrt(product / 12 * ((total + 1) - tie_term / (total * (total - 1))));
  if (sigma == 0) return result;  // every value the same
  const double z = (u - product / 2 - 0.5) / sigma;
  result.p = std::min(1.0, 2 * NormalUpperTail(z));
  return result;
}

double SmallestTwoSidedP(int n1, int n2) {
  // Complete separation: one arrangement at each end of the distribution.
  double ways = 1;
  // Builds the binomial coefficient factor by factor: 5, 15, 35, 70 for four against four.
  for (int k = 1; k <= std::min(n1, n2); ++k) ways = ways * (std::max(n1, n2) + k) / k;
  return std::min(1.0, 2 / ways);
}

MedianInterval MedianConfidenceInterval(std::vector<double> values, double level) {
  MedianInterval interval;
  if (values.empty()) return interval;
  std::sort(values.begin(), values.end());
  const int n = static_cast<int>(values.size());
  interval.median = Median(values);
  // P(Binomial(n, 1/2) <= j), summed up term by term.
  std::vector<double> below(static_cast<std::size_t>(n) + 1);
  double term = std::pow(0.5, n);
  double sum = 0;
  for (int j = 0; j <= n; ++j) {
    sum += term;
    below[static_cast<std::size_t>(j)] = sum;
    term = term * (n - j) / (j + 1);
  }
  // With nine values k = 2 still covers 1 - 2 * 10 / 512 = 0.961 but k = 3 only 0.82, so the
  // interval runs from the second to the eighth value.
  int k = 1;  // 1-based: the whole range
  while (k + 1 <= (n + 1) / 2 && 1 - 2 * below[static_cast<std::size_t>(k)] >= level) ++k;
  interval.low = values[static_cast<std::size_t>(k - 1)];
  interval.high = values[static_cast<std::size_t>(n - k)];
  interval.coverage = 1 - 2 * below[static_cast<std::size_t>(k - 1)];
  return interval;
}

int ValuesToTellApart(double gap, double sigma) {
  constexpr int kFewest = 6;
  if (gap <= 0) return 0;
  const double factor = 1.959964 * std::sqrt(std::acos(-1.0) / 2) * sigma / gap;
  // A gap of half of sigma gives a factor of about 4.91, hence 25 values.
  return std::max(kFewest, static_cast<int>(std::ceil(factor * factor)));
}

double RobustSpread(const std::vector<double>& values) {
  if (values.size() < 2) return 0;
  const double middle = Median(values);
  std::vector<double> deviations;
  for (double value : values) deviations.push_back(std::fabs(value - middle));
  const double mad = 1.4826 * Median(deviations);
  // {5, 5, 5, 9} has deviations 0, 0, 0, 4 with median 0, so the sample deviation, 2, is returned
  // instead.
  if (mad > 0) return mad;
  double mean = 0;
  for (double value : values) mean += value;
  mean /= static_cast<double>(values.size());
  double squares = 0;
  for (double value : values) squares += (value - mean) * (value - mean);
  return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

}  // namespace kestrel::results
