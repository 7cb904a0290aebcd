// What the benchmark commands say about how far their figures can be
// trusted: the machine checks before they measure, the stability of the
// measurements after, read against the drift gauge taken with each. Findings
// go to standard error line by line and to the status bar as one short text;
// nothing is read or printed while candidates are timed. Also the order of
// Benchmark All's passes and the progress of the long commands.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "benchmark/drift_gauge.h"
#include "benchmark/pass_order.h"
#include "benchmark/stability.h"
#include "platform/child_process.h"
#include "platform/system_files.h"
#include "shell/candidate_child.h"
#include "shell/main_form.h"
#include "shell/progress.h"
#include "shell/shown_text.h"
#include "sysinfo/machine_checks.h"

namespace kestrel {

void TMainForm::WriteDiagnostic(const std::string& text) {
  // A progress line rewritten in place on the terminal would run into it.
  window_.EndProgress();
  // Whatever part of it came from a candidate's child reaches the terminal
  // with no control byte as itself.
  const std::string line = EscapeControlBytes(text);
  if (environment_.write_diagnostic) {
    environment_.write_diagnostic(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void TMainForm::NoteCandidateFailure(const std::string& name) {
  // Called from a handler: the exception in hand says how the candidate's
  // child ended (a signal, an exit, a limit, a report cut short).
  try {
    throw;
  } catch (const std::exception& error) {
    WriteDiagnostic(name + ": " + error.what());
  } catch (...) {
    WriteDiagnostic(name + ": Failed");
  }
}

void TMainForm::RunForCandidate(const std::string& name, const std::function<void()>& work,
                                const std::function<void()>& failed) {
  try {
    work();
  } catch (const platform::StopRequested&) {
    throw;
  } catch (const CandidateStartFailure&) {
    // No child can be started at all: the command fails, with no line for
    // the candidates that never ran and no results block.
    throw;
  } catch (...) {
    NoteCandidateFailure(name);
    failed();
  }
}

void TMainForm::CheckMachine() {
  // The checks look at the processor this thread runs on; the benchmark
  // children are pinned to it, so what was checked is where they measure.
  checked_processor_ = platform::CurrentProcessor();
  std::vector<MachineCheck> checks;
  try {
    checks = environment_.machine_checks ? environment_.machine_checks()
                                          : RunMachineChecks([] { return SampleDriftGauge(); });
  } catch (...) {
    return;  // a check never stops a command
  }
  std::string labels;
  for (const MachineCheck& check : checks) {
    if (!check.warns()) continue;
    WriteDiagnostic(FindingLine(check));
    labels += (labels.empty() ? "" : ", ") + check.label;
  }
  if (!labels.empty()) {
    window_.SetStatusText("Benchmark may be unreliable: " + labels + " (details on standard error)");
  }
}

void TMainForm::CheckMachineOncePerRun() {
  if (machine_checked_) return;
  machine_checked_ = true;
  CheckMachine();
}

void TMainForm::StartBenchmarkRun() {
  stability_ = StabilityRecord();
  last_stability_.reset();
  // A seed alone asks for a random order of the passes, as it always has.
  run_schedule_ = environment_.schedule == BenchmarkSchedule::Runs ? ScheduleName(BenchmarkSchedule::Runs)
                  : environment_.interleave_seed                   ? kScheduleInterleave
                                                                   : kScheduleList;
  // Each run its own order: the seed moves on by one per run, so the
  // summary's seed repeats exactly that run.
  if (environment_.interleave_seed) {
    stability_.interleave_seed = *environment_.interleave_seed + static_cast<uint32_t>(runs_started_);
  }
  stability_.schedule = environment_.schedule;
  stability_.timing = environment_.timing;
  run_measurements_.clear();
  ++runs_started_;
  gauge_lead_in_ = true;
  stability_.settling = environment_.settle;
  passes_ordered_ = 0;
  CheckMachine();
}

std::vector<int> TMainForm::NextPassOrder(int count) {
  const int pass = passes_ordered_++;
  if (stability_.interleave_seed) return InterleavedOrder(count, *stability_.interleave_seed, pass);
  std::vector<int> order;
  for (int k = 0; k < count; ++k) order.push_back(k);
  return order;
}

int TMainForm::GaugeReadingsForNextCandidate() {
  // The first candidate of a run gets readings of its own first, so that
  // the run's first value is not that of a cold process.
  const int readings = gauge_lead_in_ ? kGaugeLeadInReadings : 0;
  gauge_lead_in_ = false;
  PrepareDriftGauge();  // before the fork: the child allocates nothing for it
  return readings;
}

GaugeSettling TMainForm::SettlingForNextCandidate() const {
  GaugeSettling settling;
  settling.enabled = environment_.settle;
  settling.level = FastLevel(stability_.gauge_trace);
  settling.per_run = static_cast<int64_t>(kSettleWaitPerRunSeconds * static_cast<double>(CounterFrequency));
  settling.wait_left = static_cast<int64_t>(kSettleWaitPerCandidateSeconds * static_cast<double>(CounterFrequency));
  return settling;
}

std::vector<double> TMainForm::UnroundedScores(const CandidateReport& report) const {
  // The scores before rounding, when the child sent its fastest runs.
  std::vector<double> unrounded;
  if (report.fastest_ticks.size() == 2 && CounterFrequency > 0) {
    const double scales[2] = {SubBench1Scale, SubBench2Scale};
    for (int k = 0; k < 2; ++k) {
      unrounded.push_back(UnroundedScore(report.fastest_ticks[static_cast<std::size_t>(k)], CounterFrequency, scales[k]));
    }
  }
  return unrounded;
}

void TMainForm::NoteMeasurement(const CandidateReport& report, const std::string& line) {
  if (!report.gauge_error.empty() && stability_.gauge_error.empty()) {
    stability_.gauge_error = report.gauge_error;
    WriteDiagnostic("Drift gauge: " + report.gauge_error +
                    "; the benchmark goes on as usual, without the machine's drift.");
  }
  RecordMeasurement(line, report.gauge_ticks, DecimalSeparator(), stability_, UnroundedScores(report));
  stability_.runs_waited += report.gauge_runs_waited;
  if (CounterFrequency > 0) {
    stability_.seconds_waited += static_cast<double>(report.gauge_waited) / static_cast<double>(CounterFrequency);
  }
}

double TMainForm::Now() const {
  if (environment_.now_seconds) return environment_.now_seconds();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TMainForm::StartProgress(const std::string& command, const std::string& unit, int total, int rounds) {
  progress_ = Progress{command, unit, total, 0, Now(), rounds};
  window_.ShowProgress(ProgressText(command, 0, total, unit, 0, rounds));
}

void TMainForm::StepProgress() {
  if (!progress_) return;
  ++progress_->done;
  window_.ShowProgress(ProgressText(progress_->command, progress_->done, progress_->total, progress_->unit,
                                    Now() - progress_->started, progress_->rounds));
}

void TMainForm::EndProgress() {
  progress_.reset();
  window_.EndProgress();
}

void TMainForm::CollectPassFigures() { CollectFigures(ReportRichEdit.Lines(), DecimalSeparator(), stability_); }

void TMainForm::ReportStability() {
  const std::optional<StabilitySummary> summary = SummariseStability(stability_);
  const std::vector<std::string> lines = StabilityReportLines(summary, DecimalSeparator());
  for (const std::string& line : lines) WriteDiagnostic(line);
  window_.SetStatusText(StabilityStatusText(summary, DecimalSeparator()));
  stability_ = StabilityRecord();
  // Kept for the run record of the results block that follows.
  RunStability& kept = last_stability_.emplace();
  kept.lines = lines;
  if (!summary) return;
  const auto copy = [](const PassSpreads& from, double& median, double& largest, std::string& name, int& above_1,
                       int& above_3) {
    median = from.median_spread;
    largest = from.largest_spread;
    name = from.largest_name;
    above_1 = from.above_1;
    above_3 = from.above_3;
  };
  kept.candidates = summary->candidates;
  copy(*summary, kept.median_spread, kept.largest_spread, kept.largest_name, kept.above_1, kept.above_3);
  kept.largest_copy_spread = summary->largest_copy_spread;
  kept.copy_name1 = summary->copy_name1;
  kept.copy_name2 = summary->copy_name2;
  if (const std::optional<DriftSummary>& drift = summary->drift) {
    kept.drift = true;
    copy(*drift, kept.corrected_median, kept.corrected_largest, kept.corrected_largest_name, kept.corrected_above_1,
         kept.corrected_above_3);
    kept.speed_change = drift->speed_change;
  }
}

}  // namespace kestrel
