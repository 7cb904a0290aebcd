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
#include "shell/main_form.h"

namespace kestrel {

namespace {

constexpr const char* kRunning = "Running";

std::string VerdictLine(const std::string& name, char digit, bool passed) {
  return name + '\t' + digit + '\t' + (passed ? "Passed" : "Failed");
}

// The candidate that selecting entry k makes current.
TrimFunction CandidateAt(int k) {
  return k >= 0 && k < static_cast<int>(FunctionList.size()) ? FunctionList[static_cast<std::size_t>(k)].Func
                                                              : nullptr;
}

}  // namespace

CandidateReport TMainForm::ValidationWork(TrimFunction func, bool show_dialog) {
  CurrentFunction = func;
  CandidateReport report;
  // Should a fault end the child at once, the dialog it leaves is the one
  // the suite would have shown, and so is the failure line.
  SetFaultDialog(show_dialog ? ValidationFailureAfterFault : nullptr, kValidationFailureCaption);
  SetFaultLine(ValidationFailureLineAfterFault);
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
  bool passed = false;
  try {
    // A fault outside the suite's own guards still fails only this candidate.
    platform::Guarded([&] {
      passed = environment_.validation_suite ? environment_.validation_suite(ValidationDataSet, host)
                                             : RunValidationSuite(ValidationDataSet, host);
    });
  } catch (...) {
    passed = false;
  }
  report.verdict = passed ? kVerdictPassed : kVerdictFailed;
  if (passed) report.failure_text.clear();
  return report;
}

CandidateReport TMainForm::ContractWork(TrimFunction func, bool show_dialog) {
  CandidateReport report;
  // A fault that ends the child at once leaves the child's end to say why.
  SetFaultDialog(nullptr, kValidationFailureCaption);
  SetFaultLine(nullptr);
  std::optional<ContractFailure> failure;
  try {
    platform::Guarded([&] { failure = RunContractCheck(func); });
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

std::function<CandidateReport(TrimFunction, bool)> TMainForm::CheckWork() {
  const std::optional<ValidationCheck> check = ParseValidationCheck(environment_.validation_check);
  if (!check) throw std::runtime_error(UnknownCheckNote(environment_.validation_check));
  if (*check == ValidationCheck::kContract) {
    return [this](TrimFunction func, bool show_dialog) { return ContractWork(func, show_dialog); };
  }
  return [this](TrimFunction func, bool show_dialog) { return ValidationWork(func, show_dialog); };
}

CandidateRunner TMainForm::CandidateRunnerFor(RunKind kind) {
  CandidateRunner runner;
  const bool validation = kind == RunKind::Validation;
  runner.options.time_limit = kChildWallClockLimit;
  runner.options.cpu_limit = environment_.candidate_cpu_limit.count() > 0
                                 ? environment_.candidate_cpu_limit
                                 : (validation ? kValidationChildCpuLimit : kBenchmarkChildCpuLimit);
  runner.options.block_limit = environment_.candidate_block_limit.count() > 0
                                   ? environment_.candidate_block_limit
                                   : (validation ? kValidationChildBlockLimit : kBenchmarkChildBlockLimit);
  runner.options.priority = validation ? platform::ThreadPriority::Idle : platform::ThreadPriority::Highest;
  if (!validation) runner.options.processor = checked_processor_;
  runner.options.before_work = [] { platform::EnterCandidateSandbox(3); };
  runner.step = validation ? "test" : "sub-benchmark";
  runner.show_printed = [this](const std::string& name, const std::string& line) {
    WriteDiagnostic(name + ": " + line);
  };
  runner.in_process = environment_.candidates_in_process;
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
  const auto work = CheckWork();
  window_.SetButtonCaption(Button::Validate, kRunning);
  const std::string name = FunctionSelectionRadioGroup.SelectedText();
  const char digit = AlignmentDigit(CurrentFunction);
  AddVerdict(
      [&] {
        if (CurrentFunction == nullptr) throw std::runtime_error("No function selected");
        const TrimFunction func = CurrentFunction;
        const bool show_dialog = window_.ShowErrorDialogChecked();
        return RunCandidate(
            CandidateRunnerFor(RunKind::Validation), [&] { return work(func, show_dialog); }, name);
      },
      name, digit);
  window_.SetStatusText("Validate Completed");
  window_.SetButtonCaption(Button::Validate, "Validate");
}

void TMainForm::ValidateAllButtonClick() {
  const auto work = CheckWork();
  window_.SetButtonCaption(Button::ValidateAll, kRunning);
  // The workbench keeps its priority: the children run at idle, and a
  // raised nice value could not be lowered again for the benchmarks.
  const int count = FunctionSelectionRadioGroup.Count();
  const int at_once = environment_.validation_children > 0 ? environment_.validation_children
                                                           : static_cast<int>(platform::ProcessorCount());
  const bool show_dialog = window_.ShowErrorDialogChecked();
  CandidateBatch batch(
      CandidateRunnerFor(RunKind::Validation), count, at_once, kValidationSuiteDraws,
      [work, show_dialog](int k) { return work(CandidateAt(k), show_dialog); },
      [this](int k) { return FunctionSelectionRadioGroup.Item(k); });
  StartProgress("Validate All", "candidates", count);
  for (int k = 0; k < count; ++k) {
    FunctionSelectionRadioGroup.SetItemIndex(k);
    const std::string name = FunctionSelectionRadioGroup.SelectedText();
    const char digit = AlignmentDigit(CurrentFunction);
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
