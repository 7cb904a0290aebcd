// Which drift gauge follows the candidates' own drift: round after round,
// each of the three gauge workloads is read and a few candidates are timed
// with the workbench's sub-benchmarks (at a fraction of their loop counts),
// all in this process at the highest priority allowed. Each candidate's
// times divided by a gauge's readings should stay flat when that gauge
// drifts as the candidates do; the program prints, per gauge, how far the
// candidates' raw times and their gauge-corrected times moved over the
// rounds, and the correlation of the gauge with the candidates.
//
//   bench_drift_gauge [rounds] [loop divisor]     (defaults 120 and 20)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmark/drift_gauge.h"
#include "benchmark/timing.h"
#include "benchmark/workloads.h"
#include "candidates/registration.h"
#include "catalogue/catalogue.h"
#include "platform/counter.h"
#include "platform/priority.h"

namespace kestrel {
namespace {

constexpr GaugeWorkload kWorkloads[] = {GaugeWorkload::DependentIntegers, GaugeWorkload::MemoryChase,
                                        GaugeWorkload::ReferenceTrim};
// One candidate of each kind of code: the reference, portable and hand-written.
const char* const kCandidates[] = {"Trim_RTL_Pas_1_a", "Trim_MVT_Pas_11_a", "Trim_QAB_IA32_18_a", "Trim_HVN_IA32_1_a"};

double Range(const std::vector<double>& values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return 100 * (*high / *low - 1);
}

// The spread of the middle half: how far the values stray, a stray
// interrupt or two left out.
double MiddleSpread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const double low = values[values.size() / 4];
  const double high = values[values.size() * 3 / 4];
  return 100 * (high / low - 1);
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const double n = static_cast<double>(a.size());
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ma += std::log(a[i]) / n;
    mb += std::log(b[i]) / n;
  }
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double da = std::log(a[i]) - ma, db = std::log(b[i]) - mb;
    sab += da * db;
    saa += da * da;
    sbb += db * db;
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

int Main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(4, std::atoi(argv[1])) : 120;
  const int divisor = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  RegisterAllCandidates();
  FillSubBench1Strings();
  FillSubBench2Strings();
  for (const GaugeWorkload workload : kWorkloads) PrepareDriftGauge(workload);
  platform::SetCurrentThreadPriority(platform::ThreadPriority::Highest);
  int64_t frequency = 0;
  platform::QueryPerformanceFrequency(frequency);

  std::vector<const TFunctionEntry*> candidates;
  for (const char* name : kCandidates) {
    for (const TFunctionEntry& entry : FunctionList) {
      if (entry.Name == name) candidates.push_back(&entry);
    }
  }
  std::vector<std::vector<double>> gauges(std::size(kWorkloads));
  std::vector<std::vector<double>> times(candidates.size());
  std::vector<int64_t> run_times;
  std::printf("round");
  for (const GaugeWorkload workload : kWorkloads) std::printf("\t%s", GaugeWorkloadName(workload));
  for (const TFunctionEntry* entry : candidates) std::printf("\t%s", entry->Name.c_str());
  std::printf("\n");
  for (int round = 0; round < rounds; ++round) {
    std::printf("%d", round);
    for (std::size_t g = 0; g < std::size(kWorkloads); ++g) {
      gauges[g].push_back(static_cast<double>(ReadDriftGauge(kWorkloads[g], kGaugeRuns)));
      std::printf("\t%.0f", gauges[g].back());
    }
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      RunSubBench(candidates[c]->Func, SubBench1Strings, SubBench1NoOfLoops / divisor, 1, frequency, run_times);
      double ticks = static_cast<double>(*std::min_element(run_times.begin(), run_times.end()));
      RunSubBench(candidates[c]->Func, SubBench2Strings, SubBench2NoOfLoops / divisor, 1, frequency, run_times);
      ticks += static_cast<double>(*std::min_element(run_times.begin(), run_times.end()));
      times[c].push_back(ticks);
      std::printf("\t%.0f", ticks);
    }
    std::printf("\n");
    std::fflush(stdout);
  }

  std::printf("\nOver %d rounds (range: slowest over fastest; middle: the middle half's spread):\n", rounds);
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    std::printf("%s: raw range %.1f %%, middle %.1f %%\n", candidates[c]->Name.c_str(), Range(times[c]),
                MiddleSpread(times[c]));
  }
  for (std::size_t g = 0; g < std::size(kWorkloads); ++g) {
    double mean_ms = 0;
    for (const double ticks : gauges[g]) mean_ms += ticks / static_cast<double>(frequency) * 1000 / rounds;
    std::printf("gauge %s: one run %.2f ms, gauge range %.1f %%\n", GaugeWorkloadName(kWorkloads[g]), mean_ms,
                Range(gauges[g]));
    double worst = 0;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      std::vector<double> corrected;
      for (int r = 0; r < rounds; ++r) corrected.push_back(times[c][static_cast<std::size_t>(r)] / gauges[g][static_cast<std::size_t>(r)]);
      worst = std::max(worst, MiddleSpread(corrected));
      std::printf("  %s: corrected range %.1f %%, middle %.1f %%, correlation %.2f\n", candidates[c]->Name.c_str(),
                  Range(corrected), MiddleSpread(corrected), Correlation(gauges[g], times[c]));
    }
    std::printf("  largest corrected middle spread: %.1f %%\n", worst);
  }
  return 0;
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) { return kestrel::Main(argc, argv); }
