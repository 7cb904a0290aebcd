// The operations the main window's logic needs of a window. The Qt window,
// the console front end and the tests' recording fake implement them; the
// logic in TMainForm never sees a toolkit.
#pragma once

#include <string>
#include <vector>

namespace kestrel {

enum class Edit {
  AlignCheck,
  OptThreadPrority,
  OptNoOfReruns,
  OptMaxNoOfRunsScale,
  BestPrecision,
  Result,
  SpreadBench1,
  SpreadBench2,
  FunctionName,
  MaxSpreadBenchPercentage,
  AlignSpreadBench1,
  AlignSpreadBench2,
  AlignMaxSpreadBenchPercentage,
  AlignFunctionName1,
  AlignFunctionName2,
};
constexpr int kEditCount = 15;

enum class Button {
  Validate,
  Benchmark,
  AlignCheck,
  OptimizeBenchStability,
  Clear,
  Clean,
  ValidateAll,
  BenchmarkAll,
  BenchTest,
};

// Green, yellow and red flag spreads; Normal is the edit's own (tooltip) colour.
enum class EditColour { Normal, Green, Yellow, Red };

class WindowOps {
 public:
  virtual ~WindowOps() = default;

  virtual void SetCaption(const std::string& caption) = 0;
  virtual void Show() = 0;
  virtual void EnableInput(bool enabled) = 0;
  // Paints now: long commands repaint between candidates instead of
  // returning to the event loop.
  virtual void Repaint() = 0;
  // Handles the pending events; a window just shown is also given a few
  // seconds to be put on the screen and paint, so that a long command that
  // follows is seen from its start.
  virtual void ProcessEvents() = 0;
  // Posts the private automation message to the window itself; it is
  // handled once the event loop runs.
  virtual void PostAutomationMessage() = 0;

  virtual void SetButtonCaption(Button button, const std::string& caption) = 0;
  virtual void SetEditText(Edit edit, const std::string& text) = 0;
  virtual void SetEditColour(Edit edit, EditColour colour) = 0;
  virtual bool ShowErrorDialogChecked() const = 0;
  virtual void SetShowErrorDialogChecked(bool checked) = 0;
  virtual void SetStatusText(const std::string& text) = 0;

  // The report pane's lines or the selection list's items or index changed.
  virtual void ReportChanged() = 0;
  virtual void SelectionChanged() = 0;
  // Caret to the first character of the report pane, scrolled into view.
  virtual void ScrollReportToTop() = 0;

  // Modal box with one OK button.
  virtual void MessageBox(const std::string& text, const std::string& caption) = 0;
  // The standard error box for an exception that left a handler.
  virtual void ShowError(const std::string& message) = 0;
  virtual void ShowAbout() = 0;
  // The save dialog; false when the user cancels.
  virtual bool AskSaveFileName(const std::string& initial_folder, const std::string& proposed_name,
                               std::string& chosen_path) = 0;
  // Prints the lines on the default printer as one job; throws with
  // "There is no default printer currently selected" when there is none.
  virtual void PrintReport(const std::vector<std::string>& lines, const std::string& job_title) = 0;

  // Tab stops of the report pane, in points from its left edge (set once at
  // window creation; printing uses them too).
  virtual void SetReportTabStops(const std::vector<int>& points) { (void)points; }
  // Keeps the desktop from treating the window as hung while a long command
  // runs without returning to the event loop; nothing where there is no such
  // treatment.
  virtual void DisableGhosting() {}
  // The progress of a long command ("Benchmark All: 37 of 186
  // measurements, about 12 minutes left"), replaced by each new one; the end
  // of it. The window shows it in its status bar.
  virtual void ShowProgress(const std::string& text) { (void)text; }
  virtual void EndProgress() {}
  // While a command waits for a candidate's child, every few tens of
  // milliseconds: the window paints what is pending and takes a request to
  // close it, and no other input. True when the user asked to close the
  // window: the command then stops, and the window closes once it has.
  virtual bool ServeWhileWaiting() { return false; }
};

}  // namespace kestrel
