// How stable one benchmark command's measurements were: the spread between
// the passes of every candidate and between the alignment copies of one
// candidate, summed up over the whole catalogue after the command.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

// The fastest and the slowest figure ("Bench", the last field) seen for each
// candidate over the report lines collected so far. The largest spread
// between any two measurements of a candidate is the one between these two,
// so a line collected twice changes nothing.
struct StabilityRecord {
  struct Range {
    double fastest = 0;
    double slowest = 0;
    int lines = 0;
  };
  std::map<std::string, Range> candidates;
};

// Adds the benchmark lines among `lines` (five fields, not failed, a
// positive figure); other lines are left out.
void CollectFigures(const std::vector<std::string>& lines, char decimal_separator, StabilityRecord& record);

struct StabilitySummary {
  int candidates = 0;  // measured at least twice
  double median_spread = 0;
  double largest_spread = 0;
  std::string largest_name;
  int above_1 = 0;  // spreads above 1 %
  int above_3 = 0;  // and above 3 %, the red band
  // Largest spread between the fastest figures of two copies (a to d) of one
  // candidate; no names when no candidate had two copies measured.
  double largest_copy_spread = 0;
  std::string copy_name1, copy_name2;
};

// Nothing when no candidate has two scores to compare.
std::optional<StabilitySummary> SummariseStability(const StabilityRecord& record);

// For standard error: the spreads between passes, the copies, and when the
// median is above 1 % the line that closer rankings are not reliable.
std::vector<std::string> StabilityReportLines(const std::optional<StabilitySummary>& summary,
                                              char decimal_separator);
// The same in one short text for a status bar.
std::string StabilityStatusText(const std::optional<StabilitySummary>& summary, char decimal_separator);

}  // namespace kestrel
