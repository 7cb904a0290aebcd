// How long a slice should be under slice timing (KESTREL_TIMING=slices): for
// each candidate and sub-benchmark, `rounds` single runs timed in slices of
// 1/4, 1/2, 1, 2 and 4 times the shipped slice length and timed whole, in
// turn, in this process on the processor it starts on. For each length it
// prints the fastest slice's length, how far the runs' times lie from
// their median (median and largest, in per cent: what an interruption or a
// slow stretch still moves), and the median against the median whole run
// (what slicing itself costs or saves).
//
//   KESTREL_CANDIDATES='Trim_RTL_Pas_1_a,Trim_QAB_IA32_9_d' taskset -c 14 bench_slice_length [rounds]   (default 20)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "benchmark/random.h"
#include "benchmark/timing.h"
#include "benchmark/workloads.h"
#include "candidate_timing.h"
#include "candidates/registration.h"
#include "catalogue/catalogue.h"
#include "catalogue/narrowing.h"
#include "platform/counter.h"
#include "platform/priority.h"
#include "pass_figures.h"

namespace kestrel {
namespace {

using bench::Median;

int Main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
  const int64_t frequency = bench::PrepareToTimeCandidates();
  RandomSeed = 0;
  FillSubBench1Strings();
  FillSubBench2Strings();
  const double factors[] = {0.25, 0.5, 1, 2, 4, 0};  // 0: the run timed whole
  const std::vector<CountedString>* workloads[2] = {&SubBench1Strings, &SubBench2Strings};
  const int loops[2] = {SubBench1NoOfLoops, SubBench2NoOfLoops};
  const int slice_loops[2] = {SubBench1SliceLoops, SubBench2SliceLoops};
  for (const TFunctionEntry& entry : FunctionList) {
    for (int k = 0; k < 2; ++k) {
      std::vector<std::vector<double>> times(std::size(factors));
      for (int round = 0; round < rounds; ++round) {
        for (std::size_t f = 0; f < std::size(factors); ++f) {
          const int slice = factors[f] > 0 ? std::max(1, static_cast<int>(slice_loops[k] * factors[f])) : 0;
          const int64_t ticks =
              RunOneSubBenchRun(entry.Func, *workloads[k], loops[k], loops[k] / 50, frequency, {}, {}, slice);
          times[f].push_back(static_cast<double>(ticks) / static_cast<double>(frequency));
        }
      }
      const double whole = Median(times.back());
      std::printf("%s, sub-benchmark %d (whole run %.1f ms)\n", entry.Name.c_str(), k + 1, whole * 1e3);
      for (std::size_t f = 0; f < std::size(factors); ++f) {
        const double median = Median(times[f]);
        std::vector<double> off;
        for (const double t : times[f]) off.push_back(100 * std::fabs(t - median) / median);
        const double slice_ms = factors[f] > 0 ? median * 1e3 * factors[f] * slice_loops[k] / loops[k] : median * 1e3;
        std::printf("  %-6s slice %.2f ms: off the median %.3f %% (median), %.3f %% (largest); median / whole %.4f\n",
                    factors[f] > 0 ? (std::to_string(factors[f]).substr(0, 4) + "x").c_str() : "whole", slice_ms,
                    Median(off), *std::max_element(off.begin(), off.end()), median / whole);
      }
      std::fflush(stdout);
    }
  }
  ReleaseWorkloads();
  return 0;
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) { return kestrel::Main(argc, argv); }
