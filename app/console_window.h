// The console front end: the same workbench without a window, for servers
// and CI. Report lines go to standard output as they are added, message
// boxes to standard error and return at once.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "shell/main_form.h"
#include "shell/window_ops.h"

namespace kestrel::app {

class ConsoleWindow : public WindowOps {
 public:
  // Progress goes to err only when err is a terminal, as one line
  // rewritten in place; a log or a pipe gets nothing extra. When
  // KESTREL_PROGRESS_FILE names a file, each progress line also replaces that
  // file's content (one line), for whoever watches a run without a terminal.
  ConsoleWindow(std::FILE* out, std::FILE* err);

  void Attach(TMainForm& form) { form_ = &form; }
  int errors() const { return errors_; }
  bool automation_posted() const { return automation_posted_; }

  void SetCaption(const std::string&) override {}
  void Show() override {}
  void EnableInput(bool) override {}
  void Repaint() override {}
  void ProcessEvents() override {}
  void PostAutomationMessage() override { automation_posted_ = true; }
  void SetButtonCaption(Button, const std::string&) override {}
  void SetEditText(Edit, const std::string&) override {}
  void SetEditColour(Edit, EditColour) override {}
  bool ShowErrorDialogChecked() const override { return show_error_dialog_; }
  void SetShowErrorDialogChecked(bool checked) override { show_error_dialog_ = checked; }
  void SetStatusText(const std::string&) override {}
  void ReportChanged() override;
  void SelectionChanged() override {}
  void ScrollReportToTop() override {}
  void MessageBox(const std::string& text, const std::string& caption) override;
  void ShowError(const std::string& message) override;
  void ShowAbout() override {}
  bool AskSaveFileName(const std::string&, const std::string&, std::string&) override { return false; }
  void PrintReport(const std::vector<std::string>&, const std::string&) override;
  void ShowProgress(const std::string& text) override;
  void EndProgress() override;

 private:
  // Takes the progress line off the terminal before other output, and puts
  // it back after.
  void HideProgress();
  void RedrawProgress();
  void PrintNewLines();
  void WriteProgressFile(const std::string& text) const;

  std::FILE* out_;
  std::FILE* err_;
  TMainForm* form_ = nullptr;
  std::size_t printed_ = 0;
  int errors_ = 0;
  bool automation_posted_ = false;
  bool show_error_dialog_ = false;
  bool err_is_terminal_ = false;
  bool out_is_terminal_ = false;
  std::string progress_;  // the line on the terminal now; empty: none
  std::string progress_file_;  // KESTREL_PROGRESS_FILE; empty: none
};

// Why the console runs instead of the window, for the message that a start
// without a switch gets.
enum class ConsoleReason { NoDisplay, NoWindowBuilt };

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool HasDisplay();

// Runs the start-up and the automation of the arguments: 0 when the command
// completed (or -C alone deleted the files), 1 when an error would have left
// the window open, 2 when no switch says what to do without a window, and
// 128 + the signal when SIGINT or SIGTERM stopped it.
int RunConsole(MainFormEnvironment environment, ConsoleReason reason, std::FILE* out, std::FILE* err);

// For a display that is named but does not answer (`display` says which, for
// example DISPLAY=":97"): with -V or -B the run goes on on the console, with
// a word on err why; without them there is nothing to do without the window,
// so it says so, naming the display, and returns 1.
int RunConsoleForSilentDisplay(MainFormEnvironment environment, const std::string& display, std::FILE* out,
                               std::FILE* err);

}  // namespace kestrel::app
