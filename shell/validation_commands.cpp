// Validate and Validate All: run the suite on the selected candidate, or on
// every candidate in list order, and add one verdict line per candidate.
// Each suite run happens in a child process at idle priority; Validate All
// keeps one child running per processor and takes their lines back in list
// order.
#include <exception>
#include <optional>
#include <stdexcept>

#include "catalogue/catalogue.h"
#include "platform/fault_guard.h"
#include "platform/processors.h"
#include "platform/sandbox.h"
#include "shell/candidate_child.h"
#include "shell/candidate_program.h"
#include "shell/candidate_work.h"
#include "shell/main_form.h"

namespace kestrel {

namespace {

constexpr const char* kRunning = "Running";
constexpr const char* kStoppedByClose = "Stopped: the window was closed";
constexpr int kSubBenchmarkCount = 2;

std::string VerdictLine(const std::string& name, char digit, bool passed) {
  return name + '\t' + digit + '\t' + (passed ? "Passed" : "Failed");
}

}  // namespace

const TFunctionEntry* TMainForm::EntryAt(int k) const {
  return k >= 0 && k < static_cast<int>(FunctionList.size()) ? &FunctionList[static_cast<std::size_t>(k)] : nullptr;
}

char TMainForm::CurrentDigit() const {
  const TFunctionEntry* entry = EntryAt(FunctionSelectionRadioGroup.ItemIndex());
  return entry != nullptr ? EntryDigit(*entry) : AlignmentDigit(nullptr);
}

CandidateReport TMainForm::WorkInProcess(const WorkRequest& request) {
  WorkContext context;
  const std::string& name = request.Text(kCandidateField);
  for (const TFunctionEntry& entry : FunctionList) {
    if (ProgramNameOf(entry) == name) context.candidate = entry.Func;
  }
  context.validation_data = &ValidationDataSet;
  context.run_times = &RunTimes;
  context.seams.validation_suite = environment_.validation_suite;
  context.seams.query_counter = environment_.query_counter;
  context.seams.read_gauge = environment_.read_gauge;
  return DoWork(request, context);
}

TMainForm::CheckRequest TMainForm::CheckRequestMaker() const {
  const std::optional<ValidationCheck> check = ParseValidationCheck(environment_.validation_check);
  if (!check) throw std::runtime_error(UnknownCheckNote(environment_.validation_check));
  switch (*check) {
    case ValidationCheck::kContract: return ContractRequest;
    case ValidationCheck::kAll: return CheckAllRequest;
    case ValidationCheck::kSuite: break;
  }
  return ValidationRequest;
}

CandidateRunner TMainForm::CandidateRunnerFor(RunKind kind) {
  CandidateRunner runner;
  const bool validation = kind == RunKind::Validation;
  runner.program_of = ProgramsOfCatalogue(FunctionList);
  if (!environment_.candidates_in_process && environment_.candidates_program.empty() && !runner.program_of) {
    throw std::runtime_error("No candidates' program to run the candidates in");
  }
  if (!environment_.candidates_program.empty()) runner.options = ProgramChildOptions(environment_.candidates_program);
  runner.fields = environment_.work_fields;
  runner.options.time_limit = validation ? kValidationChildWallClockLimit : kBenchmarkChildWallClockLimit;
  runner.options.cpu_limit = environment_.candidate_cpu_limit.count() > 0
                                 ? environment_.candidate_cpu_limit
                                 : (validation ? kValidationChildCpuLimit : kBenchmarkChildCpuLimit);
  runner.options.block_limit = environment_.candidate_block_limit.count() > 0
                                   ? environment_.candidate_block_limit
                                   : (validation ? kValidationChildBlockLimit : kBenchmarkChildBlockLimit);
  runner.options.priority = validation ? platform::ThreadPriority::Idle : platform::ThreadPriority::Highest;
  if (!validation) runner.options.processor = checked_processor_;
  // Where a child's stack, heap and mappings land moves a candidate's time
  // by several per cent. Under slice timing every benchmark child gets one
  // layout: no randomisation, the stack at one address whatever the
  // arguments, and the workloads in a region of their own
  // (FillWorkloadsInPlace), so that what differs from child to child, run
  // to run and candidate to candidate is the machine, not the addresses.
  runner.options.fixed_layout =
      !validation && environment_.timing == BenchmarkTiming::Slices && environment_.fixed_layout.value_or(true);
  runner.step = validation ? "test" : "sub-benchmark";
  runner.last_step = validation ? kValidationTestCount : kSubBenchmarkCount;
  // A suite run draws at most this many; the benchmarks draw nothing (their
  // workloads are built at start-up).
  runner.stretch = validation ? kValidationSuiteDraws : 0;
  runner.while_waiting = [this] {
    if (window_.ServeWhileWaiting()) throw platform::StopRequested(std::string(kStoppedByClose));
  };
  runner.show_printed = [this](const std::string& name, const std::string& line) {
    WriteDiagnostic(name + ": " + line);
  };
  if (environment_.candidates_in_process) {
    runner.in_process = [this](const WorkRequest& request) { return WorkInProcess(request); };
  }
  if (!sandbox_announced_ && !runner.in_process) {
    sandbox_announced_ = true;
    if (const std::string warning = platform::SandboxWarning(); !warning.empty()) WriteDiagnostic(warning);
  }
  return runner;
}

void TMainForm::AddVerdict(const std::function<CandidateReport()>& take, const std::string& name, char digit,
                           bool show_dialog) {
  RunForCandidate(
      name,
      [&] {
        const CandidateReport report = take();
        // Why, on standard error, whatever the dialog setting.
        if (report.verdict != kVerdictPassed && !report.failure_text.empty()) {
          WriteDiagnostic(name + ": " + report.failure_text);
        }
        // Only a failure opens the dialog, and only when failures do: what a
        // child asks for beyond that is not shown.
        if (show_dialog && report.dialog && report.verdict == kVerdictFailed) {
          // Its title names the candidate first: the child's own caption
          // could pass for another's.
          window_.MessageBox(report.dialog_text, name + ": " + report.dialog_caption);
        }
        ReportRichEdit.Add(VerdictLine(name, digit, report.verdict == kVerdictPassed));
        window_.Repaint();
      },
      [&] { ReportRichEdit.Add(VerdictLine(name, digit, false)); });
}

void TMainForm::ValidateButtonClick() {
  const CheckRequest make_request = CheckRequestMaker();
  window_.SetButtonCaption(Button::Validate, kRunning);
  const std::string name = FunctionSelectionRadioGroup.SelectedText();
  const char digit = CurrentDigit();
  const bool show_dialog = window_.ShowErrorDialogChecked();
  AddVerdict(
      [&] {
        const TFunctionEntry* entry = EntryAt(FunctionSelectionRadioGroup.ItemIndex());
        if (entry == nullptr) throw std::runtime_error("No function selected");
        return RunCandidate(CandidateRunnerFor(RunKind::Validation),
                            make_request(ProgramNameOf(*entry), show_dialog, FunctionSelectionRadioGroup.ItemIndex()), name);
      },
      name, digit, show_dialog);
  window_.SetStatusText("Validate Completed");
  window_.SetButtonCaption(Button::Validate, "Validate");
}

void TMainForm::ValidateAllButtonClick() {
  const CheckRequest make_request = CheckRequestMaker();
  // The results block's system line needs the clock rate, three quarters
  // of a second of measuring: taken beside the children, not after the
  // last of them. Its spinning thread takes a processor from children at
  // idle priority for that long, which costs the run far less.
  const bool writes_block = ParseValidationCheck(environment_.validation_check) == ValidationCheck::kSuite;
  if (writes_block && environment_.prepare_cpu_description) environment_.prepare_cpu_description();
  window_.SetButtonCaption(Button::ValidateAll, kRunning);
  // The workbench keeps its priority: the children run at idle, and a
  // raised nice value could not be lowered again for the benchmarks.
  const int count = FunctionSelectionRadioGroup.Count();
  // One child per processor, or as many as the memory takes should each
  // grow by its whole margin.
  const int at_once = platform::SandboxedChildrenThatFit(
      environment_.validation_children > 0 ? environment_.validation_children
                                           : static_cast<int>(platform::ProcessorCount()));
  const bool show_dialog = window_.ShowErrorDialogChecked();
  CandidateBatch batch(
      CandidateRunnerFor(RunKind::Validation), count, at_once, kValidationSuiteDraws,
      [this, show_dialog, make_request](int k) {
        const TFunctionEntry* entry = EntryAt(k);
        return make_request(entry != nullptr ? ProgramNameOf(*entry) : std::string("?"), show_dialog, k);
      },
      [this](int k) { return FunctionSelectionRadioGroup.Item(k); });
  StartProgress("Validate All", "candidates", count);
  for (int k = 0; k < count; ++k) {
    FunctionSelectionRadioGroup.SetItemIndex(k);
    const std::string name = FunctionSelectionRadioGroup.SelectedText();
    const char digit = CurrentDigit();
    window_.Repaint();
    AddVerdict([&] { return batch.Take(k); }, name, digit, show_dialog);
    StepProgress();
  }
  EndProgress();
  window_.SetStatusText("Validate All Completed");
  window_.SetButtonCaption(Button::ValidateAll, "Validate All");
  // The validation results file holds the suite's verdicts only: a contract
  // check's run stays in the report pane (and on standard output), so the
  // file reads as a plain Validate All left it.
  if (writes_block) {
    run_check_ = kCheckSuite;
    AppendResultsBlock(ValidationFileName, RunKind::Validation);
  }
}

}  // namespace kestrel
