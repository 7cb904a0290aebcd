// What running one candidate in a child costs: fork, the exec of the
// candidates' program, its start-up, one call of the candidate, the report
// through the pipe, the wait and the reaping; with the whole sandbox,
// without the part the child enters before the exec (the program's own
// filter stays), and against the same work in this process. The
// candidate is empty, so the figure is the child's own cost. The process
// is prepared for children as the workbench is, so the figures hold what
// the workbench does after each child (the sweep for orphans).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "candidates/trim_contract.h"
#include "catalogue/catalogue.h"
#include "shell/candidate_child.h"
#include "shell/candidate_program.h"
#include "shell/candidate_work.h"

namespace kestrel {
namespace {

void EmptyCandidate(CountedString, CountedString*) {}

CandidateRunner ProgramRunner() {
  CandidateRunner runner;
  runner.options = ProgramChildOptions(KESTREL_BENCH_CANDIDATES_PROGRAM);
  runner.options.priority = platform::ThreadPriority::Normal;
  runner.fields = {{"suite", "one-call"}};
  return runner;
}

void BM_SandboxedChildForkToVerdict(benchmark::State& state) {
  const CandidateRunner runner = ProgramRunner();
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunCandidate(runner, ValidationRequest("Trim_EMP_Pas_1_a", false, 0)).verdict);
  }
}
BENCHMARK(BM_SandboxedChildForkToVerdict)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ChildForkToVerdictWithoutPreExecSandbox(benchmark::State& state) {
  CandidateRunner runner = ProgramRunner();
  runner.options.before_work = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunCandidate(runner, ValidationRequest("Trim_EMP_Pas_1_a", false, 0)).verdict);
  }
}
BENCHMARK(BM_ChildForkToVerdictWithoutPreExecSandbox)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SameWorkInProcess(benchmark::State& state) {
  CandidateRunner runner;
  runner.in_process = [](const WorkRequest& request) {
    WorkContext context;
    context.candidate = EmptyCandidate;
    context.seams.validation_suite = [](const std::vector<TTestSet>&, const ValidationHost&) {
      StringVar result;
      CurrentFunction(nullptr, result.address());
      return true;
    };
    return DoWork(request, context);
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunCandidate(runner, ValidationRequest("Trim_EMP_Pas_1_a", false, 0)).verdict);
  }
}
BENCHMARK(BM_SameWorkInProcess)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
  kestrel::platform::PrepareProcessForChildren();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
