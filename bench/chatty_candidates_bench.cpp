// The workbench's memory with 80 slow and chatty candidates, run as Validate
// All runs them (sandboxed children of the candidates' program, as many at
// once as processors and memory allow, taken back in list order): each
// prints 2 MiB on its standard output and fails with a dialog of 2 MiB (past
// the output limit) or 900 KiB, and the first one naps longest, so that the
// others end and wait for their turn. The counters are this process's peak
// resident memory before and after the batch (getrusage), in MiB.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

#include "platform/processors.h"
#include "platform/sandbox.h"
#include "shell/candidate_child.h"
#include "shell/candidate_program.h"
#include "shell/candidate_work.h"

namespace kestrel {
namespace {

constexpr int kCandidates = 80;

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void RunBatch(benchmark::State& state, int dialog_kib) {
  CandidateRunner runner;
  runner.options = ProgramChildOptions(KESTREL_BENCH_CANDIDATES_PROGRAM);
  runner.options.priority = platform::ThreadPriority::Normal;
  runner.options.time_limit = kValidationChildWallClockLimit;
  runner.options.cpu_limit = kValidationChildCpuLimit;
  runner.options.block_limit = kValidationChildBlockLimit;
  runner.fields = {{"suite", "chatty"}, {"dialog-kib", std::to_string(dialog_kib)}};
  std::size_t shown = 0;
  runner.show_printed = [&shown](const std::string&, const std::string& line) { shown += line.size(); };
  const int at_once = platform::SandboxedChildrenThatFit(static_cast<int>(platform::ProcessorCount()));
  const double before = PeakMiB();
  std::size_t dialogs = 0;
  for (auto _ : state) {
    CandidateBatch batch(runner, kCandidates, at_once, 0,
                         [](int k) { return ValidationRequest("Trim_EMP_Pas_1_a", true, k); });
    for (int k = 0; k < kCandidates; ++k) {
      try {
        dialogs += batch.Take(k).dialog_text.size();
      } catch (const CandidateFailure&) {
      }
    }
  }
  state.counters["at_once"] = at_once;
  state.counters["peak_before_MiB"] = before;
  state.counters["peak_after_MiB"] = PeakMiB();
  state.counters["printed_shown_MiB"] = static_cast<double>(shown) / (1 << 20);
  state.counters["dialogs_shown_KiB"] = static_cast<double>(dialogs) / 1024;
}

// The dialog is too long to send: every child is killed at the output limit.
void BM_ChattyCandidatesPastTheOutputLimit(benchmark::State& state) { RunBatch(state, 2048); }
BENCHMARK(BM_ChattyCandidatesPastTheOutputLimit)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Within it: every dialog is taken and cut to what is shown.
void BM_ChattyCandidatesWithinTheOutputLimit(benchmark::State& state) { RunBatch(state, 900); }
BENCHMARK(BM_ChattyCandidatesWithinTheOutputLimit)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace kestrel

BENCHMARK_MAIN();
