// The main window's creation and close. A step that throws skips the rest of
// FormCreate; the front end runs it through RunHandler, which shows the
// message, and the window opens in the state reached.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "benchmark/timing.h"
#include "benchmark/workloads.h"
#include "catalogue/catalogue.h"
#include "catalogue/narrowing.h"
#include "platform/counter.h"
#include "shell/main_form.h"
#include "shell/settings.h"
#include "shell/shown_text.h"

namespace kestrel {

namespace {

constexpr const char* kCaptionFormat = "%s   (%s with %s) (%s : %s)";
const std::vector<int> kReportTabStopsPoints = {110, 140, 180, 230};

// Fills the %s placeholders of format in order.
std::string Format(const std::string& format, const std::vector<std::string>& values) {
  std::string text;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next < values.size()) {
      text += values[next++];
      ++i;
    } else {
      text += format[i];
    }
  }
  return text;
}

std::string Text(const std::function<std::string()>& source) { return source ? source() : std::string(); }

// Every single-line edit, not the report pane.
void ClearEdits(WindowOps& window) {
  for (int edit = 0; edit < kEditCount; ++edit) window.SetEditText(static_cast<Edit>(edit), std::string());
}

}  // namespace

void TMainForm::FormCreate() {
  ClearEdits(window_);
  ReportRichEdit.Clear();
  window_.SetReportTabStops(kReportTabStopsPoints);
  BuildValidationDataSet(ValidationDataSet);
  FillSubBench1Strings();
  FillSubBench2Strings();
  const bool frequency_read = environment_.query_frequency ? environment_.query_frequency(CounterFrequency)
                                                           : platform::QueryPerformanceFrequency(CounterFrequency);
  if (!frequency_read) {
    throw std::runtime_error("QueryPerformanceFrequency failed");
  }
  RunTimes.assign(NoOfRuns, 0);
  // What the status bar says after the start-up notes.
  std::string status;
  const auto show = [this, &status](const std::string& text) {
    status = text;
    window_.SetStatusText(status);
  };
  // Only the registrations that KESTREL_CANDIDATES names enter the list.
  if (!environment_.candidate_patterns.empty()) {
    const std::string& value = environment_.candidate_patterns;
    const std::vector<std::string> unmatched = NarrowFunctionList(SplitCandidatePatterns(value));
    CandidatesNote = NarrowingNote(value, unmatched, FunctionList.empty());
    if (!CandidatesNote.empty()) show(CandidatesNote);
  }
  const std::optional<ValidationCheck> check = ParseValidationCheck(environment_.validation_check);
  if (!check) {
    CheckNote = UnknownCheckNote(environment_.validation_check);
    show(CheckNote);
  } else if (*check != ValidationCheck::kSuite) {
    // Validate does something else than the window says: the status bar
    // tells, beside what the narrowing said.
    const std::string note = *check == ValidationCheck::kContract
                                 ? std::string("Validate runs the contract check (") + kCheckVariable + "=contract)"
                                 : std::string("Validate runs the suite and the contract check (") + kCheckVariable +
                                       "=all)";
    show(CandidatesNote.empty() ? note : CandidatesNote + "; " + note);
  }
  // A module left out is missing from the list: the status bar names it
  // and why, after the other notes, as standard error did at the start.
  if (!environment_.left_out.empty()) {
    std::string texts;
    for (const std::string& text : environment_.left_out) texts += (texts.empty() ? "" : "; ") + text;
    LeftOutNote = ShownLine(texts, kMaxShownDialogBytes);
    show(status.empty() ? LeftOutNote : status + "; " + LeftOutNote);
  }
  SortFunctionList();
  FillFunctionSelection(FunctionSelectionRadioGroup);
  LoadSettings(*this, environment_.settings_path);
  settings_loaded_ = true;

  window_.SetCaption(Format(kCaptionFormat, {kDesignCaption, Text(environment_.compiler_name),
                                             Text(environment_.compiler_settings), Text(environment_.target_name),
                                             Text(environment_.cpu_feature_text)}));
  const std::string tag = Text(environment_.target_file_tag);
  const std::string version = Text(environment_.program_version);
  ValidationFileName = Format("%s_%s_Validation_%s.txt", {"Trim", version, tag});
  BenchmarkFileName = Format("%s_%s_Benchmark_%s.txt", {"Trim", version, tag});
  ResultsFileName = Format("%s_%s_Results_%s.txt", {"Trim", version, tag});
  ResultsFileLines.clear();

  // Whatever the argument is: the handler sorts out the switches.
  if (!environment_.arguments.empty()) window_.PostAutomationMessage();
  window_.DisableGhosting();
}

void TMainForm::FormClose() {
  // A failed write leaves here before anything is released, so the window
  // stays open with its results and closing again retries. Settings that
  // were never loaded are not written: the window holds no choice of the
  // user's then.
  if (settings_loaded_) SaveSettings(*this, environment_.settings_path);
  ResultsFileLines.clear();
  ResultsFileLines.shrink_to_fit();
}

}  // namespace kestrel
