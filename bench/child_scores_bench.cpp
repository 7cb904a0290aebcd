// Whether a score measured in a child is the score measured in this process:
// one copy of every candidate (the _a copies) is timed with the workbench's
// own sub-benchmarks, in a child and here, alternately and in both orders so
// that a drift of the machine's speed falls on both sides alike, both at the
// highest priority allowed. The counters give the child-to-here ratio of
// the summed scores: median, smallest, largest. The second benchmark does the
// same for a child in the candidate sandbox against one without it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmark/timing.h"
#include "benchmark/workloads.h"
#include "candidates/registration.h"
#include "catalogue/catalogue.h"
#include "platform/counter.h"
#include "platform/priority.h"
#include "platform/sandbox.h"
#include "shell/candidate_child.h"
#include "shell/candidate_program.h"
#include "shell/candidate_work.h"

namespace kestrel {
namespace {

enum class Where { InProcess, Child, SandboxedChild };

double Score(const TFunctionEntry& entry, Where where, int64_t frequency) {
  BenchmarkSettings settings;
  settings.sub_bench1_loops = SubBench1NoOfLoops;
  settings.sub_bench2_loops = SubBench2NoOfLoops;
  settings.counter_frequency = frequency;
  const WorkRequest request = BenchmarkRequest(entry.Name, settings);
  CandidateRunner runner;
  if (where == Where::InProcess) {
    runner.in_process = [&entry](const WorkRequest& work) {
      WorkContext context;
      context.candidate = entry.Func;
      return DoWork(work, context);
    };
  }
  runner.options = ProgramChildOptions(KESTREL_SHIPPED_PROGRAM);
  runner.options.priority = platform::ThreadPriority::Highest;
  runner.options.cpu_limit = kBenchmarkChildCpuLimit;
  runner.options.time_limit = kBenchmarkChildWallClockLimit;
  // Without the part of the sandbox the child enters before the exec.
  if (where == Where::Child) runner.options.before_work = nullptr;
  const CandidateReport report = RunCandidate(runner, request);
  return std::stod(FormatScore(report.scores.at(0) + report.scores.at(1)));
}

// The ratio of the summed scores measured `top` over those measured
// `bottom`, alternating which goes first.
void RatioOfScores(benchmark::State& state, Where top, Where bottom) {
  if (FunctionList.empty()) RegisterAllCandidates();
  if (SubBench1Strings.empty()) FillSubBench1Strings();
  if (SubBench2Strings.empty()) FillSubBench2Strings();
  int64_t frequency = 0;
  platform::QueryPerformanceFrequency(frequency);
  platform::SetCurrentThreadPriority(platform::ThreadPriority::Highest);
  std::vector<double> ratios;
  for (auto _ : state) {
    int k = 0;
    for (const TFunctionEntry& entry : FunctionList) {
      if (entry.Name.back() != 'a') continue;
      const bool child_first = (k++ % 2) == 0;
      const double first = Score(entry, child_first ? top : bottom, frequency);
      const double second = Score(entry, child_first ? bottom : top, frequency);
      const double child = child_first ? first : second;
      const double here = child_first ? second : first;
      if (here > 0) ratios.push_back(child / here);
    }
  }
  std::sort(ratios.begin(), ratios.end());
  if (ratios.empty()) return;
  state.counters["median"] = ratios[ratios.size() / 2];
  state.counters["smallest"] = ratios.front();
  state.counters["largest"] = ratios.back();
  state.counters["candidates"] = static_cast<double>(ratios.size());
}
void BM_ScoresChildOverInProcess(benchmark::State& state) { RatioOfScores(state, Where::Child, Where::InProcess); }
BENCHMARK(BM_ScoresChildOverInProcess)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ScoresSandboxedOverUnsandboxed(benchmark::State& state) {
  RatioOfScores(state, Where::SandboxedChild, Where::Child);
}
BENCHMARK(BM_ScoresSandboxedOverUnsandboxed)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kestrel

BENCHMARK_MAIN();
