// A WindowOps that records what the logic does to the window: the current
// state of every edit, button, caption and status text, plus a log of calls
// in order. Dialog answers and printer presence are set by the test.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/window_ops.h"

namespace kestrel::testing {

const char* EditName(Edit edit);
const char* ButtonName(Button button);
const char* ColourName(EditColour colour);

class RecordingWindow : public WindowOps {
 public:
  // Window operations.
  void SetCaption(const std::string& caption) override;
  void Show() override;
  void EnableInput(bool enabled) override;
  void Repaint() override;
  void ProcessEvents() override;
  void PostAutomationMessage() override;
  void SetButtonCaption(Button button, const std::string& caption) override;
  void SetEditText(Edit edit, const std::string& text) override;
  void SetEditColour(Edit edit, EditColour colour) override;
  bool ShowErrorDialogChecked() const override { return error_dialog_checked; }
  void SetShowErrorDialogChecked(bool checked) override;
  void SetStatusText(const std::string& text) override;
  void ReportChanged() override;
  void SelectionChanged() override;
  void ScrollReportToTop() override;
  void MessageBox(const std::string& text, const std::string& caption) override;
  void ShowError(const std::string& message) override;
  void ShowAbout() override;
  bool AskSaveFileName(const std::string& initial_folder, const std::string& proposed_name,
                       std::string& chosen_path) override;
  void PrintReport(const std::vector<std::string>& lines, const std::string& job_title) override;
  void ShowProgress(const std::string& text) override { progress.push_back(text); }
  void EndProgress() override { progress_ends++; }
  bool ServeWhileWaiting() override { return close_while_waiting; }

  // Current state (empty text, Normal colour and empty caption until set).
  std::string EditText(Edit edit) const;
  EditColour Colour(Edit edit) const;
  std::string ButtonCaption(Button button) const;

  std::string caption;
  std::string status_text;
  bool error_dialog_checked = false;
  bool shown = false;
  bool input_enabled = true;
  int repaints = 0;
  int automation_messages = 0;
  int report_changes = 0;
  int selection_changes = 0;
  int scrolls_to_top = 0;
  int about_shown = 0;
  std::vector<std::string> message_boxes;  // "caption: text"
  std::vector<std::string> errors;
  // Every progress text in order (kept out of the log), and the ends.
  std::vector<std::string> progress;
  int progress_ends = 0;

  // Save dialog: the answer the test wants, and what the logic proposed.
  bool save_confirms = true;
  std::string save_path;
  std::string save_initial_folder;
  std::string save_proposed_name;
  int save_dialogs = 0;

  // Printing: without a printer PrintReport throws the missing-printer text.
  bool has_printer = true;
  std::vector<std::string> printed_lines;
  std::string print_job_title;

  // Every call in order, for example "Caption(BenchmarkAll)=Running",
  // "Edit(FunctionName)=X_a", "Colour(MaxSpreadBenchPercentage)=Red",
  // "Repaint", "Status=Validate Completed", "Error=...".
  std::vector<std::string> log;
  // The user closes the window as soon as a command waits for a child.
  bool close_while_waiting = false;
  // Runs inside Repaint, for tests that look at the window mid-command.
  std::function<void()> on_repaint;

 private:
  std::map<Edit, std::string> edit_texts_;
  std::map<Edit, EditColour> edit_colours_;
  std::map<Button, std::string> button_captions_;
};

}  // namespace kestrel::testing
