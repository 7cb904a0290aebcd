// What running one candidate in a child costs: fork, the work, the report
// through the pipe, the wait and the reaping, against the same work in this
// process, and with the candidate sandbox entered before the work. The
// candidate is empty, so the figure is the child's own cost.
#include <benchmark/benchmark.h>

#include <string>

#include "candidates/trim_contract.h"
#include "platform/sandbox.h"
#include "shell/candidate_child.h"

namespace kestrel {
namespace {

void EmptyCandidate(CountedString, CountedString*) {}
TrimFunction volatile candidate = EmptyCandidate;

CandidateReport OneCall() {
  CandidateReport report;
  StringVar result;
  candidate(nullptr, result.address());
  report.verdict = kVerdictPassed;
  return report;
}

void BM_ChildForkToVerdict(benchmark::State& state) {
  CandidateRunner runner;
  runner.options.priority = platform::ThreadPriority::Normal;
  for (auto _ : state) benchmark::DoNotOptimize(RunCandidate(runner, OneCall).verdict);
}
BENCHMARK(BM_ChildForkToVerdict)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SandboxedChildForkToVerdict(benchmark::State& state) {
  CandidateRunner runner;
  runner.options.priority = platform::ThreadPriority::Normal;
  runner.options.before_work = [] { platform::EnterCandidateSandbox(3); };
  for (auto _ : state) benchmark::DoNotOptimize(RunCandidate(runner, OneCall).verdict);
}
BENCHMARK(BM_SandboxedChildForkToVerdict)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SameWorkInProcess(benchmark::State& state) {
  CandidateRunner runner;
  runner.in_process = true;
  for (auto _ : state) benchmark::DoNotOptimize(RunCandidate(runner, OneCall).verdict);
}
BENCHMARK(BM_SameWorkInProcess)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrel

BENCHMARK_MAIN();
