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

namespace kestrel {
namespace {

constexpr const char* kReference = "Trim_RTL_Pas_1_a";

// A window that shows nothing: the program prints what it needs.
class NoWindow : public WindowOps {
 public:
  void SetCaption(const std::string&) override {}
  void Show() override {}
  void EnableInput(bool) override {}
  void Repaint() override {}
  void ProcessEvents() override {}
  void PostAutomationMessage() override {}
  void SetButtonCaption(Button, const std::string&) override {}
  void SetEditText(Edit, const std::string&) override {}
  void SetEditColour(Edit, EditColour) override {}
  bool ShowErrorDialogChecked() const override { return false; }
  void SetShowErrorDialogChecked(bool) override {}
  void SetStatusText(const std::string&) override {}
  void ReportChanged() override {}
  void SelectionChanged() override {}
  void ScrollReportToTop() override {}
  void MessageBox(const std::string& text, const std::string&) override { std::printf("  box: %s\n", text.c_str()); }
  void ShowError(const std::string& message) override { std::printf("  error: %s\n", message.c_str()); }
  void ShowAbout() override {}
  bool AskSaveFileName(const std::string&, const std::string&, std::string&) override { return false; }
  void PrintReport(const std::vector<std::string>&, const std::string&) override {}
  void ShowProgress(const std::string& text) override { std::fprintf(stderr, "\r%s\x1b[K", text.c_str()); }
  void EndProgress() override { std::fprintf(stderr, "\r\x1b[K"); }
};

std::vector<double> Ranks(const std::vector<double>& values) {
  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  std::vector<double> ranks(values.size());
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j + 1 < order.size() && values[order[j + 1]] == values[order[i]]) ++j;
    for (std::size_t k = i; k <= j; ++k) ranks[order[k]] = (static_cast<double>(i + j) / 2) + 1;  // ties share
    i = j + 1;
  }
  return ranks;
}

double Spearman(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() < 2) return 0;
  const std::vector<double> ra = Ranks(a), rb = Ranks(b);
  const double mean = (static_cast<double>(a.size()) + 1) / 2;
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sab += (ra[i] - mean) * (rb[i] - mean);
    saa += (ra[i] - mean) * (ra[i] - mean);
    sbb += (rb[i] - mean) * (rb[i] - mean);
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

struct Spreads {
  double median = 0, largest = 0;
  int above_3 = 0;
};

Spreads Summarise(const std::vector<double>& first, const std::vector<double>& second) {
  std::vector<double> spreads;
  Spreads out;
  for (std::size_t i = 0; i < first.size(); ++i) {
    spreads.push_back(Spread(first[i], second[i]));
    if (spreads.back() > 3) ++out.above_3;
  }
  if (spreads.empty()) return out;
  std::sort(spreads.begin(), spreads.end());
  const std::size_t middle = spreads.size() / 2;
  out.median = spreads.size() % 2 ? spreads[middle] : (spreads[middle - 1] + spreads[middle]) / 2;
  out.largest = spreads.back();
  return out;
}

// One candidate's two passes: raw figures and figures at the speed of the
// run's first gauge reading.
struct Passes {
  double raw[2] = {0, 0};
  double corrected[2] = {0, 0};
  int seen = 0;
  bool slow = false;  // a measurement in a slow stretch
};

int Main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  RegisterAllCandidates();
  MainFormEnvironment environment = MainFormEnvironment::Real({});
  if (std::getenv("KESTREL_CANDIDATES_PROGRAM") == nullptr) environment.candidates_program = KESTREL_SHIPPED_PROGRAM;
  environment.write_diagnostic = [](const std::string& line) { std::printf("  %s\n", line.c_str()); };
  NoWindow window;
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
    std::map<std::string, Passes> passes;
    const int64_t base = record.measurements.empty() ? 0 : record.measurements.front().gauges[0];
    // As the summary does: a measurement with a sub-benchmark wholly in a
    // slow stretch is left out of the corrected figures.
    const int64_t fast_level = GaugeFastLevel(record);
    for (const auto& m : record.measurements) {
      Passes& p = passes[m.name];
      if (p.seen < 2 && Gauged(m)) {
        p.raw[p.seen] = m.figure;
        p.corrected[p.seen] = DriftCorrectedFigure(m, base);
        if (WhollyInSlowStretch(m, fast_level)) p.slow = true;
      }
      ++p.seen;
    }
    std::vector<double> raw1, raw2, cor1, cor2;
    int slow = 0;
    for (const auto& [name, p] : passes) {
      if (p.seen < 2) continue;
      raw1.push_back(p.raw[0]);
      raw2.push_back(p.raw[1]);
      best[static_cast<std::size_t>(run)][name] = std::min(p.raw[0], p.raw[1]);
      if (p.slow) {
        ++slow;
        continue;
      }
      cor1.push_back(p.corrected[0]);
      cor2.push_back(p.corrected[1]);
    }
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
    const auto& a = best[0];
    const auto& b = best[static_cast<std::size_t>(run)];
    std::vector<double> raw_a, raw_b, rel_a, rel_b;
    const bool reference = a.count(kReference) && b.count(kReference);
    for (const auto& [name, figure] : a) {
      if (!b.count(name)) continue;
      raw_a.push_back(figure);
      raw_b.push_back(b.at(name));
      if (reference) {
        rel_a.push_back(figure / a.at(kReference));
        rel_b.push_back(b.at(name) / b.at(kReference));
      }
    }
    const Spreads raw = Summarise(raw_a, raw_b);
    std::printf("\nRun 1 against run %d, best scores: median spread %.1f %%, largest %.1f %%; Spearman %.3f\n",
                run + 1, raw.median, raw.largest, Spearman(raw_a, raw_b));
    if (reference) {
      const Spreads rel = Summarise(rel_a, rel_b);
      std::printf("  as ratios to %s: median spread %.1f %%, largest %.1f %%; Spearman %.3f\n", kReference,
                  rel.median, rel.largest, Spearman(rel_a, rel_b));
    } else {
      std::printf("  %s is not in both runs: no ratios\n", kReference);
    }
  }
  return 0;
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) { return kestrel::Main(argc, argv); }
