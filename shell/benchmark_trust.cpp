// What the benchmark commands say about how far their figures can be
// trusted: the machine checks before they measure, the stability of the
// measurements after. Findings go to standard error line by line and to the
// status bar as one short text; nothing is read or printed while candidates
// are timed.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "benchmark/stability.h"
#include "platform/system_files.h"
#include "shell/main_form.h"
#include "sysinfo/machine_checks.h"

namespace kestrel {

void TMainForm::WriteDiagnostic(const std::string& line) {
  if (environment_.write_diagnostic) {
    environment_.write_diagnostic(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void TMainForm::NoteCandidateFailure(const std::string& name) {
  // Called from a handler: the exception in hand says how the candidate's
  // child ended (a signal, an exit, a limit, a report cut short).
  try {
    throw;
  } catch (const std::exception& error) {
    WriteDiagnostic(name + ": " + error.what());
  } catch (...) {
    WriteDiagnostic(name + ": Failed");
  }
}

void TMainForm::CheckMachine() {
  // The checks look at the processor this thread runs on; the benchmark
  // children are pinned to it, so what was checked is where they measure.
  checked_processor_ = platform::CurrentProcessor();
  std::vector<MachineCheck> checks;
  try {
    checks = environment_.machine_checks ? environment_.machine_checks() : RunMachineChecks();
  } catch (...) {
    return;  // a check never stops a command
  }
  std::string labels;
  for (const MachineCheck& check : checks) {
    if (!check.warns()) continue;
    WriteDiagnostic(FindingLine(check));
    labels += (labels.empty() ? "" : ", ") + check.label;
  }
  if (!labels.empty()) {
    window_.SetStatusText("Benchmark may be unreliable: " + labels + " (details on standard error)");
  }
}

void TMainForm::CheckMachineOncePerRun() {
  if (machine_checked_) return;
  machine_checked_ = true;
  CheckMachine();
}

void TMainForm::StartBenchmarkRun() {
  stability_ = StabilityRecord();
  CheckMachine();
}

void TMainForm::CollectPassFigures() { CollectFigures(ReportRichEdit.Lines(), DecimalSeparator(), stability_); }

void TMainForm::ReportStability() {
  const std::optional<StabilitySummary> summary = SummariseStability(stability_);
  for (const std::string& line : StabilityReportLines(summary, DecimalSeparator())) WriteDiagnostic(line);
  window_.SetStatusText(StabilityStatusText(summary, DecimalSeparator()));
  stability_ = StabilityRecord();
}

}  // namespace kestrel
