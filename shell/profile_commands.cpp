// -B with KESTREL_PROFILE=lengths: the length profile of every candidate in
// the list, each in a candidate's child as a benchmark is measured, appended
// to the profile file beside the benchmark results file, which stays as it
// was.
#include <chrono>
#include <stdexcept>

#include "benchmark/length_profile.h"
#include "catalogue/catalogue.h"
#include "report/length_profile_file.h"
#include "shell/candidate_child.h"
#include "shell/length_profile_work.h"
#include "shell/main_form.h"

namespace kestrel {

namespace {

// A candidate's whole grid takes a second or so: a child that takes many
// times that is stuck on a cell. One cell alone takes milliseconds.
constexpr std::chrono::seconds kProfileChildCpuLimit{15};
constexpr std::chrono::seconds kProfileCellCpuLimit{3};

// The rows of one candidate from its child's report; false when the report
// holds no time for every cell asked for.
bool AddRows(const CandidateReport& report, std::size_t first, std::size_t count, ProfileRow row,
             std::vector<ProfileRow>& rows) {
  if (report.run_times.size() != count) return false;
  const std::vector<ProfileCell>& grid = ProfileGrid();
  for (std::size_t i = 0; i < count; ++i) {
    const int64_t picoseconds = report.run_times[i];
    if (picoseconds == kProfileCellFailed) continue;
    const ProfileCell& cell = grid[first + i];
    row.length = cell.length;
    row.shape = ProfileShapeName(cell.shape);
    row.shared = cell.shared;
    // A call faster than the picosecond the report counts in is shown as one.
    row.ns_per_call = static_cast<double>(picoseconds > 0 ? picoseconds : 1) / 1000.0;
    row.bytes_per_ns = static_cast<double>(cell.length) / row.ns_per_call;
    rows.push_back(row);
  }
  return true;
}

}  // namespace

void TMainForm::ProfileLengths() {
  const std::string run = environment_.iso_time ? environment_.iso_time() : std::string("unknown");
  const std::string path = ProfileFileName(BenchmarkFileName);
  const std::vector<ProfileCell>& grid = ProfileGrid();
  CandidateRunner runner = CandidateRunnerFor(RunKind::Benchmark);
  runner.step = "cell";
  runner.last_step = static_cast<int>(grid.size());
  runner.options.cpu_limit = kProfileChildCpuLimit;
  // A cell's runs, a fifth of a millisecond each, are already shorter than
  // the benchmark's slices. What slice timing adds here is the layout: under
  // slices it gets the same fixed layout as every benchmark child.
  runner.options.fixed_layout =
      environment_.timing == BenchmarkTiming::Slices && environment_.fixed_layout.value_or(true);
  CandidateRunner one_cell = runner;
  one_cell.options.cpu_limit = kProfileCellCpuLimit;

  const int count = FunctionSelectionRadioGroup.Count();
  StartProgress("Length profile", "candidates", count);
  std::vector<ProfileRow> rows;
  for (int k = 0; k < count; ++k) {
    const TFunctionEntry* entry = EntryAt(k);
    if (entry == nullptr) continue;
    const std::string name = FunctionSelectionRadioGroup.Item(k);
    ProfileRow row;
    row.run = run;
    row.candidate = name;
    row.digit = EntryDigit(*entry);
    const std::string program_name = ProgramNameOf(*entry);
    std::string why;
    try {
      const CandidateReport report = RunCandidate(runner, ProfileRequest(program_name, CounterFrequency), name);
      if (!AddRows(report, 0, grid.size(), row, rows)) throw CandidateFailure(kMalformedReport);
      if (!report.failure_text.empty()) WriteDiagnostic(name + ": Failed length profile, " + report.failure_text);
    } catch (const CandidateFailure& failure) {
      // The child that was stuck or ended took the cells it had timed with
      // it: each cell again in a child of its own, so that only the cells
      // that fail are missing.
      WriteDiagnostic(name + ": " + failure.what() + "; the length profile is taken again one cell at a time");
      for (std::size_t c = 0; c < grid.size(); ++c) {
        try {
          const CandidateReport report =
              RunCandidate(one_cell, ProfileRequest(program_name, CounterFrequency, static_cast<int>(c)), name);
          if (!AddRows(report, c, 1, row, rows)) throw CandidateFailure(kMalformedReport);
          if (!report.failure_text.empty()) WriteDiagnostic(name + ": Failed length profile, " + report.failure_text);
        } catch (const CandidateFailure& cell_failure) {
          WriteDiagnostic(name + ": Failed length profile, cell " + ProfileCellText(grid[c]) + ": " +
                          cell_failure.what());
        }
      }
    }
    StepProgress();
  }
  EndProgress();
  AppendProfileRows(path, rows);
  WriteDiagnostic("kestrel: length profile of " + std::to_string(count) + (count == 1 ? " candidate" : " candidates") +
                  " (" + std::to_string(rows.size()) + " cells) appended to " + path);
}

}  // namespace kestrel
