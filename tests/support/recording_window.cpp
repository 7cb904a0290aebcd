/*
 * Stands in for a real window by turning calls into data a test can read: a setter overwrites the
 * current state, a counter or a list grows, and most calls also append one text line to the shared
 * log. State answers what the window shows now, while the log answers in what order it got there.
 * The name functions supply the words for those log lines, and the const getters read the maps
 * that the setters fill. Nothing here draws or waits for a user, so dialogs return at once with
 * answers set beforehand.
 */
#include "support/recording_window.h"

#include <stdexcept>

namespace kestrel::testing {

// The switch has no default, so a compiler that checks enum switches can point out a new
// enumerator without a name. The "?" is reached only by a value outside the listed cases.
const char* EditName(Edit edit) {
  switch (edit) {
    case Edit::AlignCheck: return "AlignCheck";
    case Edit::OptThreadPrority: return "OptThreadPrority";
    case Edit::OptNoOfReruns: return "OptNoOfReruns";
    case Edit::OptMaxNoOfRunsScale: return "OptMaxNoOfRunsScale";
    case Edit::BestPrecision: return "BestPrecision";
    case Edit::Result: return "Result";
    case Edit::SpreadBench1: return "SpreadBench1";
    case Edit::SpreadBench2: return "SpreadBench2";
    case Edit::FunctionName: return "FunctionName";
    case Edit::MaxSpreadBenchPercentage: return "MaxSpreadBenchPercentage";
    case Edit::AlignSpreadBench1: return "AlignSpreadBench1";
    case Edit::AlignSpreadBench2: return "AlignSpreadBench2";
    case Edit::AlignMaxSpreadBenchPercentage: return "AlignMaxSpreadBenchPercentage";
    case Edit::AlignFunctionName1: return "AlignFunctionName1";
    case Edit::AlignFunctionName2: return "AlignFunctionName2";
  }
  return "?";
}

// AlignCheck is also the name of an edit, so log lines need their prefix to tell them apart:
// "Caption(AlignCheck)=" is the button, "Edit(AlignCheck)=" the edit.
const char* ButtonName(Button button) {
  switch (button) {
    case Button::Validate: return "Validate";
    case Button::Benchmark: return "Benchmark";
    case Button::AlignCheck: return "AlignCheck";
    case Button::OptimizeBenchStability: return "OptimizeBenchStability";
    case Button::Clear: return "Clear";
    case Button::Clean: return "Clean";
    case Button::ValidateAll: return "ValidateAll";
    case Button::BenchmarkAll: return "BenchmarkAll";
    case Button::BenchTest: return "BenchTest";
  }
  return "?";
}

const char* ColourName(EditColour colour) {
  switch (colour) {
    case EditColour::Normal: return "Normal";
    case EditColour::Green: return "Green";
    case EditColour::Yellow: return "Yellow";
    case EditColour::Red: return "Red";
  }
  return "?";
}

void RecordingWindow::SetCaption(const std::string& text) {
  caption = text;
  log.push_back("WindowCaption=" + text);
}

void RecordingWindow::Show() {
  shown = true;
  log.push_back("Show");
}

void RecordingWindow::EnableInput(bool enabled) {
  input_enabled = enabled;
  log.push_back(enabled ? "EnableInput" : "DisableInput");
}

void RecordingWindow::Repaint() {
  ++repaints;
  log.push_back("Repaint");
  // Called last, so the hook already sees this repaint counted and logged: on the first one,
  // repaints is 1 and the log ends in "Repaint". The test is needed because calling an empty
  // std::function throws.
  if (on_repaint) on_repaint();
}

void RecordingWindow::ProcessEvents() { log.push_back("ProcessEvents"); }

void RecordingWindow::PostAutomationMessage() {
  ++automation_messages;
  log.push_back("PostAutomationMessage");
}

void RecordingWindow::SetButtonCaption(Button button, const std::string& text) {
  button_captions_[button] = text;
  log.push_back(std::string("Caption(") + ButtonName(button) + ")=" + text);
}

// Setting "1" and then "2" leaves "2" for EditText, but both lines stay in the log.
void RecordingWindow::SetEditText(Edit edit, const std::string& text) {
  edit_texts_[edit] = text;
  log.push_back(std::string("Edit(") + EditName(edit) + ")=" + text);
}

void RecordingWindow::SetEditColour(Edit edit, EditColour colour) {
  edit_colours_[edit] = colour;
  log.push_back(std::string("Colour(") + EditName(edit) + ")=" + ColourName(colour));
}

void RecordingWindow::SetShowErrorDialogChecked(bool checked) {
  error_dialog_checked = checked;
  log.push_back(checked ? "Check=on" : "Check=off");
}

void RecordingWindow::SetStatusText(const std::string& text) {
  status_text = text;
  log.push_back("Status=" + text);
}

// Counted without a log line, as is SelectionChanged, so neither shows up when a test compares the
// log.
void RecordingWindow::ReportChanged() { ++report_changes; }

void RecordingWindow::SelectionChanged() { ++selection_changes; }

void RecordingWindow::ScrollReportToTop() {
  ++scrolls_to_top;
  log.push_back("ScrollReportToTop");
}

// The parameter is box_caption because caption would hide the window's own caption member.
void RecordingWindow::MessageBox(const std::string& text, const std::string& box_caption) {
  message_boxes.push_back(box_caption + ": " + text);
  log.push_back("MessageBox(" + box_caption + ")=" + text);
}

void RecordingWindow::ShowError(const std::string& message) {
  errors.push_back(message);
  log.push_back("Error=" + message);
}

void RecordingWindow::ShowAbout() {
  ++about_shown;
  log.push_back("About");
}

bool RecordingWindow::AskSaveFileName(const std::string& initial_folder,
                                      const std::string& proposed_name, std::string& chosen_path) {
  ++save_dialogs;
  save_initial_folder = initial_folder;
  save_proposed_name = proposed_name;
  log.push_back("SaveDialog=" + proposed_name);
  // A cancelled dialog is still counted and logged with its proposals, but chosen_path keeps what
  // the caller had in it.
  if (!save_confirms) return false;
  chosen_path = save_path;
  return true;
}

void RecordingWindow::PrintReport(const std::vector<std::string>& lines,
                                  const std::string& job_title) {
  log.push_back("Print=" + job_title);
  // Thrown after the log line but before the assignments, so a failed print leaves its attempt in
  // the log and the previous job's lines and title untouched.
  if (!has_printer) throw std::runtime_error("There is no default printer currently selected");
  printed_lines = lines;
  print_job_title = job_title;
}

// Uses find because operator[] would insert an entry and cannot be called on a const map. An edit
// never set and one set to empty text look the same here; only the log tells them apart.
std::string RecordingWindow::EditText(Edit edit) const {
  const auto it = edit_texts_.find(edit);
  return it == edit_texts_.end() ? std::string() : it->second;
}

EditColour RecordingWindow::Colour(Edit edit) const {
  const auto it = edit_colours_.find(edit);
  return it == edit_colours_.end() ? EditColour::Normal : it->second;
}

std::string RecordingWindow::ButtonCaption(Button button) const {
  const auto it = button_captions_.find(button);
  return it == button_captions_.end() ? std::string() : it->second;
}

}  // namespace kestrel::testing
