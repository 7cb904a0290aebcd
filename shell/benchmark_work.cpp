#include "shell/benchmark_work.h"

#include <algorithm>
#include <utility>

#include "benchmark/workloads.h"
#include "platform/child_process.h"

namespace kestrel {

namespace {

GaugeReadings Read(const GaugeReader& read_gauge, int readings, int runs) {
  return read_gauge ? read_gauge(readings, runs) : TakeGaugeReadings(readings, runs);
}

}  // namespace

void ReadGaugeLeadIn(const GaugeReader& read_gauge, CandidateReport& report, int readings, GaugeSettling& settling) {
  if (readings <= 0) return;
  GaugeReadings gauge = Read(read_gauge, readings, kGaugeRuns);
  if (!gauge.error.empty()) {
    report.gauge_ticks.clear();
    report.gauge_error = std::move(gauge.error);
    return;
  }
  if (settling.level == 0) settling.level = FastLevel(gauge.ticks);
  report.gauge_ticks.insert(report.gauge_ticks.end(), gauge.ticks.begin(), gauge.ticks.end());
}

void ReadGaugeBesideRun(const GaugeReader& read_gauge, CandidateReport& report, GaugeSettling& settling,
                        bool before_a_run) {
  if (!report.gauge_error.empty()) return;  // a gauge that failed once is not read again
  const auto read_one = [&read_gauge] { return Read(read_gauge, 1, 1); };
  // After the last run there is nothing to wait for.
  GaugeSettling no_waiting;
  const std::optional<int64_t> ticks =
      ReadBesideRun(read_one, before_a_run ? settling : no_waiting, report.gauge_error);
  if (!ticks) {
    report.gauge_ticks.clear();
    return;
  }
  report.gauge_ticks.push_back(*ticks);
}

CandidateReport MeasureRound(const RoundRequest& request) {
  CandidateReport report;
  GaugeSettling settling = request.settling;
  if (request.lead_in_readings > 0) {
    ReadGaugeLeadIn(request.read_gauge, report, request.lead_in_readings, settling);
  } else {
    // The gauge's first run in a fresh child is as cold as a candidate's:
    // one reading, dropped.
    Read(request.read_gauge, 1, 1);
  }
  const std::vector<CountedString>* const workloads[2] = {&SubBench1Strings, &SubBench2Strings};
  const bool last = request.run == NoOfRuns - 1;
  try {
    for (int k = 0; k < 2; ++k) {
      platform::NoteChildProgress(k + 1);
      const int loops = request.loops[k];
      const int warm_up = request.warm_up_divisor > 0 ? std::max(1, loops / request.warm_up_divisor) : 0;
      report.run_times.push_back(RunOneSubBenchRun(request.func, *workloads[k], loops, warm_up, request.frequency,
                                                   request.read_counter, [&] {
                                                     ReadGaugeBesideRun(request.read_gauge, report, settling, true);
                                                   }));
      if (last) ReadGaugeBesideRun(request.read_gauge, report, settling, false);
    }
    report.verdict = kVerdictPassed;
  } catch (...) {
    report.verdict = kVerdictFailed;
  }
  report.gauge_waited = settling.waited;
  report.gauge_runs_waited = static_cast<uint32_t>(settling.runs_waited);
  return report;
}

void SpreadRuns::Add(const CandidateReport& round, int run, int lead_in_readings) {
  if (round.run_times.size() != 2 || static_cast<int>(runs_[0].size()) != run) {
    throw CandidateFailure(kMalformedReport);
  }
  for (int k = 0; k < 2; ++k) runs_[k].push_back(round.run_times[static_cast<std::size_t>(k)]);
  waited_ += round.gauge_waited;
  runs_waited_ += round.gauge_runs_waited;
  if (!gauge_error_.empty()) return;
  if (!round.gauge_error.empty()) {
    gauge_error_ = round.gauge_error;
    return;
  }
  const std::size_t beside = run == NoOfRuns - 1 ? 2 : 1;  // before the run, and after the last
  const auto lead = static_cast<std::size_t>(std::max(lead_in_readings, 0));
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
    for (const auto& gauges : gauges_) report.gauge_ticks.insert(report.gauge_ticks.end(), gauges.begin(), gauges.end());
  } else {
    report.gauge_error = gauge_error_;
  }
  report.gauge_waited = waited_;
  report.gauge_runs_waited = runs_waited_;
  return report;
}

}  // namespace kestrel
