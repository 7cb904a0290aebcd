/*
 * Gathers one candidate's benchmark, measured a run at a time in separate children, into a single
 * report: Add stores each round's times and gauge readings, and Report reduces them to scores once
 * the rounds end.
 */
#include "shell/benchmark_work.h"

#include <algorithm>
#include <utility>

#include "benchmark/drift_gauge.h"
#include "benchmark/timing.h"

namespace kestrel {

void SpreadRuns::Add(const CandidateReport& round, int run, int lead_in_readings) {
  // Rounds must come in order from 0: run 3 is taken only when three times are held, so a skipped
  // or repeated run throws.
  if (round.run_times.size() != 2 || static_cast<int>(runs_[0].size()) != run) {
    throw CandidateFailure(kMalformedReport);
  }
  for (int k = 0; k < 2; ++k) runs_[k].push_back(round.run_times[static_cast<std::size_t>(k)]);
  waited_ += round.gauge_waited;
  runs_waited_ += round.gauge_runs_waited;
  // After the first gauge error later readings are dropped, while run times still count.
  if (!gauge_error_.empty()) return;
  if (!round.gauge_error.empty()) {
    gauge_error_ = round.gauge_error;
    return;
  }
  const std::size_t beside = run == NoOfRuns - 1 ? 2 : 1;  // before the run, and after the last
  const auto lead = static_cast<std::size_t>(std::max(lead_in_readings, 0));
  // Lead-in readings come first, then each sub-benchmark's share: with a lead-in of 5, a middle
  // run needs 5 + 2 * 1 = 7 readings, the last run 9.
  if (round.gauge_ticks.size() != lead + 2 * beside) throw CandidateFailure(kMalformedReport);
  auto at = round.gauge_ticks.begin();
  lead_in_.insert(lead_in_.end(), at, at + static_cast<std::ptrdiff_t>(lead));
  at += static_cast<std::ptrdiff_t>(lead);
  for (auto& gauges : gauges_) {
    gauges.insert(gauges.end(), at, at + static_cast<std::ptrdiff_t>(beside));
    at += static_cast<std::ptrdiff_t>(beside);
  }
}

CandidateReport SpreadRuns::Report(int64_t frequency) const {
  CandidateReport report;
  report.verdict = kVerdictFailed;
  if (!failed_ && runs_[0].size() == static_cast<std::size_t>(NoOfRuns)) {
    const double scales[2] = {SubBench1Scale, SubBench2Scale};
    for (int k = 0; k < 2; ++k) {
      report.fastest_ticks.push_back(FastestRun(runs_[k]));
      report.scores.push_back(ScoreFromTicks(report.fastest_ticks.back(), frequency, scales[k]));
    }
    report.verdict = kVerdictPassed;
    report.run_times = runs_[1];
  }
  // A failed candidate's readings still go into the gauge's trace (the
  // lead-in among them), as a failed measurement's do.
  if (gauge_error_.empty()) {
    report.gauge_ticks = lead_in_;
    // Regrouped by sub-benchmark, not by round: NoOfRuns + 1 readings each when every run was
    // added.
    for (const auto& gauges : gauges_) report.gauge_ticks.insert(report.gauge_ticks.end(), gauges.begin(), gauges.end());
  } else {
    report.gauge_error = gauge_error_;
  }
  report.gauge_waited = waited_;
  report.gauge_runs_waited = runs_waited_;
  return report;
}

}  // namespace kestrel
