// The workbench's memory with 80 slow and chatty candidates, run as Validate
// All runs them (sandboxed, as many at once as processors and memory allow,
// taken back in list order): each prints 2 MiB on its standard output and
// sends a report with a failure dialog of 2 MiB, and the first one naps
// longest, so that the others end and wait for their turn. The counters are
// this process's peak resident memory before and after the batch
// (getrusage), in MiB.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/processors.h"
#include "platform/sandbox.h"
#include "shell/candidate_child.h"
#include "shell/shown_text.h"

namespace kestrel {
namespace {

constexpr int kCandidates = 80;
constexpr std::size_t kChatter = 2u << 20;

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Nap(long milliseconds) {
  const timespec pause_for{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&pause_for, nullptr);
}

CandidateReport Chatty(int k, std::size_t dialog_bytes) {
  Nap(k == 0 ? 3000 : 300);
  const std::string line(1023, k % 2 == 0 ? 'x' : '\x9b');
  for (std::size_t sent = 0; sent < kChatter; sent += line.size() + 1) {
    (void)!write(1, (line + "\n").data(), line.size() + 1);
  }
  CandidateReport report;
  report.verdict = kVerdictFailed;
  report.dialog = true;
  report.dialog_text = std::string(dialog_bytes, '\x1b');
  report.dialog_caption = "Error";
  return report;
}

void RunBatch(benchmark::State& state, std::size_t dialog_bytes) {
  CandidateRunner runner;
  runner.options.priority = platform::ThreadPriority::Normal;
  runner.options.time_limit = kValidationChildWallClockLimit;
  runner.options.cpu_limit = kValidationChildCpuLimit;
  runner.options.block_limit = kValidationChildBlockLimit;
  runner.options.before_work = [] { platform::EnterCandidateSandbox(3); };
  std::size_t shown = 0;
  runner.show_printed = [&shown](const std::string&, const std::string& line) { shown += line.size(); };
  const int at_once = platform::SandboxedChildrenThatFit(static_cast<int>(platform::ProcessorCount()));
  const double before = PeakMiB();
  std::size_t dialogs = 0;
  for (auto _ : state) {
    CandidateBatch batch(runner, kCandidates, at_once, [dialog_bytes](int k) { return Chatty(k, dialog_bytes); });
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
void BM_ChattyCandidatesPastTheOutputLimit(benchmark::State& state) { RunBatch(state, 2u << 20); }
BENCHMARK(BM_ChattyCandidatesPastTheOutputLimit)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Within it: every dialog is taken and cut to what is shown.
void BM_ChattyCandidatesWithinTheOutputLimit(benchmark::State& state) { RunBatch(state, 900u << 10); }
BENCHMARK(BM_ChattyCandidatesWithinTheOutputLimit)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace kestrel

BENCHMARK_MAIN();
