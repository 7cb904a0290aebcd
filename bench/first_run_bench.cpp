// What a run of a sub-benchmark costs in a fresh child against one of ten
// back to back in one child, as the workbench's children take them (the
// candidates' program, pinned to this processor, sandboxed, at the highest
// priority allowed): the first runs' effects that the spread schedule's
// warm-up must keep out of a score, and what a fresh child costs. For each
// candidate it prints the fastest and the median of `rounds` runs of the
// second sub-benchmark: run 1 and runs 2 to 10 of a whole measurement in one
// child, then one run per fresh child ("benchmark-run" work) after warm-ups
// of none, 1/100, 1/50, 1/20 and a whole run's loops; and a fresh child's
// own cost, exec to report, less its two runs.
//
//   KESTREL_CANDIDATES='Trim_RTL_Pas_1_a,Trim_QAB_IA32_18_a' bench_first_run [rounds]   (default 10)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmark/timing.h"
#include "candidate_timing.h"
#include "candidates/registration.h"
#include "catalogue/catalogue.h"
#include "catalogue/narrowing.h"
#include "platform/counter.h"
#include "platform/priority.h"
#include "platform/system_files.h"
#include "shell/candidate_child.h"
#include "shell/candidate_program.h"
#include "shell/candidate_work.h"
#include "pass_figures.h"

namespace kestrel {
namespace {

using bench::Median;

void Print(const char* what, const std::vector<double>& values) {
  if (values.empty()) return;
  std::printf("  %s: %.2f / %.2f\n", what, *std::min_element(values.begin(), values.end()), Median(values));
}

int Main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int64_t frequency = bench::PrepareToTimeCandidates();
  CandidateRunner runner;
  runner.options = ProgramChildOptions(KESTREL_SHIPPED_PROGRAM);
  runner.options.priority = platform::ThreadPriority::Highest;
  runner.options.processor = platform::CurrentProcessor();
  runner.options.cpu_limit = kBenchmarkChildCpuLimit;
  runner.options.time_limit = kBenchmarkChildWallClockLimit;
  runner.step = "sub-benchmark";
  BenchmarkSettings settings;
  settings.sub_bench1_loops = SubBench1NoOfLoops;
  settings.sub_bench2_loops = SubBench2NoOfLoops;
  settings.counter_frequency = frequency;
  const auto ms = [frequency](int64_t ticks) { return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency); };
  const int divisors[] = {0, 100, 50, 20, 1};

  std::printf("%d rounds, processor %d; sub-benchmark 2, ms: fastest / median\n", rounds, runner.options.processor);
  for (const TFunctionEntry& entry : FunctionList) {
    std::vector<double> first, later, child_ms;
    std::vector<std::vector<double>> fresh(std::size(divisors));
    for (int round = 0; round < rounds; ++round) {
      const CandidateReport whole = RunCandidate(runner, BenchmarkRequest(entry.Name, settings), entry.Name);
      if (whole.run_times.size() == static_cast<std::size_t>(NoOfRuns)) {
        first.push_back(ms(whole.run_times[0]));
        for (std::size_t run = 1; run < whole.run_times.size(); ++run) later.push_back(ms(whole.run_times[run]));
      }
      for (std::size_t d = 0; d < std::size(divisors); ++d) {
        const auto started = std::chrono::steady_clock::now();
        const CandidateReport one =
            RunCandidate(runner, SpreadRunRequest(entry.Name, settings, 0, divisors[d]), entry.Name);
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (one.run_times.size() != 2) continue;
        fresh[d].push_back(ms(one.run_times[1]));
        if (divisors[d] == 0) child_ms.push_back(wall - ms(one.run_times[0]) - ms(one.run_times[1]));
      }
    }
    std::printf("%s:\n", entry.Name.c_str());
    Print("one child, run 1", first);
    Print("one child, runs 2-10", later);
    for (std::size_t d = 0; d < std::size(divisors); ++d) {
      const std::string what = std::string("fresh child, warm-up ") +
                               (divisors[d] == 0 ? std::string("none") : "1/" + std::to_string(divisors[d]));
      Print(what.c_str(), fresh[d]);
    }
    Print("a fresh child's own cost (exec to report, less its runs)", child_ms);
  }
  return 0;
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) { return kestrel::Main(argc, argv); }
