// The main window's report commands: Clear, Save and Print, the sort and
// verdict test over its pane, and the results-file append.
#include "catalogue/catalogue.h"
#include "platform/child_process.h"
#include "platform/system_files.h"
#include "report/number_text.h"
#include "report/report_sort.h"
#include "report/results_file.h"
#include "report/run_record.h"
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

  // The clock is read twice, date first; the record's time goes with them.
  const std::string iso_time = Text(environment_.iso_time);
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

  const std::size_t block_start = ResultsFileLines.size() - 2;
  for (const std::string& line : ReportRichEdit.Lines()) ResultsFileLines.push_back(line);
  RunRecord record = RecordOfRun(
      kind, std::vector<std::string>(ResultsFileLines.begin() + static_cast<std::ptrdiff_t>(block_start),
                                     ResultsFileLines.end()));
  record.started = iso_time;
  if (environment_.machine_identity) record.machine_id = environment_.machine_identity(cpu);
  record.processors = platform::OnlineProcessorCount();
  ResultsFileLines.emplace_back();
  // Ctrl-C or SIGTERM at any point of the run, up to here, leaves both
  // files as they were. The record goes first, so that a block whose write
  // fails leaves at most a record that names no block. The block is what
  // the run is for: a record that cannot be written (a folder closed to
  // new files, where the results file itself may still be written in
  // place) is said, and the block is written all the same.
  platform::ThrowIfStopRequested();
  std::string record_error;
  try {
    AppendRunRecord(RunRecordPath(file_name), record, environment_.write_file_bytes);
  } catch (const FileError& error) {
    record_error = error.what();
  }
  WriteTextFile(file_name, ResultsFileLines, environment_.write_file_bytes);
  if (!record_error.empty()) {
    WriteDiagnostic("Warning: " + record_error + " The results block was written without its run record.");
  }
}

RunRecord TMainForm::RecordOfRun(RunKind kind, const std::vector<std::string>& block_lines) const {
  RunRecord record;
  record.kind = kind == RunKind::Validation ? kRunKindValidation : kRunKindBenchmark;
  record.run_line = block_lines.front();
  record.block_digest = ResultsBlockDigest(block_lines);
  record.commit = Text(environment_.build_commit);
  record.narrowing = environment_.candidate_patterns;
  record.build_options = environment_.build_options;
  record.host = environment_.host_name;
  record.left_out = environment_.left_out;
  record.candidates = FunctionSelectionRadioGroup.Count();
  // What code each name stood for, as the candidates' program's build
  // fingerprinted its module.
  for (const TFunctionEntry& entry : FunctionList) {
    if (!entry.Fingerprint.empty()) record.fingerprints[entry.Name] = entry.Fingerprint;
  }
  if (kind == RunKind::Validation) {
    record.check = run_check_;
  } else {
    record.schedule = run_schedule_;
    record.stability = last_stability_;
    // The default timing stays unnamed, as in records before slices.
    if (environment_.timing == BenchmarkTiming::Slices) record.timing = TimingName(environment_.timing);
    record.measurements = run_measurements_;
  }
  if (environment_.extended_cpu_features) record.cpu_features = environment_.extended_cpu_features();
  return record;
}

}  // namespace kestrel
