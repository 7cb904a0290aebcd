// What system identification costs at start-up and per text: identifying
// the processor and its target (done once before the window exists), the
// texts that the caption, the file names and the results files' system line
// are built from, and a clock-rate call after the one real measurement,
// which must return the cached value at once; the machine checks that a
// benchmark command runs before it measures.
#include <benchmark/benchmark.h>

#include "platform/processors.h"
#include "sysinfo/machine_checks.h"
#include "sysinfo/quillon_cpuid.h"
#include "sysinfo/system_info.h"

namespace {

void BM_IdentifyAndClassify(benchmark::State& state) {
  for (auto _ : state) {
    const kestrel::TProcessorInfo info = kestrel::IdentifyProcessor(kestrel::HardwareCpuid());
    benchmark::DoNotOptimize(kestrel::ClassifyTarget(info));
  }
}
BENCHMARK(BM_IdentifyAndClassify);

void BM_CaptionAndFileNameTexts(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kestrel::CpuFeatureText());
    benchmark::DoNotOptimize(kestrel::TargetFileTag());
    benchmark::DoNotOptimize(kestrel::CompilerName());
    benchmark::DoNotOptimize(kestrel::CompilerSettings());
  }
}
BENCHMARK(BM_CaptionAndFileNameTexts);

void BM_ProgramVersion(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kestrel::ProgramVersion());
}
BENCHMARK(BM_ProgramVersion);

void BM_OsDescription(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kestrel::OsDescription());
}
BENCHMARK(BM_OsDescription);

// One probe thread pinned to each processor this process may use.
void BM_SiblingThreadsActive(benchmark::State& state) {
  const kestrel::TProcessorCounts counts{kestrel::platform::ProcessorCount(), 2, 1};
  for (auto _ : state) benchmark::DoNotOptimize(kestrel::SiblingThreadsActive(counts));
}
BENCHMARK(BM_SiblingThreadsActive)->Unit(benchmark::kMicrosecond);

// The first call measures (three quarters of a second, outside the timed
// loop); every later one must cost nothing.
void BM_MeasureClockRateCached(benchmark::State& state) {
  const double first = kestrel::MeasureClockRate();
  for (auto _ : state) benchmark::DoNotOptimize(kestrel::MeasureClockRate());
  state.counters["MHz"] = first / 1e6;
}
BENCHMARK(BM_MeasureClockRateCached);

// Every check, the tenth of a second of /proc/stat sample included; a
// benchmark command waits this long before its first candidate.
void BM_RunMachineChecks(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kestrel::RunMachineChecks());
}
BENCHMARK(BM_RunMachineChecks)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
