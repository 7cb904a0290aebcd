// Benchmark All over the catalogue (narrow it with KESTREL_CANDIDATES),
// several times in a row, as the workbench runs it: every candidate in a
// child, the drift gauge read beside each run (KESTREL_SETTLE=1 waits out
// slow stretches, as in the workbench). For every run it prints the gauge's
// trace, the spread between the two passes raw and drift-corrected, and
// the rank agreement (Spearman) of the passes; across runs, the agreement
// of the runs' best scores raw and as ratios to the reference candidate
// measured in the same run; and what the gauge cost per candidate. Then the
// workbench's own stability summary of each run. KESTREL_INTERLEAVE=1 runs
// the passes in a random order, as in the workbench. KESTREL_DRIFT_DUMP=FILE
// appends every measurement's scores and gauges to FILE.
//
//   KESTREL_CANDIDATES='Trim_RTL_*,Trim_QAB_IA32_1*_a' bench_drift_passes [runs]   (default 2)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "benchmark/drift_gauge.h"
#include "benchmark/spread.h"
#include "candidates/registration.h"
#include "catalogue/catalogue.h"
#include "platform/priority.h"
#include "shell/main_form.h"
#include "shell/window_ops.h"
#include "pass_figures.h"

namespace kestrel {
namespace {

using bench::AgreementOfRuns;
using bench::FiguresOfPasses;
using bench::kReference;
using bench::Spearman;
using bench::Spreads;
using bench::Summarise;

int Main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  RegisterAllCandidates();
  MainFormEnvironment environment = MainFormEnvironment::Real({});
  if (std::getenv("KESTREL_CANDIDATES_PROGRAM") == nullptr) environment.candidates_program = KESTREL_SHIPPED_PROGRAM;
  environment.write_diagnostic = [](const std::string& line) { std::printf("  %s\n", line.c_str()); };
  bench::NoWindow window;
  TMainForm form(window, std::move(environment));
  form.FormCreate();
  platform::SetCurrentThreadPriority(platform::ThreadPriority::Highest);
  const int count = form.FunctionSelectionRadioGroup.Count();
  std::printf("%d candidates, gauge: %s, one run beside every run of a sub-benchmark%s\n", count,
              GaugeWorkloadName(kGaugeWorkload), form.environment().settle ? ", settling" : "");

  std::vector<std::map<std::string, double>> best(static_cast<std::size_t>(runs));
  for (int run = 0; run < runs; ++run) {
    form.ReportRichEdit.Clear();
    const auto started = std::chrono::steady_clock::now();
    form.StartBenchmarkRun();
    form.BenchmarkAllButtonClick(false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const StabilityRecord& record = form.Stability();

    std::printf("\nRun %d: %.0f s\n  gauge trace (ms):", run + 1, seconds);
    double gauge_ms = 0;
    for (const int64_t ticks : record.gauge_trace) {
      std::printf(" %.3f", static_cast<double>(ticks) / 1e6);
      gauge_ms += static_cast<double>(ticks) / 1e6;
    }
    std::printf("\n");
    const bench::PassFigures figures = FiguresOfPasses(record);
    best[static_cast<std::size_t>(run)] = figures.best;
    const std::vector<double>&raw1 = figures.raw[0], &raw2 = figures.raw[1];
    const std::vector<double>&cor1 = figures.corrected[0], &cor2 = figures.corrected[1];
    const int slow = figures.slow;
    const Spreads raw = Summarise(raw1, raw2), corrected = Summarise(cor1, cor2);
    std::printf("  raw pass spread: median %.1f %%, largest %.1f %%, %d above 3 %%; Spearman %.3f\n", raw.median,
                raw.largest, raw.above_3, Spearman(raw1, raw2));
    std::printf("  drift-corrected: median %.1f %%, largest %.1f %%, %d above 3 %%; Spearman %.3f over %zu candidates"
                " (%d left out: measured in a slow stretch)\n",
                corrected.median, corrected.largest, corrected.above_3, Spearman(cor1, cor2), cor1.size(), slow);
    // The lead-in readings are the fastest of kGaugeRuns runs each, the
    // others one run: the gauge took at least this long, and settling
    // waited on top of it.
    for (std::size_t i = 0; i < std::min<std::size_t>(record.gauge_trace.size(), kGaugeLeadInReadings); ++i) {
      gauge_ms += static_cast<double>(record.gauge_trace[i]) * (kGaugeRuns - 1) / 1e6;
    }
    const double per_candidate_ms = gauge_ms / std::max<std::size_t>(record.measurements.size(), 1);
    const double candidate_ms = seconds * 1000 / std::max<std::size_t>(record.measurements.size(), 1);
    std::printf("  gauge cost: about %.1f ms per candidate, %.2f %% of its %.1f s\n", per_candidate_ms,
                100 * per_candidate_ms / candidate_ms, candidate_ms / 1000);
    if (record.settling) {
      std::printf("  settling: %d runs waited, %.1f s in all (%.1f %% of the run)\n", record.runs_waited,
                  record.seconds_waited, 100 * record.seconds_waited / seconds);
    }
    // Every measurement with its two sub-benchmark gauges, for a closer look.
    if (const char* path = std::getenv("KESTREL_DRIFT_DUMP")) {
      if (FILE* dump = std::fopen(path, "a")) {
        for (const auto& m : record.measurements) {
          std::fprintf(dump, "%d,%s,%.0f,%.0f,%lld,%lld\n", run + 1, m.name.c_str(), m.scores[0], m.scores[1],
                       static_cast<long long>(m.gauges[0]), static_cast<long long>(m.gauges[1]));
        }
        std::fclose(dump);
      }
    }
    form.CollectPassFigures();
    form.ReportStability();
  }

  for (int run = 1; run < runs; ++run) {
    const bench::RunAgreement agreement = AgreementOfRuns(best[0], best[static_cast<std::size_t>(run)]);
    std::printf("\nRun 1 against run %d, best scores: median spread %.1f %%, largest %.1f %%; Spearman %.3f\n",
                run + 1, agreement.raw.median, agreement.raw.largest, agreement.raw_spearman);
    if (agreement.reference) {
      std::printf("  as ratios to %s: median spread %.1f %%, largest %.1f %%; Spearman %.3f\n", kReference,
                  agreement.relative.median, agreement.relative.largest, agreement.relative_spearman);
    } else {
      std::printf("  %s is not in both runs: no ratios\n", kReference);
    }
  }
  return 0;
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) { return kestrel::Main(argc, argv); }
