// What a run of a sub-benchmark costs in a fresh child against one of ten
// back to back in one child, as the workbench's children take them (pinned
// to this processor, sandboxed, at the highest priority allowed): the first
// runs' effects that a spread schedule's warm-up must keep out of a score.
// For each candidate and sub-benchmark it prints the fastest and the median
// of `rounds` runs: ten back to back in one child (run 1 apart), then one
// run per fresh child after warm-ups of none, 1/100, 1/50, 1/20 and a whole
// run's loops, the child's own cost (fork to report) beside them, and what
// the first hundredth of a run costs in a fresh child more than the second.
//
//   KESTREL_CANDIDATES='Trim_RTL_Pas_1_a,Trim_QAB_IA32_18_a' bench_first_run [rounds]   (default 10)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmark/random.h"
#include "benchmark/workloads.h"
#include "candidates/registration.h"
#include "catalogue/catalogue.h"
#include "catalogue/narrowing.h"
#include "platform/counter.h"
#include "platform/priority.h"
#include "platform/system_files.h"
#include "platform/sandbox.h"
#include "shell/benchmark_work.h"
#include "shell/candidate_child.h"

namespace kestrel {
namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int Main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  RegisterAllCandidates();
  SortFunctionList();
  if (const char* patterns = std::getenv(kCandidatesVariable)) NarrowFunctionList(SplitCandidatePatterns(patterns));
  RandomSeed = 0;
  FillSubBench1Strings();
  FillSubBench2Strings();
  int64_t frequency = 0;
  platform::QueryPerformanceFrequency(frequency);
  platform::SetCurrentThreadPriority(platform::ThreadPriority::Highest);
  CandidateRunner runner;
  runner.options.priority = platform::ThreadPriority::Highest;
  runner.options.processor = platform::CurrentProcessor();
  runner.options.cpu_limit = kBenchmarkChildCpuLimit;
  runner.options.before_work = [] { platform::EnterCandidateSandbox(3); };
  const auto ms = [frequency](int64_t ticks) { return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency); };
  const std::vector<CountedString>* workloads[2] = {&SubBench1Strings, &SubBench2Strings};
  const int loops[2] = {SubBench1NoOfLoops, SubBench2NoOfLoops};
  const int divisors[] = {0, 100, 50, 20, 1};

  std::printf("%d rounds, processor %d; times in ms: fastest / median\n", rounds, runner.options.processor);
  for (const TFunctionEntry& entry : FunctionList) {
    for (int k = 0; k < 2; ++k) {
      std::vector<double> first, later;
      std::vector<std::vector<double>> fresh(std::size(divisors));
      std::vector<double> child_ms;
      for (int round = 0; round < rounds; ++round) {
        const CandidateReport back_to_back = RunCandidate(runner, [&] {
          CandidateReport report;
          std::vector<int64_t> times;
          RunSubBench(entry.Func, *workloads[k], loops[k], 1, frequency, times);
          report.verdict = kVerdictPassed;
          report.run_times = times;
          return report;
        });
        first.push_back(ms(back_to_back.run_times.at(0)));
        for (std::size_t run = 1; run < back_to_back.run_times.size(); ++run) later.push_back(ms(back_to_back.run_times[run]));
        for (std::size_t d = 0; d < std::size(divisors); ++d) {
          const auto started = std::chrono::steady_clock::now();
          const CandidateReport one = RunCandidate(runner, [&] {
            CandidateReport report;
            const int warm_up = divisors[d] > 0 ? std::max(1, loops[k] / divisors[d]) : 0;
            report.run_times = {RunOneSubBenchRun(entry.Func, *workloads[k], loops[k], warm_up, frequency)};
            report.verdict = kVerdictPassed;
            return report;
          });
          const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
          const double run = ms(one.run_times.at(0));
          fresh[d].push_back(run);
          if (divisors[d] == 0) child_ms.push_back(wall - run);
        }
      }
      std::printf("%s sub-benchmark %d:\n  one child, run 1: %.2f / %.2f; runs 2-10: %.2f / %.2f\n", entry.Name.c_str(),
                  k + 1, *std::min_element(first.begin(), first.end()), Median(first),
                  *std::min_element(later.begin(), later.end()), Median(later));
      for (std::size_t d = 0; d < std::size(divisors); ++d) {
        std::printf("  fresh child, warm-up %s: %.2f / %.2f\n",
                    divisors[d] == 0 ? "none" : ("1/" + std::to_string(divisors[d])).c_str(),
                    *std::min_element(fresh[d].begin(), fresh[d].end()), Median(fresh[d]));
      }
      std::printf("  a fresh child's own cost (fork to report, less the run): %.2f / %.2f\n",
                  *std::min_element(child_ms.begin(), child_ms.end()), Median(child_ms));
      // What a fresh child's first pass over the workload costs more than
      // its second: 1/100 of a run's loops twice in a row, without warm-up.
      std::vector<double> extra;
      for (int round = 0; round < 4 * rounds; ++round) {
        const CandidateReport twice = RunCandidate(runner, [&] {
          CandidateReport report;
          const int short_loops = std::max(1, loops[k] / 100);
          for (int i = 0; i < 2; ++i) {
            report.run_times.push_back(RunOneSubBenchRun(entry.Func, *workloads[k], short_loops, 0, frequency));
          }
          report.verdict = kVerdictPassed;
          return report;
        });
        extra.push_back(ms(twice.run_times.at(0)) - ms(twice.run_times.at(1)));
      }
      std::printf("  first 1/100 of a run in a fresh child, more than the second: %.3f / %.3f\n",
                  *std::min_element(extra.begin(), extra.end()), Median(extra));
    }
  }
  ReleaseWorkloads();
  return 0;
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) { return kestrel::Main(argc, argv); }
