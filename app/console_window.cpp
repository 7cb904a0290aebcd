#include "app/console_window.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "platform/child_process.h"
#include "shell/automation.h"
#include "shell/shown_text.h"

namespace kestrel::app {

namespace {

// Back to the start of the line, and the line cleared.
constexpr const char* kClearLine = "\r\x1b[K";

// A text for the terminal: no control byte but tabs (and line feeds where
// `keep` says so), 8-bit ones included, however it was made.
std::string ForTerminal(const std::string& text, const char* keep = "\t") { return EscapeControlBytes(text, keep); }

// A message box's text on the terminal: every line after the first is
// indented, so that no line of it can pass for a line of the run.
std::string BoxLines(const std::string& text) {
  std::string out;
  for (const char c : ForTerminal(text, "\t\n")) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

}  // namespace

ConsoleWindow::ConsoleWindow(std::FILE* out, std::FILE* err)
    : out_(out),
      err_(err),
      err_is_terminal_(isatty(fileno(err)) == 1),
      out_is_terminal_(isatty(fileno(out)) == 1) {
  if (const char* path = std::getenv("KESTREL_PROGRESS_FILE")) progress_file_ = path;
}

void ConsoleWindow::WriteProgressFile(const std::string& text) const {
  // Written beside it and renamed over it, so that a reader never sees half
  // a line. The progress is only shown: a file that cannot be written does
  // not stop the run.
  const std::string temporary = progress_file_ + ".new";
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) return;
  const bool written = std::fprintf(file, "%s\n", text.c_str()) >= 0;
  if (std::fclose(file) == 0 && written) {
    std::rename(temporary.c_str(), progress_file_.c_str());
  } else {
    std::remove(temporary.c_str());
  }
}

void ConsoleWindow::ShowProgress(const std::string& text) {
  if (!progress_file_.empty()) WriteProgressFile(text);
  if (!err_is_terminal_) return;
  progress_ = text;
  RedrawProgress();
}

void ConsoleWindow::EndProgress() {
  HideProgress();
  progress_.clear();
}

void ConsoleWindow::HideProgress() {
  if (progress_.empty()) return;
  std::fputs(kClearLine, err_);
  std::fflush(err_);
}

void ConsoleWindow::RedrawProgress() {
  if (progress_.empty()) return;
  std::fprintf(err_, "%s%s", kClearLine, progress_.c_str());
  std::fflush(err_);
}

void ConsoleWindow::ReportChanged() {
  if (form_ == nullptr) return;
  const std::vector<std::string>& lines = form_->ReportRichEdit.Lines();
  if (lines.size() <= printed_) {
    printed_ = lines.size();
    return;
  }
  // Report lines on the same terminal must not land behind the progress.
  if (out_is_terminal_) HideProgress();
  PrintNewLines();
  if (out_is_terminal_) RedrawProgress();
}

void ConsoleWindow::PrintNewLines() {
  // Lines that are added are printed once; re-sorting and deleting lines
  // that have been printed prints nothing.
  const std::vector<std::string>& lines = form_->ReportRichEdit.Lines();
  if (lines.size() < printed_) printed_ = lines.size();
  for (; printed_ < lines.size(); ++printed_) std::fprintf(out_, "%s\n", ForTerminal(lines[printed_]).c_str());
  std::fflush(out_);
}

void ConsoleWindow::MessageBox(const std::string& text, const std::string& caption) {
  HideProgress();
  std::fprintf(err_, "%s: %s\n", ForTerminal(caption).c_str(), BoxLines(text).c_str());
  std::fflush(err_);
  RedrawProgress();
}

void ConsoleWindow::ShowError(const std::string& message) {
  ++errors_;
  EndProgress();
  std::fprintf(err_, "kestrel: %s\n", BoxLines(message).c_str());
  std::fflush(err_);
}

void ConsoleWindow::PrintReport(const std::vector<std::string>&, const std::string&) {
  throw std::runtime_error("There is no default printer currently selected");
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

namespace {

void ExplainSwitches(ConsoleReason reason, std::FILE* err) {
  if (reason == ConsoleReason::NoDisplay) {
    std::fprintf(err,
                 "kestrel: the window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set.\n");
  } else {
    std::fprintf(err, "kestrel: this build has no window.\n");
  }
  std::fprintf(err,
               "Without a window these switches run (- or /, either case):\n"
               "  -C  delete the validation and benchmark results files\n"
               "  -V  validate every candidate and append the run to the validation results file\n"
               "  -B  benchmark every candidate and append the run to the benchmark results file\n"
               "For example: kestrel -C -V\n");
}

}  // namespace

int RunConsole(MainFormEnvironment environment, ConsoleReason reason, std::FILE* out, std::FILE* err) {
  if (!HasAutomationSwitch(environment.arguments)) {
    ExplainSwitches(reason, err);
    return 2;
  }
  // The automated command "ends the process" by returning here with its
  // code, so that the caller's clean-up runs as after any other end.
  int exit_code = -1;
  environment.exit_process = [&exit_code](int code) { exit_code = code; };
  if (!environment.write_diagnostic) {
    environment.write_diagnostic = [err](const std::string& line) {
      std::fprintf(err, "%s\n", line.c_str());
      std::fflush(err);
    };
  }

  // Ctrl-C or SIGTERM stops the run at the next wait for a candidate's
  // child, kills the children on the way out and skips the results file.
  platform::StopOnTerminationSignals();
  ConsoleWindow window(out, err);
  TMainForm form(window, std::move(environment));
  window.Attach(form);
  form.RunHandler([&form] { form.FormCreate(); });
  if (window.errors() > 0) return 1;
  // Patterns that matched nothing are said here; when nothing is left at
  // all, the command fails with the same text.
  if (!form.CandidatesNote.empty() && form.FunctionSelectionRadioGroup.Count() > 0) {
    std::fprintf(err, "kestrel: %s\n", form.CandidatesNote.c_str());
  }
  if (window.automation_posted()) form.RunHandler([&form] { form.HandleAutomationMessage(); });
  if (const int signal = platform::TerminationSignal(); signal != 0) return 128 + signal;
  if (exit_code >= 0) return exit_code;
  // Either the command failed (the window would stay open with the error)
  // or only -C was given, which is complete once the files are gone.
  return window.errors() > 0 ? 1 : 0;
}

int RunConsoleForSilentDisplay(MainFormEnvironment environment, const std::string& display, std::FILE* out,
                               std::FILE* err) {
  const std::vector<std::string>& arguments = environment.arguments;
  if (!FindCmdLineSwitch(arguments, 'V') && !FindCmdLineSwitch(arguments, 'B')) {
    std::fprintf(err,
                 "kestrel: cannot open the window: no display answers at %s.\n"
                 "Without a window, -V or -B runs on the console, for example: kestrel -C -V\n",
                 display.c_str());
    return 1;
  }
  std::fprintf(err, "kestrel: no display answers at %s; running on the console.\n", display.c_str());
  std::fflush(err);
  return RunConsole(std::move(environment), ConsoleReason::NoDisplay, out, err);
}

}  // namespace kestrel::app
