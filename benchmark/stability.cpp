#include "benchmark/stability.h"

#include <algorithm>

#include "benchmark/spread.h"
#include "report/number_text.h"
#include "report/report_line.h"

namespace kestrel {

namespace {

// The colour bands of the spread edits: yellow above 1 %, red above 3 %.
constexpr double kYellowBand = 1.0;
constexpr double kRedBand = 3.0;
constexpr int kBenchmarkLineFields = 5;

bool IsCopyLetter(char c) { return c >= 'a' && c <= 'd'; }

std::string Percent(double spread, char decimal_separator) {
  return FormatSpread(spread, decimal_separator) + " %";
}

}  // namespace

void CollectFigures(const std::vector<std::string>& lines, char decimal_separator, StabilityRecord& record) {
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = SplitFields(line);
    if (fields.size() != kBenchmarkLineFields || fields[1] == "Failed") continue;
    // The whole last field: the spread edits read only its first five
    // characters, which a six-digit score would cut to a tenth.
    double figure = 0;
    if (!TryTextToFloat(fields.back(), decimal_separator, figure) || !(figure > 0)) continue;
    StabilityRecord::Range& range = record.candidates[fields[0]];
    if (range.lines == 0 || figure < range.fastest) range.fastest = figure;
    if (range.lines == 0 || figure > range.slowest) range.slowest = figure;
    ++range.lines;
  }
}

std::optional<StabilitySummary> SummariseStability(const StabilityRecord& record) {
  StabilitySummary summary;
  std::vector<double> spreads;
  for (const auto& [name, range] : record.candidates) {
    if (range.lines < 2) continue;
    const double spread = Spread(range.fastest, range.slowest);
    spreads.push_back(spread);
    if (spread > summary.largest_spread || summary.largest_name.empty()) {
      summary.largest_spread = spread;
      summary.largest_name = name;
    }
    if (spread > kYellowBand) ++summary.above_1;
    if (spread > kRedBand) ++summary.above_3;
  }
  if (spreads.empty()) return std::nullopt;
  summary.candidates = static_cast<int>(spreads.size());
  std::sort(spreads.begin(), spreads.end());
  const std::size_t middle = spreads.size() / 2;
  summary.median_spread = spreads.size() % 2 != 0 ? spreads[middle] : (spreads[middle - 1] + spreads[middle]) / 2;

  // Per candidate (base name), its fastest and its slowest copy, each by
  // the copy's fastest figure.
  std::map<std::string, std::pair<const std::string*, const std::string*>> copies;
  for (const auto& [name, range] : record.candidates) {
    if (name.size() < 2 || !IsCopyLetter(name.back())) continue;
    auto& [fastest, slowest] = copies.try_emplace(BaseName(name), &name, &name).first->second;
    if (range.fastest < record.candidates.at(*fastest).fastest) fastest = &name;
    if (range.fastest >= record.candidates.at(*slowest).fastest) slowest = &name;
  }
  for (const auto& [base, pair] : copies) {
    if (pair.first == pair.second) continue;
    const double spread = Spread(record.candidates.at(*pair.first).fastest, record.candidates.at(*pair.second).fastest);
    if (spread > summary.largest_copy_spread || summary.copy_name1.empty()) {
      summary.largest_copy_spread = spread;
      summary.copy_name1 = std::min(*pair.first, *pair.second);
      summary.copy_name2 = std::max(*pair.first, *pair.second);
    }
  }
  return summary;
}

std::vector<std::string> StabilityReportLines(const std::optional<StabilitySummary>& summary,
                                              char decimal_separator) {
  if (!summary) return {"Stability: no candidate has two scores to compare, so there is no spread to report."};
  const auto percent = [decimal_separator](double spread) { return Percent(spread, decimal_separator); };
  std::vector<std::string> lines;
  lines.push_back("Stability: spread between passes over " + std::to_string(summary->candidates) +
                  " candidates: median " + percent(summary->median_spread) + ", largest " +
                  percent(summary->largest_spread) + " (" + summary->largest_name + "); " +
                  std::to_string(summary->above_1) + " above 1 %, " + std::to_string(summary->above_3) +
                  " above 3 %.");
  if (!summary->copy_name1.empty()) {
    lines.push_back("Stability: largest spread between alignment copies " + percent(summary->largest_copy_spread) +
                    " (" + summary->copy_name1 + ", " + summary->copy_name2 + ").");
  }
  if (summary->median_spread > kYellowBand) {
    lines.push_back("Stability: the median spread is above 1 %: the ranking of candidates closer than " +
                    percent(summary->median_spread) + " is not reliable on this machine.");
  }
  return lines;
}

std::string StabilityStatusText(const std::optional<StabilitySummary>& summary, char decimal_separator) {
  if (!summary) return "No candidate has two scores to compare";
  const auto percent = [decimal_separator](double spread) { return Percent(spread, decimal_separator); };
  std::string text = "Spread between passes: median " + percent(summary->median_spread) + ", largest " +
                     percent(summary->largest_spread) + "; " + std::to_string(summary->above_1) + " above 1 %, " +
                     std::to_string(summary->above_3) + " above 3 %";
  if (!summary->copy_name1.empty()) text += "; copies up to " + percent(summary->largest_copy_spread);
  if (summary->median_spread > kYellowBand) {
    text += "; rankings closer than " + percent(summary->median_spread) + " are not reliable";
  }
  return text;
}

}  // namespace kestrel
