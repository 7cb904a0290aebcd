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
  return *check == ValidationCheck::kContract ? ContractRequest : ValidationRequest;
}

CandidateRunner TMainForm::CandidateRunnerFor(RunKind kind) {
  CandidateRunner runner;
  const bool validation = kind == RunKind::Validation;
  if (!environment_.candidates_in_process && environment_.candidates_program.empty()) {
    throw std::runtime_error("No candidates' program to run the candidates in");
  }
  runner.options = ProgramChildOptions(environment_.candidates_program);
  runner.fields = environment_.work_fields;
  runner.options.time_limit = kChildWallClockLimit;
  runner.options.cpu_limit = environment_.candidate_cpu_limit.count() > 0
                                 ? environment_.candidate_cpu_limit
                                 : (validation ? kValidationChildCpuLimit : kBenchmarkChildCpuLimit);
  runner.options.block_limit = environment_.candidate_block_limit.count() > 0
                                   ? environment_.candidate_block_limit
                                   : (validation ? kValidationChildBlockLimit : kBenchmarkChildBlockLimit);
  runner.options.priority = validation ? platform::ThreadPriority::Idle : platform::ThreadPriority::Highest;
  if (!validation) runner.options.processor = checked_processor_;
  runner.step = validation ? "test" : "sub-benchmark";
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

void TMainForm::AddVerdict(const std::function<CandidateReport()>& take, const std::string& name, char digit) {
  try {
    const CandidateReport report = take();
    // Why, on standard error, whatever the dialog setting.
    if (report.verdict != kVerdictPassed && !report.failure_text.empty()) {
      WriteDiagnostic(name + ": " + report.failure_text);
    }
    if (report.dialog) window_.MessageBox(report.dialog_text, report.dialog_caption);
    ReportRichEdit.Add(VerdictLine(name, digit, report.verdict == kVerdictPassed));
    window_.Repaint();
  } catch (const platform::StopRequested&) {
    throw;
  } catch (const CandidateStartFailure&) {
    // No child can be started at all: the command fails, with no line for
    // the candidates that never ran and no results block.
    throw;
  } catch (...) {
    NoteCandidateFailure(name);
    ReportRichEdit.Add(VerdictLine(name, digit, false));
  }
}

void TMainForm::ValidateButtonClick() {
  const CheckRequest make_request = CheckRequestMaker();
  window_.SetButtonCaption(Button::Validate, kRunning);
  const std::string name = FunctionSelectionRadioGroup.SelectedText();
  const char digit = CurrentDigit();
  AddVerdict(
      [&] {
        const TFunctionEntry* entry = EntryAt(FunctionSelectionRadioGroup.ItemIndex());
        if (entry == nullptr) throw std::runtime_error("No function selected");
        const bool show_dialog = window_.ShowErrorDialogChecked();
        return RunCandidate(CandidateRunnerFor(RunKind::Validation),
                            make_request(ProgramNameOf(*entry), show_dialog, FunctionSelectionRadioGroup.ItemIndex()), name);
      },
      name, digit);
  window_.SetStatusText("Validate Completed");
  window_.SetButtonCaption(Button::Validate, "Validate");
}

void TMainForm::ValidateAllButtonClick() {
  const CheckRequest make_request = CheckRequestMaker();
  window_.SetButtonCaption(Button::ValidateAll, kRunning);
  // The workbench keeps its priority: the children run at idle, and a
  // raised nice value could not be lowered again for the benchmarks.
  const int count = FunctionSelectionRadioGroup.Count();
  const int at_once = environment_.validation_children > 0 ? environment_.validation_children
                                                           : static_cast<int>(platform::ProcessorCount());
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
    AddVerdict([&] { return batch.Take(k); }, name, digit);
    StepProgress();
  }
  EndProgress();
  window_.SetStatusText("Validate All Completed");
  window_.SetButtonCaption(Button::ValidateAll, "Validate All");
  // The validation results file holds the suite's verdicts only: a contract
  // check's run stays in the report pane (and on standard output), so the
  // file reads as a plain Validate All left it.
  if (ParseValidationCheck(environment_.validation_check) == ValidationCheck::kSuite) {
    run_check_ = kCheckSuite;
    AppendResultsBlock(ValidationFileName, RunKind::Validation);
  }
}

}  // namespace kestrel
