// Validate and Validate All: run the suite on the selected candidate, or on
// every candidate in list order at idle priority, and add one verdict line
// per candidate.
#include <exception>
#include <stdexcept>

#include "catalogue/catalogue.h"
#include "platform/fault_guard.h"
#include "shell/main_form.h"

namespace kestrel {

namespace {

constexpr const char* kRunning = "Running";

// For a candidate named X with digit 4 that passes, this gives X, tab, 4, tab, Passed.
std::string VerdictLine(const std::string& name, char digit, bool passed) {
  return name + '\t' + digit + '\t' + (passed ? "Passed" : "Failed");
}

}  // namespace

// Returns false when a test fails and lets exceptions through, so callers must catch them to
// record a verdict. failure_line stays unset, so failures reach the user through the dialog only.
bool TMainForm::RunSuite() {
  ValidationHost host;
  host.show_error_dialog = [this] { return window_.ShowErrorDialogChecked(); };
  host.message_box = [this](const std::string& text, const std::string& caption) {
    window_.MessageBox(text, caption);
  };
  bool passed = false;
  // A fault outside the suite's own guards still fails only this candidate.
  platform::Guarded([&] {
    // A validation_suite set in the environment takes the place of the built-in suite, with the
    // same data set and host.
    passed = environment_.validation_suite ? environment_.validation_suite(ValidationDataSet, host)
                                           : RunValidationSuite(ValidationDataSet, host);
  });
  return passed;
}

void TMainForm::ValidateButtonClick() {
  window_.SetButtonCaption(Button::Validate, kRunning);
  const std::string name = FunctionSelectionRadioGroup.SelectedText();
  const char digit = AlignmentDigit(CurrentFunction);
  try {
    // Caught just below, so a missing selection ends as a Failed line rather than as an error
    // leaving the handler.
    if (CurrentFunction == nullptr) throw std::runtime_error("No function selected");
    // RunSuite finishes before Add is called, so when it throws, only the handler's Failed line is
    // added.
    ReportRichEdit.Add(VerdictLine(name, digit, RunSuite()));
    window_.Repaint();
  } catch (...) {
    ReportRichEdit.Add(VerdictLine(name, digit, false));
  }
  window_.SetStatusText("Validate Completed");
  window_.SetButtonCaption(Button::Validate, "Validate");
}

void TMainForm::ValidateAllButtonClick() {
  window_.SetButtonCaption(Button::ValidateAll, kRunning);
  if (!SetPriority(platform::ThreadPriority::Idle)) {
    throw std::runtime_error("SetThreadPriority to THREAD_PRIORITY_IDLE failed");
  }
  for (int k = 0; k < FunctionSelectionRadioGroup.Count(); ++k) {
    // Select first, since the name is read back from the selection. The last candidate stays
    // selected after the loop.
    FunctionSelectionRadioGroup.SetItemIndex(k);
    const std::string name = FunctionSelectionRadioGroup.SelectedText();
    const char digit = AlignmentDigit(CurrentFunction);
    window_.Repaint();
    try {
      ReportRichEdit.Add(VerdictLine(name, digit, RunSuite()));
      window_.Repaint();
    } catch (...) {
      // Caught inside the loop, so an exception from one candidate's run does not keep the later
      // ones from running.
      ReportRichEdit.Add(VerdictLine(name, digit, false));
    }
  }
  window_.SetStatusText("Validate All Completed");
  window_.SetButtonCaption(Button::ValidateAll, "Validate All");
  AppendResultsBlock(ValidationFileName, RunKind::Validation);
}

}  // namespace kestrel
