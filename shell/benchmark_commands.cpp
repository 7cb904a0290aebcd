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
#include "shell/candidate_work.h"
#include "shell/main_form.h"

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

void TMainForm::BenchmarkCurrentFunction() {
  std::string name;
  try {
    name = FunctionSelectionRadioGroup.SelectedText();
    const char digit = CurrentDigit();
    window_.Repaint();
    const TFunctionEntry* entry = EntryAt(FunctionSelectionRadioGroup.ItemIndex());
    if (entry == nullptr) throw std::runtime_error("No function selected");
    BenchmarkSettings settings;
    settings.gauge_readings = GaugeReadingsForNextCandidate();
    settings.settling = SettlingForNextCandidate();
    settings.sub_bench1_loops =
        environment_.sub_bench1_loops > 0 ? environment_.sub_bench1_loops : SubBench1NoOfLoops;
    settings.sub_bench2_loops =
        environment_.sub_bench2_loops > 0 ? environment_.sub_bench2_loops : SubBench2NoOfLoops;
    settings.counter_frequency = CounterFrequency;
    // Measured in a child of its own at the highest priority allowed, the
    // only one running; it sends back its scores, its run times and the
    // drift gauge's readings taken beside every run.
    const CandidateReport report = RunCandidate(CandidateRunnerFor(RunKind::Benchmark),
                                                BenchmarkRequest(ProgramNameOf(*entry), settings), name);
    if (report.run_times.size() == RunTimes.size()) RunTimes = report.run_times;
    const bool measured = report.verdict == kVerdictPassed && report.scores.size() == 2;
    const std::string line =
        measured ? BenchmarkLine(name, digit, report.scores[0], report.scores[1]) : BenchmarkFailureLine(name);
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
    ReportRichEdit.Add(FunctionSelectionRadioGroup.Item(k) + '\t' + CurrentDigit());
  }
  if (const auto key = FindSharedAlignment(ReportRichEdit)) {
    window_.SetEditText(Edit::AlignCheck, *key);
    window_.SetEditColour(Edit::AlignCheck, EditColour::Red);
  }
}

}  // namespace kestrel
