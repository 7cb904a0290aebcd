// The main window's report commands: Clear, Save and Print, the sort and
// verdict test over its pane, and the results-file append.
#include "platform/child_process.h"
#include "report/number_text.h"
#include "report/report_sort.h"
#include "report/results_file.h"
#include "shell/main_form.h"

namespace kestrel {

namespace {

constexpr const char* kPrintJobTitle = "Trim Benchmark Results";

std::string Text(const std::function<std::string()>& source) { return source ? source() : std::string(); }

}  // namespace

char TMainForm::DecimalSeparator() const {
  return environment_.decimal_separator != 0 ? environment_.decimal_separator
                                             : LocaleDecimalSeparator();
}

void TMainForm::SortReportLines() { kestrel::SortReportLines(ReportRichEdit, DecimalSeparator()); }

bool TMainForm::ReportHasVerdictLines() const { return kestrel::ReportHasVerdictLines(ReportRichEdit); }

void TMainForm::ClearButtonClick() { ReportRichEdit.Clear(); }

void TMainForm::SaveButtonClick() {
  const std::string folder = Text(environment_.executable_folder);
  std::string path;
  if (!window_.AskSaveFileName(folder, ResultsFileName, path)) return;
  WriteTextFile(path, ReportRichEdit.Lines(), environment_.write_file_bytes);
}

void TMainForm::PrintSpeedButtonClick() { window_.PrintReport(ReportRichEdit.Lines(), kPrintJobTitle); }

void TMainForm::AppendResultsBlock(const std::string& file_name, RunKind kind) {
  const ResultsFileLock lock(file_name);
  // Opened for update: a file that cannot be written back fails here,
  // untouched.
  LoadTextLines(file_name, ResultsFileLines, /*for_update=*/true);

  // The clock is read twice, date first.
  const std::string date = Text(environment_.short_date);
  const std::string time = Text(environment_.long_time);
  const std::string executable = Text(environment_.executable_name);
  const std::string version = Text(environment_.program_version);
  const std::string settings = Text(environment_.compiler_settings);
  ResultsFileLines.push_back(kind == RunKind::Validation
                                 ? ValidationRunLine(date, time, executable, version, settings)
                                 : BenchmarkRunLine(date, time, executable, version, settings));

  const std::string os = Text(environment_.os_description);
  const std::string cpu = Text(environment_.cpu_description);
  const std::string features = Text(environment_.cpu_feature_text);
  ResultsFileLines.push_back(SystemLine(os, cpu, features));

  for (const std::string& line : ReportRichEdit.Lines()) ResultsFileLines.push_back(line);
  ResultsFileLines.emplace_back();
  // Ctrl-C or SIGTERM at any point of the run, up to here, leaves the file
  // as it was.
  platform::ThrowIfStopRequested();
  WriteTextFile(file_name, ResultsFileLines, environment_.write_file_bytes);
}

}  // namespace kestrel
