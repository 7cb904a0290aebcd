// Benchmark, Benchmark All, Bench Test and Optimize Bench Stability, built on
// the timing core, the report sort and the spread analyses; Clean and Align
// Check.
#include <optional>
#include <stdexcept>

#include "benchmark/spread.h"
#include "benchmark/timing.h"
#include "benchmark/workloads.h"
#include "catalogue/catalogue.h"
#include "platform/child_process.h"
#include "shell/candidate_child.h"
#include "shell/main_form.h"
#include "validation/failure_text.h"

namespace kestrel {

namespace {

constexpr const char* kRunning = "Running";
constexpr int NoOfBenchmarkPasses = 2;
constexpr int NoOfBenchTestRuns = 3;

// The spread edit shows no flag, in its own colour, when no spread is shown.
EditColour EditColourOf(SpreadColour colour) {
  switch (colour) {
    case SpreadColour::Green: return EditColour::Green;
    case SpreadColour::Yellow: return EditColour::Yellow;
    case SpreadColour::Red: return EditColour::Red;
    case SpreadColour::None: break;
  }
  return EditColour::Normal;
}

}  // namespace

double TMainForm::RunSubBench(const std::vector<CountedString>& workload, int loops,
                              double scale, const RunHook& beside_runs) {
  return kestrel::RunSubBench(CurrentFunction, workload, loops, scale, CounterFrequency, RunTimes,
                              environment_.query_counter, beside_runs);
}

double TMainForm::SubBench1(const RunHook& beside_runs) {
  platform::NoteChildProgress(1);
  const int loops = environment_.sub_bench1_loops > 0 ? environment_.sub_bench1_loops
                                                      : SubBench1NoOfLoops;
  return RunSubBench(SubBench1Strings, loops, SubBench1Scale, beside_runs);
}

double TMainForm::SubBench2(const RunHook& beside_runs) {
  platform::NoteChildProgress(2);
  const int loops = environment_.sub_bench2_loops > 0 ? environment_.sub_bench2_loops
                                                      : SubBench2NoOfLoops;
  return RunSubBench(SubBench2Strings, loops, SubBench2Scale, beside_runs);
}

void TMainForm::BenchmarkCurrentFunction() {
  std::string name;
  try {
    name = FunctionSelectionRadioGroup.SelectedText();
    const char digit = AlignmentDigit(CurrentFunction);
    window_.Repaint();
    const int gauge_readings = GaugeReadingsForNextCandidate();
    GaugeSettling settling = SettlingForNextCandidate();
    // Measured in a child of its own at the highest priority allowed, the
    // only one running; it sends back its scores, its run times and the
    // drift gauge's readings taken beside every run.
    const CandidateReport report = RunCandidate(
        CandidateRunnerFor(RunKind::Benchmark),
        [&] {
          CandidateReport measured;
          ReadGaugeLeadIn(measured, gauge_readings, settling);
          const RunHook beside_runs = [&](int run) { ReadGaugeBesideRun(measured, settling, run < NoOfRuns); };
          int sub_bench = 1;
          try {
            const double s1 = SubBench1(beside_runs);
            measured.fastest_ticks.push_back(FastestRun(RunTimes));
            sub_bench = 2;
            const double s2 = SubBench2(beside_runs);
            measured.fastest_ticks.push_back(FastestRun(RunTimes));
            measured.verdict = kVerdictPassed;
            measured.scores = {s1, s2};
          } catch (...) {
            measured.verdict = kVerdictFailed;
            measured.failure_text = "Failed sub-benchmark " + std::to_string(sub_bench) + ": " +
                                    ExceptionDetail(std::current_exception());
          }
          measured.run_times = RunTimes;
          measured.gauge_waited = settling.waited;
          measured.gauge_runs_waited = settling.runs_waited;
          return measured;
        },
        name);
    if (report.run_times.size() == RunTimes.size()) RunTimes = report.run_times;
    const bool measured = report.verdict == kVerdictPassed && report.scores.size() == 2;
    const std::string line =
        measured ? BenchmarkLine(name, digit, report.scores[0], report.scores[1]) : BenchmarkFailureLine(name);
    // Why, on standard error: a fault's text, an illegal instruction's set.
    if (!measured && !report.failure_text.empty()) WriteDiagnostic(name + ": " + report.failure_text);
    ReportRichEdit.Add(line);
    NoteMeasurement(report, line);
    // As in this process: no repaint follows a failure line.
    if (measured) window_.Repaint();
  } catch (const platform::StopRequested&) {
    throw;
  } catch (const CandidateStartFailure&) {
    throw;  // the command fails: no child can be started
  } catch (...) {
    // Whatever was measured is dropped; the failure stays in this line.
    NoteCandidateFailure(name);
    ReportRichEdit.Add(BenchmarkFailureLine(name));
  }
}

void TMainForm::UpdateSpread() {
  const std::optional<LargestSpread> largest = LargestSpreadOfOneName(ReportRichEdit, DecimalSeparator());
  if (!largest) return;
  window_.SetEditText(Edit::SpreadBench1, largest->figure1);
  window_.SetEditText(Edit::SpreadBench2, largest->figure2);
  window_.SetEditText(Edit::FunctionName, largest->name1);
  window_.SetEditText(Edit::MaxSpreadBenchPercentage, largest->spread);
  window_.SetEditColour(Edit::MaxSpreadBenchPercentage, EditColourOf(largest->colour));
  if (!largest->spread.empty()) window_.Repaint();
}

void TMainForm::UpdateAlignSpread() {
  const std::optional<LargestSpread> largest = LargestSpreadOfCopies(ReportRichEdit, DecimalSeparator());
  if (!largest) return;
  window_.SetEditText(Edit::AlignSpreadBench1, largest->figure1);
  window_.SetEditText(Edit::AlignSpreadBench2, largest->figure2);
  window_.SetEditText(Edit::AlignMaxSpreadBenchPercentage, largest->spread);
  window_.SetEditText(Edit::AlignFunctionName1, largest->name1);
  window_.SetEditText(Edit::AlignFunctionName2, largest->name2);
  if (!largest->spread.empty()) window_.Repaint();
}

void TMainForm::RemoveDuplicateLines() { kestrel::RemoveDuplicateLines(ReportRichEdit); }

void TMainForm::BenchmarkButtonClick() {
  window_.SetButtonCaption(Button::Benchmark, kRunning);
  CheckMachineOncePerRun();
  if (ReportHasVerdictLines()) ReportRichEdit.Clear();
  BenchmarkCurrentFunction();
  if (ReportRichEdit.Count() > 1) SortReportLines();
  UpdateSpread();
  UpdateAlignSpread();
  window_.SetButtonCaption(Button::Benchmark, "Benchmark");
}

void TMainForm::BenchmarkAllButtonClick(bool has_sender) {
  window_.SetButtonCaption(Button::BenchmarkAll, kRunning);
  if (has_sender && !SetPriority(platform::ThreadPriority::Highest)) {
    throw std::runtime_error("SetThreadPriority to THREAD_PRIORITY_HIGHEST failed");
  }
  const int count = FunctionSelectionRadioGroup.Count();
  if (has_sender) {
    StartBenchmarkRun();
    StartProgress("Benchmark All", "measurements", NoOfBenchmarkPasses * count);
  }
  if (ReportHasVerdictLines()) ReportRichEdit.Clear();
  window_.Repaint();
  for (int pass = 1; pass <= NoOfBenchmarkPasses; ++pass) {
    for (const int k : NextPassOrder(count)) {
      FunctionSelectionRadioGroup.SetItemIndex(k);
      BenchmarkCurrentFunction();
      UpdateSpread();
      UpdateAlignSpread();
      if (ReportRichEdit.Count() > 1) SortReportLines();
      window_.ScrollReportToTop();
      StepProgress();
    }
  }
  CollectPassFigures();
  RemoveDuplicateLines();
  UpdateSpread();
  window_.SetButtonCaption(Button::BenchmarkAll, "Benchmark All");
  window_.Repaint();
  if (has_sender) {
    EndProgress();
    ReportStability();
    AppendResultsBlock(BenchmarkFileName, RunKind::Benchmark);
  }
}

void TMainForm::BenchTestButtonClick() {
  window_.SetButtonCaption(Button::BenchTest, kRunning);
  if (!SetPriority(platform::ThreadPriority::Highest)) {
    throw std::runtime_error("SetThreadPriority to THREAD_PRIORITY_HIGHEST failed");
  }
  StartBenchmarkRun();
  StartProgress("Bench Test", "measurements",
                NoOfBenchTestRuns * NoOfBenchmarkPasses * FunctionSelectionRadioGroup.Count());
  window_.Repaint();
  for (int run = 0; run < NoOfBenchTestRuns; ++run) BenchmarkAllButtonClick(false);
  window_.SetButtonCaption(Button::BenchTest, "Bench Test");
  EndProgress();
  ReportStability();
}

void TMainForm::OptimizeBenchStabilityButtonClick() {}

void TMainForm::CleanButtonClick() {
  RemoveDuplicateLines();
  UpdateSpread();
}

void TMainForm::AlignCheckButtonClick() {
  window_.SetEditText(Edit::AlignCheck, "");
  window_.SetEditColour(Edit::AlignCheck, EditColour::Green);
  window_.Repaint();
  for (int k = 0; k < FunctionSelectionRadioGroup.Count(); ++k) {
    FunctionSelectionRadioGroup.SetItemIndex(k);
    ReportRichEdit.Add(FunctionSelectionRadioGroup.Item(k) + '\t' + AlignmentDigit(CurrentFunction));
  }
  if (const auto key = FindSharedAlignment(ReportRichEdit)) {
    window_.SetEditText(Edit::AlignCheck, *key);
    window_.SetEditColour(Edit::AlignCheck, EditColour::Red);
  }
}

}  // namespace kestrel
