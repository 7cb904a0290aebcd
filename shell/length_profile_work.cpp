/*
 * Times the cells of the length profile's grid for one candidate: ProfileRequest puts the
 * candidate, the counter frequency and perhaps one cell into a work request, and ProfileWork reads
 * the numbers back and gathers one run time per cell.
 */
#include "shell/length_profile_work.h"

#include <cmath>
#include <exception>

#include "benchmark/length_profile.h"
#include "platform/child_process.h"
#include "validation/failure_text.h"

namespace kestrel {

WorkRequest ProfileRequest(const std::string& candidate, int64_t counter_frequency, int cell) {
  WorkRequest request;
  request.kind = kProfileWork;
  request.Set(kCandidateField, candidate);
  request.Set("frequency", counter_frequency);
  if (cell >= 0) request.Set("cell", static_cast<int64_t>(cell));
  return request;
}

CandidateReport ProfileWork(const WorkRequest& request, WorkContext& context) {
  const std::vector<ProfileCell>& grid = ProfileGrid();
  const int64_t frequency = request.Integer("frequency", 1, INT64_MAX / 4);
  const int last = static_cast<int>(grid.size()) - 1;
  const int only = request.Has("cell") ? static_cast<int>(request.Integer("cell", 0, last)) : -1;
  CandidateReport report;
  report.verdict = kVerdictPassed;
  // Without a cell, only is -1 and k runs from 0 to last; with cell 5 both bounds are 5 and the
  // loop runs once.
  for (int k = only < 0 ? 0 : only; k <= (only < 0 ? last : only); ++k) {
    const ProfileCell& cell = grid[static_cast<std::size_t>(k)];
    // A child that hangs or is ended names the cell it was in.
    platform::NoteChildProgress(k + 1);
    try {
      const double ns = TimeProfileCell(context.candidate, cell, frequency, context.seams.query_counter);
      report.run_times.push_back(static_cast<int64_t>(std::llround(ns * 1000.0)));
    } catch (...) {
      // The placeholder keeps one run time for each cell tried, so places in the list still match
      // the grid, and the loop goes on to the next cell.
      report.run_times.push_back(kProfileCellFailed);
      report.verdict = kVerdictFailed;
      if (!report.failure_text.empty()) report.failure_text += "; ";
      report.failure_text += "cell " + ProfileCellText(cell) + ": " + ExceptionDetail(std::current_exception());
    }
  }
  return report;
}

}  // namespace kestrel
