// What the bench programs that run whole Benchmark Alls share: a window
// that shows nothing, rank agreement (Spearman), the spreads between two
// lists of figures, each candidate's two passes raw and drift-corrected from
// the run's stability record, and the agreement of two whole runs, raw and
// as ratios to the reference candidate.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "benchmark/spread.h"
#include "benchmark/stability.h"
#include "shell/window_ops.h"

namespace kestrel::bench {

inline constexpr const char* kReference = "Trim_RTL_Pas_1_a";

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

inline std::vector<double> Ranks(const std::vector<double>& values) {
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

inline double Spearman(const std::vector<double>& a, const std::vector<double>& b) {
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

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Spreads {
  double median = 0, largest = 0;
  int above_3 = 0;
  // The (at most three) candidates with the largest spreads above 1 %,
  // "NAME 4.52 %, ...", when the lists came with names: where an outlier
  // is, to look at it again.
  std::string largest_names;
};

inline Spreads Summarise(const std::vector<double>& first, const std::vector<double>& second,
                         const std::vector<std::string>& names = {}) {
  std::vector<double> spreads;
  Spreads out;
  for (std::size_t i = 0; i < first.size(); ++i) {
    spreads.push_back(Spread(first[i], second[i]));
    if (spreads.back() > 3) ++out.above_3;
  }
  if (spreads.empty()) return out;
  out.median = Median(spreads);
  out.largest = *std::max_element(spreads.begin(), spreads.end());
  if (names.size() == spreads.size()) {
    std::vector<std::size_t> order(spreads.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return spreads[a] > spreads[b]; });
    for (std::size_t k = 0; k < order.size() && k < 3 && spreads[order[k]] > 1; ++k) {
      char figure[32];
      std::snprintf(figure, sizeof figure, " %.2f %%", spreads[order[k]]);
      out.largest_names += (out.largest_names.empty() ? "" : ", ") + names[order[k]] + figure;
    }
  }
  return out;
}

// The two passes of every candidate measured twice, raw and at the speed of
// the run's first gauge reading (a measurement with a sub-benchmark wholly
// in a slow stretch is left out of the corrected lists, as the summary
// does), and each candidate's best figure of the run.
struct PassFigures {
  std::vector<double> raw[2], corrected[2];
  std::vector<std::string> raw_names, corrected_names;  // beside raw and corrected
  std::map<std::string, double> best;
  int slow = 0;  // candidates left out of the corrected lists
};

// With `unrounded`, a figure is the sum of the two scores before rounding
// where the measurement has them, finer than the score unit.
inline PassFigures FiguresOfPasses(const StabilityRecord& record, bool unrounded = false) {
  struct Passes {
    double raw[2] = {0, 0};
    double corrected[2] = {0, 0};
    int seen = 0;
    bool slow = false;
  };
  std::map<std::string, Passes> passes;
  const int64_t base = record.measurements.empty() ? 0 : record.measurements.front().gauges[0];
  const int64_t fast_level = GaugeFastLevel(record);
  for (const auto& m : record.measurements) {
    Passes& p = passes[m.name];
    if (p.seen < 2 && Gauged(m)) {
      const bool fine = unrounded && m.unrounded[0] > 0 && m.unrounded[1] > 0;
      p.raw[p.seen] = fine ? m.unrounded[0] + m.unrounded[1] : m.figure;
      p.corrected[p.seen] = DriftCorrectedFigure(m, base);
      if (WhollyInSlowStretch(m, fast_level)) p.slow = true;
    }
    ++p.seen;
  }
  PassFigures figures;
  for (const auto& [name, p] : passes) {
    if (p.seen < 2) continue;
    for (int k = 0; k < 2; ++k) figures.raw[k].push_back(p.raw[k]);
    figures.raw_names.push_back(name);
    figures.best[name] = std::min(p.raw[0], p.raw[1]);
    if (p.slow) {
      ++figures.slow;
      continue;
    }
    for (int k = 0; k < 2; ++k) figures.corrected[k].push_back(p.corrected[k]);
    figures.corrected_names.push_back(name);
  }
  return figures;
}

// The spreads between the copies (a to d) of each candidate in one run's
// best figures: per candidate, its fastest copy against its slowest.
inline Spreads SpreadsOfCopies(const std::map<std::string, double>& best) {
  struct Range {
    double fastest = 0, slowest = 0;
    int copies = 0;
  };
  std::map<std::string, Range> ranges;  // by base name
  for (const auto& [name, figure] : best) {
    if (name.size() < 2 || name.back() < 'a' || name.back() > 'd') continue;
    Range& range = ranges[BaseName(name)];
    range.fastest = range.copies == 0 ? figure : std::min(range.fastest, figure);
    range.slowest = range.copies == 0 ? figure : std::max(range.slowest, figure);
    ++range.copies;
  }
  std::vector<double> fastest, slowest;
  std::vector<std::string> names;
  for (const auto& [base, range] : ranges) {
    if (range.copies < 2) continue;
    fastest.push_back(range.fastest);
    slowest.push_back(range.slowest);
    names.push_back(base);
  }
  return Summarise(fastest, slowest, names);
}

// Two whole runs' best figures of the candidates in both: raw, and as
// ratios to the reference measured in the same run (when both have it).
struct RunAgreement {
  Spreads raw, relative;
  double raw_spearman = 0, relative_spearman = 0;
  bool reference = false;
};

inline RunAgreement AgreementOfRuns(const std::map<std::string, double>& a, const std::map<std::string, double>& b) {
  RunAgreement out;
  std::vector<double> raw_a, raw_b, rel_a, rel_b;
  std::vector<std::string> names;
  out.reference = a.count(kReference) && b.count(kReference);
  for (const auto& [name, figure] : a) {
    if (!b.count(name)) continue;
    names.push_back(name);
    raw_a.push_back(figure);
    raw_b.push_back(b.at(name));
    if (out.reference) {
      rel_a.push_back(figure / a.at(kReference));
      rel_b.push_back(b.at(name) / b.at(kReference));
    }
  }
  out.raw = Summarise(raw_a, raw_b, names);
  out.raw_spearman = Spearman(raw_a, raw_b);
  out.relative = Summarise(rel_a, rel_b, out.reference ? names : std::vector<std::string>{});
  out.relative_spearman = Spearman(rel_a, rel_b);
  return out;
}

}  // namespace kestrel::bench
