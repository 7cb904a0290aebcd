// Whether where a workload lands in memory moves a candidate's time, apart
// from the machine's own noise: in this one process, `trials` copies of the
// workloads are built, each in new memory (the earlier copies are kept, so
// every copy has pages and addresses of its own), and each copy is timed
// once per sweep, in slices, as one run of the spread schedule is, over
// `sweeps` sweeps in alternating directions. A copy's figure is its fastest
// sweep: a slow stretch of the machine spoils a sweep, not a copy, while
// what a copy's addresses cost stays with it. A placement that matters
// shows as copies far above the fastest one although their own two fastest
// sweeps agree. `heap` builds the copies with the heap, as a process does;
// `regions` each in a WorkloadRegion of its own: the same offsets within
// the region, other pages; `both` the two in turn, side by side.
//
//   KESTREL_CANDIDATES='Trim_QAB_IA32_8_b,Trim_RTL_Pas_1_a' taskset -c 13 bench_placement [copies] [heap|regions|both] [sweeps]
//   (defaults 12, both, 6)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "benchmark/random.h"
#include "benchmark/timing.h"
#include "benchmark/workload_place.h"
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

struct Copy {
  std::vector<CountedString> strings[2];
  std::unique_ptr<WorkloadRegion> region;
  bool in_region = false;
};

std::unique_ptr<Copy> FreshCopy(bool in_region) {
  auto copy = std::make_unique<Copy>();
  RandomSeed = 0;
  copy->in_region = in_region;
  if (in_region) {
    copy->region = std::make_unique<WorkloadRegion>();
    copy->region->Fill(copy->strings[0], copy->strings[1]);
  } else {
    FillSubBench1Strings(copy->strings[0]);
    FillSubBench2Strings(copy->strings[1]);
  }
  return copy;
}

double PerLoop(TrimFunction func, const std::vector<CountedString>& workload, int loops, int slice_loops,
               int64_t frequency) {
  return static_cast<double>(RunOneSubBenchRun(func, workload, loops, loops / 50, frequency, {}, {}, slice_loops)) /
         loops;
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
  using namespace kestrel;
  const int trials = argc > 1 ? std::atoi(argv[1]) : 12;
  const int sweeps = argc > 3 ? std::atoi(argv[3]) : 6;
  const std::string where = argc > 2 ? argv[2] : "both";
  if (trials < 2 || sweeps < 2 || (where != "heap" && where != "regions" && where != "both")) {
    std::fprintf(stderr, "usage: bench_placement [copies, at least 2] [heap|regions|both] [sweeps, at least 2]\n");
    return 2;
  }
  const int64_t frequency = bench::PrepareToTimeCandidates();
  const int loops[2] = {SubBench1NoOfLoops, SubBench2NoOfLoops};
  const int slice_loops[2] = {SubBench1SliceLoops, SubBench2SliceLoops};
  std::vector<std::unique_ptr<Copy>> copies;
  // Under both, the heap's copies and the regions' in turn, so that each
  // sweep takes them alike.
  for (int t = 0; t < trials; ++t) {
    if (where != "regions") copies.push_back(FreshCopy(false));
    if (where != "heap") copies.push_back(FreshCopy(true));
  }
  for (const TFunctionEntry& entry : FunctionList) {
    std::printf("%s, %d copies of the workloads in each of: %s\n", entry.Name.c_str(), trials, where.c_str());
    for (int k = 0; k < 2; ++k) {
      // Sweeps over all copies, one run each, in alternating directions: a
      // slow stretch of the machine falls on some copies in one sweep and
      // on others in the next, while what a copy's addresses cost stays
      // with it in every sweep. A copy's figure is its fastest sweep.
      std::vector<std::vector<double>> runs(copies.size());
      for (int sweep = 0; sweep < sweeps; ++sweep) {
        for (std::size_t i = 0; i < copies.size(); ++i) {
          const std::size_t c = sweep % 2 == 0 ? i : copies.size() - 1 - i;
          runs[c].push_back(PerLoop(entry.Func, copies[c]->strings[k], loops[k], slice_loops[k], frequency));
        }
      }
      for (const bool in_region : {false, true}) {
        std::vector<double> best, noise;
        for (std::size_t c = 0; c < copies.size(); ++c) {
          if (copies[c]->in_region != in_region) continue;
          std::sort(runs[c].begin(), runs[c].end());
          best.push_back(runs[c][0]);
          noise.push_back((runs[c][1] / runs[c][0] - 1) * 100);
        }
        if (best.empty()) continue;
        const double fastest = *std::min_element(best.begin(), best.end());
        std::vector<double> above;
        for (double value : best) above.push_back((value / fastest - 1) * 100);
        std::vector<double> sorted = above;
        std::sort(sorted.begin(), sorted.end());
        std::printf("  sub-benchmark %d, %s: a copy's two fastest sweeps differ by %.2f %% (median);"
                    " copies above the fastest: median %.2f %%, largest %.2f %%\n    by copy:",
                    k + 1, in_region ? "regions" : "heap", Median(noise), Median(sorted), sorted.back());
        for (double value : above) std::printf(" %.1f", value);
        std::printf("\n");
      }
    }
    std::fflush(stdout);
  }
  return 0;
}
