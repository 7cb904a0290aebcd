// What the slowest shipped candidate needs of a child's processor-time
// limits: the processor time of one whole suite run and of the two
// sub-benchmarks, for every candidate, measured in this process. The
// counters give the largest of each and which candidate took it, to set
// against the validation and benchmark limits. Run it also pinned to two
// processors (taskset -c 0,1) to see a small machine.
#include <benchmark/benchmark.h>

#include <time.h>

#include <string>
#include <vector>

#include "benchmark/timing.h"
#include "benchmark/workloads.h"
#include "candidates/registration.h"
#include "catalogue/catalogue.h"
#include "platform/counter.h"
#include "shell/candidate_child.h"
#include "validation/validation_suite.h"

namespace kestrel {
namespace {

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Slowest {
  double seconds = 0;
  std::string name;
  void Note(double taken, const std::string& candidate) {
    if (taken <= seconds) return;
    seconds = taken;
    name = candidate;
  }
};

void Prepare() {
  if (FunctionList.empty()) RegisterAllCandidates();
  if (SubBench1Strings.empty()) FillSubBench1Strings();
  if (SubBench2Strings.empty()) FillSubBench2Strings();
}

void BM_SlowestSuite(benchmark::State& state) {
  Prepare();
  std::vector<TTestSet> data_set;
  BuildValidationDataSet(data_set);
  Slowest slowest;
  for (auto _ : state) {
    for (const TFunctionEntry& entry : FunctionList) {
      CurrentFunction = entry.Func;
      const double start = ThreadSeconds();
      benchmark::DoNotOptimize(RunValidationSuite(data_set, ValidationHost{}));
      slowest.Note(ThreadSeconds() - start, entry.Name);
    }
  }
  state.counters["slowest_s"] = slowest.seconds;
  state.counters["limit_s"] = static_cast<double>(kValidationChildCpuLimit.count());
  state.SetLabel(slowest.name);
}
BENCHMARK(BM_SlowestSuite)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SlowestSubBenchmarks(benchmark::State& state) {
  Prepare();
  int64_t frequency = 0;
  platform::QueryPerformanceFrequency(frequency);
  Slowest slowest;
  for (auto _ : state) {
    for (const TFunctionEntry& entry : FunctionList) {
      std::vector<int64_t> run_times;
      const double start = ThreadSeconds();
      RunSubBench(entry.Func, SubBench1Strings, SubBench1NoOfLoops, SubBench1Scale, frequency, run_times);
      RunSubBench(entry.Func, SubBench2Strings, SubBench2NoOfLoops, SubBench2Scale, frequency, run_times);
      slowest.Note(ThreadSeconds() - start, entry.Name);
    }
  }
  state.counters["slowest_s"] = slowest.seconds;
  state.counters["limit_s"] = static_cast<double>(kBenchmarkChildCpuLimit.count());
  state.SetLabel(slowest.name);
}
BENCHMARK(BM_SlowestSubBenchmarks)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kestrel

BENCHMARK_MAIN();
