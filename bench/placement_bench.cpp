// Whether where a workload lands in memory moves a candidate's time, apart
// from the machine's own noise: in this one process, `trials` times, the
// workloads are built afresh in new memory (the earlier copies are kept, so
// every copy has pages and addresses of its own), and each copy is timed
// twice in a row, in slices, as one run of the spread schedule is. The two
// runs over one copy show the noise; the fastest of each copy's two, across
// the copies, shows what the placement adds. A placement that matters shows
// as a spread across copies well above the noise, in steps. With
// `regions`, each copy is built in a WorkloadRegion of its own: the same
// offsets within the region, other pages.
//
//   KESTREL_CANDIDATES='Trim_QAB_IA32_8_b,Trim_RTL_Pas_1_a' taskset -c 13 bench_placement [trials] [regions]   (default 30)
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
};

std::unique_ptr<Copy> FreshCopy(bool in_region) {
  auto copy = std::make_unique<Copy>();
  RandomSeed = 0;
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
  const int trials = argc > 1 ? std::atoi(argv[1]) : 30;
  const bool in_regions = argc > 2 && std::string(argv[2]) == "regions";
  if (trials < 2 || (argc > 2 && !in_regions)) {
    std::fprintf(stderr, "usage: bench_placement [trials, at least 2] [regions]\n");
    return 2;
  }
  RegisterAllCandidates();
  if (const char* patterns = std::getenv("KESTREL_CANDIDATES")) NarrowFunctionList(SplitCandidatePatterns(patterns));
  int64_t frequency = 0;
  platform::QueryPerformanceFrequency(frequency);
  platform::SetCurrentThreadPriority(platform::ThreadPriority::Highest);
  const int loops[2] = {SubBench1NoOfLoops, SubBench2NoOfLoops};
  const int slice_loops[2] = {SubBench1SliceLoops, SubBench2SliceLoops};
  std::vector<std::unique_ptr<Copy>> copies;
  for (int t = 0; t < trials; ++t) copies.push_back(FreshCopy(in_regions));
  for (const TFunctionEntry& entry : FunctionList) {
    std::printf("%s, %d copies of the workloads%s\n", entry.Name.c_str(), trials, in_regions ? ", each in a region of its own" : ", on the heap");
    for (int k = 0; k < 2; ++k) {
      // Each copy twice in a row, the copies in order; then all again in
      // the reverse order: a copy slow in both passes is slow for where it
      // lies, not for when it ran.
      std::vector<double> noise, best(copies.size()), again(copies.size());
      for (std::size_t c = 0; c < copies.size(); ++c) {
        const double a = PerLoop(entry.Func, copies[c]->strings[k], loops[k], slice_loops[k], frequency);
        const double b = PerLoop(entry.Func, copies[c]->strings[k], loops[k], slice_loops[k], frequency);
        noise.push_back(std::fabs(a - b) / std::min(a, b) * 100);
        best[c] = std::min(a, b);
      }
      for (std::size_t c = copies.size(); c-- > 0;) {
        again[c] = PerLoop(entry.Func, copies[c]->strings[k], loops[k], slice_loops[k], frequency);
      }
      const double fastest = *std::min_element(best.begin(), best.end());
      std::vector<double> above;
      for (double value : best) above.push_back((value / fastest - 1) * 100);
      std::vector<double> sorted = above;
      std::sort(sorted.begin(), sorted.end());
      std::printf("  sub-benchmark %d: two runs over one copy differ by %.2f %% (median), %.2f %% (largest);"
                  " copies above the fastest: median %.2f %%, largest %.2f %%\n    by copy, first pass / reverse pass:",
                  k + 1, Median(noise), *std::max_element(noise.begin(), noise.end()), Median(sorted), sorted.back());
      for (std::size_t c = 0; c < copies.size(); ++c) std::printf(" %.1f/%.1f", above[c], (again[c] / fastest - 1) * 100);
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  return 0;
}
