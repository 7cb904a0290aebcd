// Benchmark, Benchmark All, Bench Test and Optimize Bench Stability, built on
// the timing core, the report sort and the spread analyses; Clean and Align
// Check.
#include <algorithm>
#include <optional>
#include <stdexcept>

#include "benchmark/spread.h"
#include "benchmark/timing.h"
#include "benchmark/workloads.h"
#include "catalogue/catalogue.h"
#include "platform/child_process.h"
#include "shell/benchmark_work.h"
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

// A slice's loops for a run of `loops`: the share of a slice in a run at
// the default loop count, at least one loop.
int SliceLoopsFor(int loops, int default_slice_loops, int default_loops) {
  const int64_t share = static_cast<int64_t>(loops) * default_slice_loops / default_loops;
  return static_cast<int>(std::max<int64_t>(share, 1));
}

}  // namespace

BenchmarkSettings TMainForm::NextBenchmarkSettings() {
  BenchmarkSettings settings;
  settings.gauge_readings = GaugeReadingsForNextCandidate();
  settings.settling = SettlingForNextCandidate();
  settings.sub_bench1_loops = environment_.sub_bench1_loops > 0 ? environment_.sub_bench1_loops : SubBench1NoOfLoops;
  settings.sub_bench2_loops = environment_.sub_bench2_loops > 0 ? environment_.sub_bench2_loops : SubBench2NoOfLoops;
  settings.counter_frequency = CounterFrequency;
  if (environment_.timing == BenchmarkTiming::Slices) {
    // The same number of slices a run at any loop count.
    settings.slice_loops1 = SliceLoopsFor(settings.sub_bench1_loops, SubBench1SliceLoops, SubBench1NoOfLoops);
    settings.slice_loops2 = SliceLoopsFor(settings.sub_bench2_loops, SubBench2SliceLoops, SubBench2NoOfLoops);
  }
  return settings;
}

void TMainForm::AddBenchmarkLine(const std::string& name, char digit, const CandidateReport& report) {
  if (report.run_times.size() == RunTimes.size()) RunTimes = report.run_times;
  const bool measured = report.verdict == kVerdictPassed && report.scores.size() == 2;
  const std::string line =
      measured ? BenchmarkLine(name, digit, report.scores[0], report.scores[1]) : BenchmarkFailureLine(name);
  // Why, on standard error: a fault's text, an illegal instruction's set.
  if (!measured && !report.failure_text.empty()) WriteDiagnostic(name + ": " + report.failure_text);
  ReportRichEdit.Add(line);
  const std::vector<double> unrounded = UnroundedScores(report);
  if (measured && unrounded.size() == 2) {
    run_measurements_.push_back({name, std::string(1, digit), measuring_pass_, unrounded[0], unrounded[1]});
  }
  NoteMeasurement(report, line);
  // As in this process: no repaint follows a failure line.
  if (measured) window_.Repaint();
}

void TMainForm::BenchmarkCurrentFunction() {
  std::string name;
  RunForCandidate(
      name,
      [&] {
        name = FunctionSelectionRadioGroup.SelectedText();
        const char digit = CurrentDigit();
        window_.Repaint();
        const TFunctionEntry* entry = EntryAt(FunctionSelectionRadioGroup.ItemIndex());
        if (entry == nullptr) throw std::runtime_error("No function selected");
        const BenchmarkSettings settings = NextBenchmarkSettings();
        // Measured in a child of its own at the highest priority allowed, the
        // only one running; it sends back its scores, its run times and the
        // drift gauge's readings taken beside every run.
        const CandidateReport report = RunCandidate(CandidateRunnerFor(RunKind::Benchmark),
                                                    BenchmarkRequest(ProgramNameOf(*entry), settings), name);
        AddBenchmarkLine(name, digit, report);
      },
      // Whatever was measured is dropped; the failure stays in this line.
      [&] { ReportRichEdit.Add(BenchmarkFailureLine(name)); });
}

void TMainForm::MeasureSpreadRound(int k, int run, SpreadRuns& runs, std::vector<int64_t>& gauges) {
  FunctionSelectionRadioGroup.SetItemIndex(k);
  const std::string name = FunctionSelectionRadioGroup.SelectedText();
  RunForCandidate(
      name,
      [&] {
        const TFunctionEntry* entry = EntryAt(k);
        if (entry == nullptr) throw std::runtime_error("No function selected");
        BenchmarkSettings settings = NextBenchmarkSettings();
        // Settling reads against the fast level of all readings so far, and
        // what a candidate may wait is shared by all of its rounds.
        if (settings.settling.enabled) {
          std::vector<int64_t> so_far = stability_.gauge_trace;
          so_far.insert(so_far.end(), gauges.begin(), gauges.end());
          settings.settling.level = FastLevel(std::move(so_far));
          settings.settling.wait_left = runs.wait_left(settings.settling.wait_left);
        }
        // A fresh child for every run: the same sandbox, limits and texts as a
        // whole measurement's.
        const CandidateReport round = RunCandidate(CandidateRunnerFor(RunKind::Benchmark),
                                                   SpreadRunRequest(ProgramNameOf(*entry), settings, run), name);
        if (round.verdict != kVerdictPassed) {
          // Why, on standard error at once, as a whole measurement says it.
          if (!round.failure_text.empty()) WriteDiagnostic(name + ": " + round.failure_text);
          runs.Fail();
          return;
        }
        runs.Add(round, run, settings.gauge_readings);
        if (settings.settling.enabled) {
          gauges.insert(gauges.end(), round.gauge_ticks.begin(), round.gauge_ticks.end());
          // A round that waited a run's whole allowance met a slower machine,
          // not a passing stretch: the candidate's later rounds wait no more.
          const bool outlasted = round.gauge_waited >= settings.settling.per_run;
          runs.set_wait_left(outlasted ? 0 : std::max<int64_t>(settings.settling.wait_left - round.gauge_waited, 0));
        }
      },
      // The candidate fails alone, with its own text now and its failure
      // line when the pass ends; its later rounds are not run.
      [&] { runs.Fail(); });
}

void TMainForm::MeasureSpreadPasses(int count) {
  const std::size_t candidates = static_cast<std::size_t>(std::max(count, 0));
  // One measurement of every candidate for each pass; a round takes run r of
  // all of them, both passes' in one order, so that each pass's runs span
  // the whole Benchmark All and both passes meet the same fast and slow
  // stretches of the machine.
  std::vector<SpreadRuns> runs(NoOfBenchmarkPasses * candidates);
  std::vector<int64_t> gauges;
  for (int run = 0; run < NoOfRuns; ++run) {
    for (const int entry : NextPassOrder(NoOfBenchmarkPasses * count)) {
      SpreadRuns& measurement = runs[static_cast<std::size_t>(entry)];
      if (!measurement.failed()) MeasureSpreadRound(entry % count, run, measurement, gauges);
      window_.Repaint();
      StepProgress();
    }
  }
  // Each pass's lines, in list order, once the rounds end; the report is
  // sorted after each pass as always.
  for (int pass = 0; pass < NoOfBenchmarkPasses; ++pass) {
    measuring_pass_ = pass + 1;
    for (int k = 0; k < count; ++k) {
      FunctionSelectionRadioGroup.SetItemIndex(k);
      AddBenchmarkLine(FunctionSelectionRadioGroup.SelectedText(), CurrentDigit(),
                       runs[static_cast<std::size_t>(pass) * candidates + static_cast<std::size_t>(k)].Report(CounterFrequency));
    }
    ShowReportSoFar();
  }
}

void TMainForm::ShowReportSoFar() {
  UpdateSpread();
  UpdateAlignSpread();
  if (ReportRichEdit.Count() > 1) SortReportLines();
  window_.ScrollReportToTop();
}

void TMainForm::RefuseUnknownSchedule() const {
  if (!environment_.schedule_error.empty()) throw std::runtime_error(environment_.schedule_error);
  RefuseUnknownTiming();
}

void TMainForm::RefuseUnknownTiming() const {
  if (!environment_.timing_error.empty()) throw std::runtime_error(environment_.timing_error);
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
  RefuseUnknownTiming();
  measuring_pass_ = 1;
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
  if (has_sender) RefuseUnknownSchedule();
  window_.SetButtonCaption(Button::BenchmarkAll, kRunning);
  if (has_sender && !SetPriority(platform::ThreadPriority::Highest)) {
    throw std::runtime_error("SetThreadPriority to THREAD_PRIORITY_HIGHEST failed");
  }
  const int count = FunctionSelectionRadioGroup.Count();
  const bool spread = environment_.schedule == BenchmarkSchedule::Runs;
  if (has_sender) {
    StartBenchmarkRun();
    if (spread) {
      StartProgress("Benchmark All", "measurements", NoOfBenchmarkPasses * NoOfRuns * count, NoOfRuns);
    } else {
      StartProgress("Benchmark All", "measurements", NoOfBenchmarkPasses * count);
    }
  }
  if (ReportHasVerdictLines()) ReportRichEdit.Clear();
  window_.Repaint();
  if (spread) {
    MeasureSpreadPasses(count);
  } else {
    for (int pass = 1; pass <= NoOfBenchmarkPasses; ++pass) {
      measuring_pass_ = pass;
      for (const int k : NextPassOrder(count)) {
        FunctionSelectionRadioGroup.SetItemIndex(k);
        BenchmarkCurrentFunction();
        ShowReportSoFar();
        StepProgress();
      }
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
  RefuseUnknownSchedule();
  window_.SetButtonCaption(Button::BenchTest, kRunning);
  if (!SetPriority(platform::ThreadPriority::Highest)) {
    throw std::runtime_error("SetThreadPriority to THREAD_PRIORITY_HIGHEST failed");
  }
  StartBenchmarkRun();
  const int measurements = NoOfBenchTestRuns * NoOfBenchmarkPasses * FunctionSelectionRadioGroup.Count();
  if (environment_.schedule == BenchmarkSchedule::Runs) {
    StartProgress("Bench Test", "measurements", measurements * NoOfRuns, NoOfBenchTestRuns * NoOfRuns);
  } else {
    StartProgress("Bench Test", "measurements", measurements);
  }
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
