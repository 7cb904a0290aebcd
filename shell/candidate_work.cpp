#include "shell/candidate_work.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "benchmark/timing.h"
#include "benchmark/workloads.h"
#include "catalogue/catalogue.h"
#include "platform/child_process.h"
#include "platform/fault_guard.h"
#include "shell/length_profile_work.h"
#include "validation/contract_check.h"
#include "validation/failure_text.h"

namespace kestrel {

namespace {

// Fits an int (at most 2147483647), so the loop counts SettingsOf checks against it survive their
// cast.
constexpr int64_t kMaxCount = 1000000000;
// A quarter of the int64_t range: even four values at this limit add up without overflow.
constexpr int64_t kMaxTicks = INT64_MAX / 4;

// The suite; `line_after_fault` writes the line of a child that a fault
// ends at once.
CandidateReport RunSuite(const WorkRequest& request, WorkContext& context, FaultLineWriter line_after_fault) {
  CurrentFunction = context.candidate;
  const bool show_dialog = request.Flag("dialog");
  CandidateReport report;
  // Should a fault end the child at once, the dialog it leaves is the one
  // the suite would have shown, and so is the failure line.
  SetFaultDialog(show_dialog ? ValidationFailureAfterFault : nullptr, kValidationFailureCaption);
  SetFaultLine(line_after_fault);
  // The dialog is only asked for here; the workbench shows it, outside any
  // guard and in list order.
  ValidationHost host;
  host.show_error_dialog = [show_dialog] { return show_dialog; };
  host.message_box = [&report](const std::string& text, const std::string& caption) {
    report.dialog = true;
    report.dialog_text = text;
    report.dialog_caption = caption;
  };
  // The first line is the failure's; the suite stops there.
  host.failure_line = [&report](const std::string& line) {
    if (report.failure_text.empty()) report.failure_text = line;
  };
  static const std::vector<TTestSet> kNoData;
  const std::vector<TTestSet>& data = context.validation_data != nullptr ? *context.validation_data : kNoData;
  bool passed = false;
  try {
    // A fault outside the suite's own guards still fails only this candidate.
    platform::Guarded([&] {
      passed = context.seams.validation_suite ? context.seams.validation_suite(data, host)
                                              : RunValidationSuite(data, host);
    });
  } catch (...) {
    passed = false;
  }
  report.verdict = passed ? kVerdictPassed : kVerdictFailed;
  if (passed) report.failure_text.clear();
  return report;
}

CandidateReport Validate(const WorkRequest& request, WorkContext& context) {
  return RunSuite(request, context, ValidationFailureLineAfterFault);
}

// The contract check instead of the suite: the verdict, and for a failure
// its first failing case as the failure line (and the dialog's text when
// the dialog is asked for).
CandidateReport Contract(const WorkRequest& request, WorkContext& context) {
  const bool show_dialog = request.Flag("dialog");
  CandidateReport report;
  // A fault that ends the child at once leaves the child's end to say why.
  SetFaultDialog(nullptr, kValidationFailureCaption);
  SetFaultLine(ContractFailureLineAfterFault);
  std::optional<ContractFailure> failure;
  // A C library that aborts on a heap the candidate corrupted ends the child
  // with the case named.
  platform::EndOnAbort(true);
  try {
    platform::Guarded([&] { failure = RunContractCheck(context.candidate); });
  } catch (const std::exception& error) {
    report.verdict = kVerdictFailed;
    report.failure_text = std::string("Failed contract check: ") + error.what();
    return report;
  }
  report.verdict = failure ? kVerdictFailed : kVerdictPassed;
  if (failure) {
    report.failure_text = FailureText(failure->line);
    if (show_dialog) {
      report.dialog = true;
      report.dialog_text = report.failure_text;
      report.dialog_caption = kValidationFailureCaption;
    }
  }
  return report;
}

// The contract check's failure line, for a suite after it that a fault in
// the C library ends at once: the child's last line then holds both.
char contract_line[2048];
std::size_t contract_line_length = 0;

std::size_t SuiteLineAfterContract(char* buffer, std::size_t size, const char* fault) {
  FixedText text(buffer, size);
  text.Put(contract_line, contract_line_length);
  if (contract_line_length > 0) text.Put("; ");
  const std::size_t used = text.used();
  return used + ValidationFailureLineAfterFault(buffer + used, size - used, fault);
}

// Both checks: failed when either fails, with each failing check's line.
// The contract check goes first: where the suite's case ends the child
// (the C library aborting on a heap the candidate corrupted), the contract
// check has named the fault with its case already. The dialog is the
// suite's where it asks for one.
CandidateReport CheckAll(const WorkRequest& request, WorkContext& context) {
  platform::EndOnAbort(true);
  const CandidateReport contract = Contract(request, context);
  contract_line_length = std::min(contract.failure_text.size(), sizeof contract_line);
  std::memcpy(contract_line, contract.failure_text.data(), contract_line_length);
  CandidateReport report = RunSuite(request, context, SuiteLineAfterContract);
  if (contract.verdict == kVerdictPassed) return report;
  if (report.verdict == kVerdictPassed) return contract;
  report.failure_text = contract.failure_text + "; " + report.failure_text;
  if (!report.dialog) {
    report.dialog = contract.dialog;
    report.dialog_text = contract.dialog_text;
    report.dialog_caption = contract.dialog_caption;
  }
  return report;
}

// The lead-in readings of a run's first candidate (which set the fast
// level when there is none yet).
void ReadGaugeLeadIn(const WorkSeams& seams, CandidateReport& report, int readings, GaugeSettling& settling) {
  if (readings <= 0) return;
  GaugeReadings gauge = seams.read_gauge ? seams.read_gauge(readings, kGaugeRuns) : TakeGaugeReadings(readings);
  // A failed gauge leaves no readings behind, only its error, and that error makes
  // ReadGaugeBesideRun return at once for the rest of the work.
  if (!gauge.error.empty()) {
    report.gauge_ticks.clear();
    report.gauge_error = std::move(gauge.error);
    return;
  }
  // Zero stands for no level yet. A level that came with the request is kept, so later candidates
  // are held against the same one.
  if (settling.level == 0) settling.level = FastLevel(gauge.ticks);
  report.gauge_ticks.insert(report.gauge_ticks.end(), gauge.ticks.begin(), gauge.ticks.end());
}

// The reading beside one run, settled when settling is on and a run follows.
void ReadGaugeBesideRun(const WorkSeams& seams, CandidateReport& report, GaugeSettling& settling,
                        bool before_a_run) {
  if (!report.gauge_error.empty()) return;  // a gauge that failed once is not read again
  const auto read_one = [&seams] { return seams.read_gauge ? seams.read_gauge(1, 1) : TakeGaugeReadings(1, 1); };
  // After the last run there is nothing to wait for.
  GaugeSettling no_waiting;
  const std::optional<int64_t> ticks =
      ReadBesideRun(read_one, before_a_run ? settling : no_waiting, report.gauge_error);
  // No reading: the earlier ones are dropped too, as in the lead-in, rather than handed on as a
  // series with a gap.
  if (!ticks) {
    report.gauge_ticks.clear();
    return;
  }
  report.gauge_ticks.push_back(*ticks);
}

// Why a sub-benchmark failed, for standard error, from the exception in
// hand: a fault's text, an illegal instruction's set, a slice's bad time.
std::string FailureOfSubBench(int sub_bench) {
  std::string detail;
  try {
    throw;
  } catch (const SliceTimingError& error) {
    detail = error.what();  // the timing's own text: the candidate raised nothing
  } catch (...) {
    detail = ExceptionDetail(std::current_exception());
  }
  return "Failed sub-benchmark " + std::to_string(sub_bench) + ": " + detail;
}

// The fields of a benchmark request, as BenchmarkRequest writes them.
BenchmarkSettings SettingsOf(const WorkRequest& request) {
  BenchmarkSettings settings;
  settings.sub_bench1_loops = static_cast<int>(request.Integer("loops1", 1, kMaxCount));
  settings.sub_bench2_loops = static_cast<int>(request.Integer("loops2", 1, kMaxCount));
  if (request.Has(kSliceLoops1Field)) settings.slice_loops1 = static_cast<int>(request.Integer(kSliceLoops1Field, 1, kMaxCount));
  if (request.Has(kSliceLoops2Field)) settings.slice_loops2 = static_cast<int>(request.Integer(kSliceLoops2Field, 1, kMaxCount));
  settings.counter_frequency = request.Integer("frequency", 1, kMaxTicks);
  settings.gauge_readings = static_cast<int>(request.Integer("gauge-readings", 0, 1000));
  settings.settling.enabled = request.Flag("settle");
  settings.settling.level = request.Integer("settle-level", 0, kMaxTicks);
  settings.settling.per_run = request.Integer("settle-per-run", 0, kMaxTicks);
  settings.settling.wait_left = request.Integer("settle-wait-left", 0, kMaxTicks);
  return settings;
}

CandidateReport Benchmark(const WorkRequest& request, WorkContext& context) {
  CurrentFunction = context.candidate;
  const BenchmarkSettings settings = SettingsOf(request);
  const int loops1 = settings.sub_bench1_loops;
  const int loops2 = settings.sub_bench2_loops;
  const int64_t frequency = settings.counter_frequency;
  const int readings = settings.gauge_readings;
  GaugeSettling settling = settings.settling;
  std::vector<int64_t> own_runs(NoOfRuns, 0);
  std::vector<int64_t>& run_times = context.run_times != nullptr ? *context.run_times : own_runs;
  if (run_times.size() != static_cast<std::size_t>(NoOfRuns)) run_times.assign(NoOfRuns, 0);

  CandidateReport measured;
  PrepareDriftGauge();
  ReadGaugeLeadIn(context.seams, measured, readings, settling);
  const RunHook beside_runs = [&](int run) {
    ReadGaugeBesideRun(context.seams, measured, settling, run < NoOfRuns);
  };
  int sub_bench = 1;
  try {
    platform::NoteChildProgress(1);
    const double s1 = RunSubBench(context.candidate, SubBench1Strings, loops1, SubBench1Scale, frequency, run_times,
                                  context.seams.query_counter, beside_runs, settings.slice_loops1);
    measured.fastest_ticks.push_back(FastestRun(run_times));
    sub_bench = 2;
    platform::NoteChildProgress(2);
    const double s2 = RunSubBench(context.candidate, SubBench2Strings, loops2, SubBench2Scale, frequency, run_times,
                                  context.seams.query_counter, beside_runs, settings.slice_loops2);
    measured.fastest_ticks.push_back(FastestRun(run_times));
    measured.verdict = kVerdictPassed;
    measured.scores = {s1, s2};
  } catch (...) {
    measured.verdict = kVerdictFailed;
    measured.failure_text = FailureOfSubBench(sub_bench);
  }
  measured.run_times = run_times;
  measured.gauge_waited = settling.waited;
  measured.gauge_runs_waited = static_cast<uint32_t>(settling.runs_waited);
  return measured;
}

CandidateReport BenchmarkRun(const WorkRequest& request, WorkContext& context) {
  CurrentFunction = context.candidate;
  const BenchmarkSettings settings = SettingsOf(request);
  const int run = static_cast<int>(request.Integer("run", 0, NoOfRuns - 1));
  const int warm_up = static_cast<int>(request.Integer("warm-up", 0, 1000000));
  GaugeSettling settling = settings.settling;
  CandidateReport report;
  PrepareDriftGauge();
  if (settings.gauge_readings > 0) {
    ReadGaugeLeadIn(context.seams, report, settings.gauge_readings, settling);
  } else {
    // The gauge's first run in a fresh child is as cold as a candidate's:
    // one reading, dropped.
    if (context.seams.read_gauge) {
      context.seams.read_gauge(1, 1);
    } else {
      TakeGaugeReadings(1, 1);
    }
  }
  const std::vector<CountedString>* const workloads[2] = {&SubBench1Strings, &SubBench2Strings};
  const int loops[2] = {settings.sub_bench1_loops, settings.sub_bench2_loops};
  const int slice_loops[2] = {settings.slice_loops1, settings.slice_loops2};
  const bool last = run == NoOfRuns - 1;
  int sub_bench = 1;
  try {
    for (int k = 0; k < 2; ++k) {
      sub_bench = k + 1;
      platform::NoteChildProgress(sub_bench);
      const int warm_up_loops = warm_up > 0 ? std::max(1, loops[k] / warm_up) : 0;
      report.run_times.push_back(RunOneSubBenchRun(
          context.candidate, *workloads[k], loops[k], warm_up_loops, settings.counter_frequency,
          context.seams.query_counter, [&] { ReadGaugeBesideRun(context.seams, report, settling, true); },
          slice_loops[k]));
      if (last) ReadGaugeBesideRun(context.seams, report, settling, false);
    }
    report.verdict = kVerdictPassed;
  } catch (...) {
    report.verdict = kVerdictFailed;
    report.failure_text = FailureOfSubBench(sub_bench);
  }
  report.gauge_waited = settling.waited;
  report.gauge_runs_waited = static_cast<uint32_t>(settling.runs_waited);
  return report;
}

}  // namespace

const std::vector<WorkKind>& WorkKinds() {
  static const std::vector<WorkKind> kinds = {
      {kValidateWork, Validate, false},
      {kContractWork, Contract, false},
      {kCheckAllWork, CheckAll, false},
      {kProfileWork, ProfileWork, false},
      {kBenchmarkWork, Benchmark, true},
      {kBenchmarkRunWork, BenchmarkRun, true},
  };
  return kinds;
}

const WorkKind* FindWorkKind(const std::string& name) {
  for (const WorkKind& kind : WorkKinds()) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

// Passes on whatever the kind's function throws, such as the error for a field it cannot take;
// only the kind itself is checked here.
CandidateReport DoWork(const WorkRequest& request, WorkContext& context) {
  const WorkKind* kind = FindWorkKind(request.kind);
  if (kind == nullptr) throw WorkRequestError("unknown kind of work: " + request.kind);
  return kind->run(request, context);
}

// The field names are the link to the child: Validate and Contract look up "dialog" by the same
// spelling.
WorkRequest ValidationRequest(const std::string& candidate, bool show_dialog, int index) {
  WorkRequest request;
  request.kind = kValidateWork;
  request.Set(kCandidateField, candidate);
  request.Set("dialog", show_dialog);
  request.Set("index", static_cast<int64_t>(index));
  return request;
}

// Differs from a validation request in its kind alone, so a field added there reaches the contract
// check too.
WorkRequest ContractRequest(const std::string& candidate, bool show_dialog, int index) {
  WorkRequest request = ValidationRequest(candidate, show_dialog, index);
  request.kind = kContractWork;
  return request;
}

WorkRequest CheckAllRequest(const std::string& candidate, bool show_dialog, int index) {
  WorkRequest request = ValidationRequest(candidate, show_dialog, index);
  request.kind = kCheckAllWork;
  return request;
}

WorkRequest BenchmarkRequest(const std::string& candidate, const BenchmarkSettings& settings) {
  WorkRequest request;
  request.kind = kBenchmarkWork;
  request.Set(kCandidateField, candidate);
  request.Set("loops1", static_cast<int64_t>(settings.sub_bench1_loops));
  request.Set("loops2", static_cast<int64_t>(settings.sub_bench2_loops));
  request.Set("frequency", settings.counter_frequency);
  request.Set("gauge-readings", static_cast<int64_t>(settings.gauge_readings));
  request.Set("settle", settings.settling.enabled);
  request.Set("settle-level", settings.settling.level);
  request.Set("settle-per-run", settings.settling.per_run);
  request.Set("settle-wait-left", settings.settling.wait_left);
  if (settings.slice_loops1 > 0) request.Set(kSliceLoops1Field, static_cast<int64_t>(settings.slice_loops1));
  if (settings.slice_loops2 > 0) request.Set(kSliceLoops2Field, static_cast<int64_t>(settings.slice_loops2));
  return request;
}

// A benchmark request with two more fields, which BenchmarkRun reads on top of those SettingsOf
// takes. A run outside 0 to NoOfRuns - 1 is not caught here but when the work reads the field.
WorkRequest SpreadRunRequest(const std::string& candidate, const BenchmarkSettings& settings, int run, int warm_up) {
  WorkRequest request = BenchmarkRequest(candidate, settings);
  request.kind = kBenchmarkRunWork;
  request.Set("run", static_cast<int64_t>(run));
  request.Set("warm-up", static_cast<int64_t>(warm_up));
  return request;
}

}  // namespace kestrel
