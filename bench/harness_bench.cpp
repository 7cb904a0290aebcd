// What the timing harness itself costs: the sub-benchmark loop around a
// candidate that does nothing, per call, and the price of arming the fault
// guard, which is why it is armed once per sub-benchmark and not per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "benchmark/random.h"
#include "benchmark/timing.h"
#include "benchmark/workloads.h"
#include "workloads_main.h"
#include "platform/counter.h"
#include "platform/fault_guard.h"

namespace {

extern "C" __attribute__((noinline)) void EmptyCandidate(CountedString, CountedString*) {
  asm volatile("");
}

// One whole sub-benchmark (ten runs) per iteration. ns_per_call is the
// workbench's own figure, the fastest run divided by its calls; the
// framework's time per iteration covers all ten runs.
void SubBenchOverhead(benchmark::State& state, const std::vector<CountedString>* workload) {
  const int loops = static_cast<int>(state.range(0));
  int64_t frequency = 0;
  kestrel::platform::QueryPerformanceFrequency(frequency);
  std::vector<int64_t> run_times;
  double fastest_ns_per_call = 1e300;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kestrel::RunSubBench(EmptyCandidate, *workload, loops, 1.0, frequency, run_times));
    const int64_t fastest = *std::min_element(run_times.begin(), run_times.end());
    const double calls = static_cast<double>(loops) * static_cast<double>(workload->size());
    fastest_ns_per_call = std::min(fastest_ns_per_call, 1e9 * static_cast<double>(fastest) /
                                                            static_cast<double>(frequency) / calls);
  }
  state.counters["ns_per_call"] = fastest_ns_per_call;
  state.counters["calls"] = static_cast<double>(kestrel::NoOfRuns) * static_cast<double>(loops) *
                            static_cast<double>(workload->size());
}

void ArmFaultGuard(benchmark::State& state) {
  int calls = 0;
  for (auto _ : state) kestrel::platform::Guarded([&] { benchmark::DoNotOptimize(++calls); });
}

}  // namespace

BENCHMARK_CAPTURE(SubBenchOverhead, SubBench1, &kestrel::SubBench1Strings)
    ->Arg(kestrel::SubBench1NoOfLoops / 10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SubBenchOverhead, SubBench2, &kestrel::SubBench2Strings)
    ->Arg(kestrel::SubBench2NoOfLoops / 10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ArmFaultGuard);

int main(int argc, char** argv) { return kestrel::bench::RunOverWorkloads(argc, argv); }
