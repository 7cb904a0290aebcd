// Whether a fresh child's address layout moves a candidate's time, and
// which layout keeps it still. For each candidate, `children` benchmark
// children each time one run of both sub-benchmarks in slices, with the
// arguments the spread schedule gives them (another run number and seed in
// each), in turn under three layouts:
//   random  every child draws its own, as the system gives it;
//   fixed   randomisation off, the exec's strings as long as the arguments
//           make them (a seed or run number of another length moves the
//           stack by a few bytes);
//   padded  randomisation off and the exec's strings padded to whole pages:
//           one stack address for every child, what the workbench uses.
// For each it prints, per sub-benchmark and for the two together, the runs'
// spread (slowest over fastest), how many runs lie more than 1 % above the
// fastest, and the spread of a fastest-of-ten taken over consecutive groups
// of ten children: what a score would show from one Benchmark All to the
// next.
//
//   KESTREL_CANDIDATES='Trim_QAB_IA32_8_b,Trim_RTL_Pas_1_a' taskset -c 13 bench_layout [children]   (default 40)
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmark/random.h"
#include "benchmark/timing.h"
#include "candidate_timing.h"
#include "candidates/registration.h"
#include "catalogue/catalogue.h"
#include "catalogue/narrowing.h"
#include "platform/counter.h"
#include "platform/priority.h"
#include "shell/candidate_child.h"
#include "shell/candidate_program.h"
#include "shell/candidate_work.h"

namespace kestrel {
namespace {

struct Layout {
  const char* name;
  bool fixed;
  bool padded;
};
constexpr Layout kLayouts[] = {{"random", false, false}, {"fixed", true, false}, {"padded", true, true}};

// One child's run of both sub-benchmarks: its two times, in ticks.
std::vector<int64_t> OneRun(const std::string& name, const Layout& layout, int run, uint32_t seed,
                            int64_t frequency, int processor) {
  BenchmarkSettings settings;
  settings.sub_bench1_loops = SubBench1NoOfLoops;
  settings.sub_bench2_loops = SubBench2NoOfLoops;
  settings.slice_loops1 = SubBench1SliceLoops;
  settings.slice_loops2 = SubBench2SliceLoops;
  settings.counter_frequency = frequency;
  CandidateRunner runner;
  runner.options = ProgramChildOptions(KESTREL_SHIPPED_PROGRAM);
  runner.options.priority = platform::ThreadPriority::Highest;
  runner.options.cpu_limit = kBenchmarkChildCpuLimit;
  runner.options.time_limit = kBenchmarkChildWallClockLimit;
  runner.options.processor = processor;
  runner.options.fixed_layout = layout.fixed;
  runner.options.pad_exec_strings = layout.padded;
  RandomSeed = seed;
  const CandidateReport report = RunCandidate(runner, SpreadRunRequest(name, settings, run % NoOfRuns));
  if (report.verdict != kVerdictPassed || report.run_times.size() != 2) {
    std::fprintf(stderr, "bench_layout: %s failed: %s\n", name.c_str(), report.failure_text.c_str());
    std::exit(1);
  }
  return report.run_times;
}

double SpreadPercent(const std::vector<double>& values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return (*high / *low - 1) * 100;
}

void Print(const char* what, const std::vector<double>& times) {
  const double fastest = *std::min_element(times.begin(), times.end());
  const auto above = std::count_if(times.begin(), times.end(), [&](double t) { return t > fastest * 1.01; });
  std::vector<double> picks;
  for (std::size_t at = 0; at + NoOfRuns <= times.size(); at += NoOfRuns) {
    picks.push_back(*std::min_element(times.begin() + static_cast<std::ptrdiff_t>(at),
                                      times.begin() + static_cast<std::ptrdiff_t>(at + NoOfRuns)));
  }
  std::printf("    %-5s runs spread %6.2f %%, %2zd of %zu above 1 %%", what, SpreadPercent(times),
              static_cast<std::ptrdiff_t>(above), times.size());
  if (picks.size() >= 2) std::printf("; fastest of ten over %zu groups: spread %5.2f %%", picks.size(), SpreadPercent(picks));
  std::printf("\n");
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
  using namespace kestrel;
  const int children = argc > 1 ? std::atoi(argv[1]) : 40;
  if (children < 1) {
    std::fprintf(stderr, "usage: bench_layout [children]\n");
    return 2;
  }
  const int64_t frequency = bench::PrepareToTimeCandidates();
  const int processor = sched_getcpu();
  for (const TFunctionEntry& entry : FunctionList) {
    std::vector<double> times[3][3];  // layout, then sub-benchmark 1, 2 and both
    uint32_t seed = 12345;
    for (int child = 0; child < children; ++child) {
      // Seeds of every length, as the workbench's runs draw them.
      seed = seed * 2654435761u + 977u;
      const uint32_t drawn = seed >> (child % 24);
      for (int k = 0; k < 3; ++k) {
        const Layout& layout = kLayouts[(child + k) % 3];
        const std::vector<int64_t> run = OneRun(entry.Name, layout, child, drawn, frequency, processor);
        auto& slot = times[(child + k) % 3];
        slot[0].push_back(static_cast<double>(run[0]));
        slot[1].push_back(static_cast<double>(run[1]));
        slot[2].push_back(static_cast<double>(run[0] + run[1]));
      }
    }
    std::printf("%s, %d children a layout, processor %d\n", entry.Name.c_str(), children, processor);
    for (int l = 0; l < 3; ++l) {
      std::printf("  %s\n", kLayouts[l].name);
      Print("sub1", times[l][0]);
      Print("sub2", times[l][1]);
      Print("both", times[l][2]);
    }
    std::fflush(stdout);
  }
  return 0;
}
