// The main window's state and handlers, without a toolkit. A front end
// creates it over its WindowOps, calls FormCreate once, routes every click to
// the matching handler (through RunHandler, which shows what escapes) and
// mirrors the report pane and the selection list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/selection_list.h"
#include "report/report_pane.h"
#include "shell/window_ops.h"
#include "validation/validation_suite.h"

namespace kestrel {

// Everything the logic reads from the machine, so tests can inject it.
struct MainFormEnvironment {
  // Texts of the caption, the file names and the results files' header lines.
  std::function<std::string()> os_description;
  std::function<std::string()> cpu_description;
  std::function<std::string()> cpu_feature_text;
  std::function<std::string()> program_version;
  std::function<std::string()> compiler_name;
  std::function<std::string()> compiler_settings;
  std::function<std::string()> target_name;
  std::function<std::string()> target_file_tag;
  std::function<std::string()> executable_name;    // file name without folder
  std::function<std::string()> executable_folder;  // initial folder of Save
  // Current date in the locale's short date and long time formats.
  std::function<std::string()> short_date;
  std::function<std::string()> long_time;
  // Settings file path and the command-line arguments (without the program).
  std::string settings_path;
  std::vector<std::string> arguments;
  // Ends the process at once with exit code 0 after an automated command.
  std::function<void(int)> exit_process;
  // Loop counts of the sub-benchmarks; 0 means the fixed constants. Only tests
  // set them.
  int sub_bench1_loops = 0;
  int sub_bench2_loops = 0;

  // The real machine: system texts, locale clock, settings in the user's
  // configuration folder, immediate exit.
  static MainFormEnvironment Real(std::vector<std::string> arguments);
};

class TMainForm {
 public:
  static constexpr const char* kDesignCaption = "Kestrel for Quillon Version 1.0.0";

  TMainForm(WindowOps& window, MainFormEnvironment environment);
  ~TMainForm();

  // Window life.
  void FormCreate();
  void FormClose();  // throws "Unable to write to %s"; the close then does not complete
  void HandleAutomationMessage();

  // Handlers. BenchmarkAllButtonClick with has_sender false is a step of
  // Bench Test: no priority change and no results file.
  void ValidateButtonClick();
  void ValidateAllButtonClick();
  void BenchmarkButtonClick();
  void BenchmarkAllButtonClick(bool has_sender);
  void BenchTestButtonClick();
  void OptimizeBenchStabilityButtonClick();
  void AlignCheckButtonClick();
  void CleanButtonClick();
  void ClearButtonClick();
  void SaveButtonClick();
  void PrintSpeedButtonClick();
  void AboutSpeedButtonClick();
  void FunctionSelectionRadioGroupClick();

  // Runs a handler; an exception that leaves it goes to the error box and the
  // window carries on.
  void RunHandler(const std::function<void()>& handler);

  // Fields of the window.
  std::string ValidationFileName;
  std::string BenchmarkFileName;
  std::string ResultsFileName;
  std::vector<std::string> ResultsFileLines;
  int64_t CounterFrequency = 0;
  std::vector<int64_t> RunTimes;
  std::vector<TTestSet> ValidationDataSet;

  // Controls whose contents live in the core.
  SelectionList FunctionSelectionRadioGroup;
  ReportPane ReportRichEdit;

  WindowOps& window() { return window_; }
  const MainFormEnvironment& environment() const { return environment_; }

 private:
  WindowOps& window_;
  MainFormEnvironment environment_;
};

}  // namespace kestrel
