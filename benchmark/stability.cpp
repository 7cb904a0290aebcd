/*
 * Works out how far repeated scores of the same candidate disagree, and how much of that the
 * machine's own speed explains. CollectFigures fills the record's range per name, while
 * RecordMeasurement keeps single measurements with their gauge readings; both pass over lines
 * without a comparable total. SummariseStability reads the finished record, taking raw spreads
 * from the ranges and drift from the measurements. StabilityReportLines and StabilityStatusText
 * then only put that summary into words, so the record has to be filled before it is summarised.
 */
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

// The sign is written here and the size passed on without it; a change of zero gets a plus.
std::string SignedPercent(double change, char decimal_separator) {
  std::string text(1, change < 0 ? '-' : '+');
  text += Percent(change < 0 ? -change : change, decimal_separator);
  return text;
}

// The scores of a benchmark line that can be compared (SubBench1,
// SubBench2, the total); nothing otherwise.
struct LineScores {
  double scores[2] = {0, 0};
  double figure = 0;
};
std::optional<LineScores> ComparableScores(const std::string& line, char decimal_separator) {
  const std::vector<std::string> fields = SplitFields(line);
  if (fields.size() != kBenchmarkLineFields || fields[1] == "Failed") return std::nullopt;
  // The whole last field: the spread edits read only its first five
  // characters, which a six-digit score would cut to a tenth.
  LineScores found;
  // Written as not greater than zero, so that a NaN is turned away together with zero and negative
  // totals.
  if (!TryTextToFloat(fields.back(), decimal_separator, found.figure) || !(found.figure > 0)) return std::nullopt;
  for (int k = 0; k < 2; ++k) {
    // An unreadable sub-benchmark score does not reject the line. It becomes 0, which makes
    // DriftCorrectedFigure fall back on the total.
    if (!TryTextToFloat(fields[2 + k], decimal_separator, found.scores[k])) found.scores[k] = 0;
  }
  return found;
}

std::optional<double> ComparableFigure(const std::string& line, char decimal_separator) {
  const std::optional<LineScores> found = ComparableScores(line, decimal_separator);
  if (!found) return std::nullopt;
  return found->figure;
}

// The list must not be empty, since an even size reads the element before the middle;
// SpreadsBetweenPasses returns before calling it with none. For 1, 2, 4 and 9 the result is 3.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Nothing when no candidate was measured twice.
std::optional<PassSpreads> SpreadsBetweenPasses(const std::map<std::string, StabilityRecord::Range>& ranges) {
  PassSpreads found;
  std::vector<double> spreads;
  for (const auto& [name, range] : ranges) {
    if (range.lines < 2) continue;
    const double spread = Spread(range.fastest, range.slowest);
    spreads.push_back(spread);
    // The empty-name test takes the first candidate even at spread 0, so a result has a name to
    // print. Of equal spreads the first in name order stays.
    if (spread > found.largest_spread || found.largest_name.empty()) {
      found.largest_spread = spread;
      found.largest_name = name;
    }
    // The counts overlap: a spread of 4 % is counted in both.
    if (spread > kYellowBand) ++found.above_1;
    if (spread > kRedBand) ++found.above_3;
  }
  if (spreads.empty()) return std::nullopt;
  found.candidates = static_cast<int>(spreads.size());
  found.median_spread = Median(spreads);
  return found;
}

// Adds one figure to the fastest and slowest of its candidate.
void AddFigure(StabilityRecord::Range& range, double figure) {
  // A count of 0 marks a range with no figures yet, so its initial fastest and slowest are not
  // compared with anything.
  if (range.lines == 0 || figure < range.fastest) range.fastest = figure;
  if (range.lines == 0 || figure > range.slowest) range.slowest = figure;
  ++range.lines;
}

std::optional<DriftSummary> SummariseDrift(const StabilityRecord& record, double raw_median) {
  std::vector<const StabilityRecord::Measurement*> gauged;
  for (const auto& measurement : record.measurements) {
    if (Gauged(measurement)) gauged.push_back(&measurement);
  }
  if (gauged.empty()) return std::nullopt;
  // The first gauged measurement sets the reference speed. Its own change is therefore 0, so the
  // smallest and largest change lie on either side of zero or at it.
  const int64_t base = gauged.front()->gauges[0];
  const int64_t fast_level = GaugeFastLevel(record);
  DriftSummary drift;
  drift.measurements = static_cast<int>(gauged.size());
  // Each figure as if measured at the speed of the first reading.
  std::map<std::string, StabilityRecord::Range> ranges;
  for (const auto* measurement : gauged) {
    for (const int64_t gauge : measurement->gauges) {
      // With a base of 1000, a gauge of 1100 gives +10 % and one of 950 gives -5 %; speed_change
      // below is then 10 %.
      const double change = 100 * (static_cast<double>(gauge) / static_cast<double>(base) - 1);
      drift.largest_change = std::max(drift.largest_change, change);
      drift.smallest_change = std::min(drift.smallest_change, change);
    }
    // The measurement has already counted towards the speed change; only its figure is left out. A
    // candidate that keeps fewer than two figures this way drops out of the corrected spread.
    if (WhollyInSlowStretch(*measurement, fast_level)) {
      ++drift.slow_measurements;
      continue;
    }
    AddFigure(ranges[measurement->name], DriftCorrectedFigure(*measurement, base));
  }
  drift.speed_change = std::max(drift.largest_change, -drift.smallest_change);
  const std::optional<PassSpreads> spreads = SpreadsBetweenPasses(ranges);
  // Assigns only the PassSpreads part, so the drift fields set above survive. If no candidate has
  // two figures left, this part keeps its initial values, and the report checks the candidate
  // count before printing it.
  if (spreads) static_cast<PassSpreads&>(drift) = *spreads;
  // Drift explains the spread when correcting brings the median down to 1 % or to half the raw
  // one. A raw 4 % corrected to 1.8 % qualifies, and so does 1.5 % corrected to 0.9 %. A raw
  // median of 1 % or less needs no explanation.
  drift.explains_spread = spreads && raw_median > kYellowBand &&
                          (drift.median_spread <= kYellowBand || drift.median_spread <= raw_median / 2);
  return drift;
}

}  // namespace

void CollectFigures(const std::vector<std::string>& lines, char decimal_separator, StabilityRecord& record) {
  for (const std::string& line : lines) {
    const std::optional<double> measured = ComparableFigure(line, decimal_separator);
    if (!measured) continue;
    // Lines of one name share a range whatever their position, so the order of the lines does not
    // matter.
    AddFigure(record.candidates[LineName(line)], *measured);
  }
}

void RecordMeasurement(const std::string& line, const std::vector<int64_t>& gauge_readings,
                       char decimal_separator, StabilityRecord& record, const std::vector<double>& unrounded) {
  // Done before the line is judged, so that the trace also keeps the readings taken beside a
  // failed candidate.
  record.gauge_trace.insert(record.gauge_trace.end(), gauge_readings.begin(), gauge_readings.end());
  const std::optional<LineScores> found = ComparableScores(line, decimal_separator);
  if (!found) return;
  StabilityRecord::Measurement measurement;
  measurement.name = LineName(line);
  measurement.figure = found->figure;
  measurement.scores[0] = found->scores[0];
  measurement.scores[1] = found->scores[1];
  // The unrounded values are taken only if both round to exactly the scores in the line, so that
  // values belonging to another measurement are not mixed in. Otherwise the correction works from
  // the printed scores.
  if (unrounded.size() == 2 && ScoreFromSeconds(unrounded[0], 1) == found->scores[0] &&
      ScoreFromSeconds(unrounded[1], 1) == found->scores[1]) {
    measurement.unrounded[0] = unrounded[0];
    measurement.unrounded[1] = unrounded[1];
  }
  // An empty range gives 0, because its end must not be dereferenced; Gauged then rejects the
  // measurement.
  const auto fastest = [](auto from, auto to) { return from == to ? int64_t{0} : *std::min_element(from, to); };
  const auto end = gauge_readings.end();
  // Counted from the end, so that extra readings at the front, such as the lead-in, are ignored.
  // If NoOfRuns is 10, each sub-benchmark has 11 readings: of the last 22, the first 11 belong to
  // SubBench1 and the other 11 to SubBench2.
  if (gauge_readings.size() >= static_cast<std::size_t>(kGaugeReadingsPerCandidate)) {
    measurement.gauges[0] = fastest(end - kGaugeReadingsPerCandidate, end - kGaugeReadingsPerSubBench);
    measurement.gauges[1] = fastest(end - kGaugeReadingsPerSubBench, end);
  } else {
    // Too few readings to tell the sub-benchmarks apart, so both share the fastest of them all.
    measurement.gauges[0] = measurement.gauges[1] = fastest(gauge_readings.begin(), end);
  }
  record.measurements.push_back(std::move(measurement));
}

// DriftCorrectedFigure divides by these values, so a measurement has to pass this test before it
// is corrected.
bool Gauged(const StabilityRecord::Measurement& measurement) {
  return measurement.gauges[0] > 0 && measurement.gauges[1] > 0;
}

int64_t GaugeFastLevel(const StabilityRecord& record) {
  std::vector<int64_t> gauges;
  for (const auto& measurement : record.measurements) {
    if (Gauged(measurement)) {
      // Both sub-benchmarks go into one pool, as they are timed against the same gauge workload.
      gauges.push_back(measurement.gauges[0]);
      gauges.push_back(measurement.gauges[1]);
    }
  }
  return FastLevel(std::move(gauges));
}

bool WhollyInSlowStretch(const StabilityRecord::Measurement& measurement, int64_t fast_level) {
  // One slow sub-benchmark is enough. Each gauge is the fastest of its readings, so a slow gauge
  // means that no reading beside those runs was fast. At a level of 1000, gauges of 1000 and 1300
  // count as slow because 1300 is above 1250.
  const int64_t slowest = std::max(measurement.gauges[0], measurement.gauges[1]);
  return fast_level > 0 && static_cast<double>(slowest) > kSlowStretch * static_cast<double>(fast_level);
}

double DriftCorrectedFigure(const StabilityRecord::Measurement& measurement, int64_t base) {
  // A line whose sub-benchmark scores do not add up to its total (a score
  // rounded to 0) is read as its total alone.
  const double sum = measurement.scores[0] + measurement.scores[1];
  // The sum is compared exactly, without a tolerance.
  if (!(measurement.scores[0] > 0 && measurement.scores[1] > 0) || sum != measurement.figure) {
    return measurement.figure * static_cast<double>(base) / static_cast<double>(measurement.gauges[0]);
  }
  const bool unrounded = measurement.unrounded[0] > 0 && measurement.unrounded[1] > 0;
  double corrected = 0;
  for (int k = 0; k < 2; ++k) {
    // Rounding can hide more than drift does: 10.4 printed as 10 is already about 4 % off. The
    // unrounded values are used for both scores or for neither.
    const double score = unrounded ? measurement.unrounded[k] : measurement.scores[k];
    // A slower machine raises the gauge and the score together, so each score is scaled by base
    // over its own gauge. With base 1000, scores 200 and 300 and gauges 1000 and 1250, this gives
    // 200 + 240 = 440.
    corrected += score * static_cast<double>(base) / static_cast<double>(measurement.gauges[k]);
  }
  return corrected;
}

std::optional<StabilitySummary> SummariseStability(const StabilityRecord& record) {
  // Without a candidate measured twice there is no summary at all, even if alignment copies could
  // be compared.
  const std::optional<PassSpreads> spreads = SpreadsBetweenPasses(record.candidates);
  if (!spreads) return std::nullopt;
  StabilitySummary summary;
  static_cast<PassSpreads&>(summary) = *spreads;
  summary.drift = SummariseDrift(record, summary.median_spread);
  summary.interleave_seed = record.interleave_seed;
  summary.schedule = record.schedule;
  summary.timing = record.timing;
  summary.settling = record.settling;
  summary.runs_waited = record.runs_waited;
  summary.seconds_waited = record.seconds_waited;

  // Per candidate (base name), its fastest and its slowest copy, each by
  // the copy's fastest figure.
  std::map<std::string, std::pair<const std::string*, const std::string*>> copies;
  for (const auto& [name, range] : record.candidates) {
    if (name.size() < 2 || !IsCopyLetter(name.back())) continue;
    // The first copy seen starts as both fastest and slowest. The two names are references into
    // the map's pair, so assigning them below updates the map. The pointers refer to keys of the
    // record, which is not changed here.
    auto& [fastest, slowest] = copies.try_emplace(BaseName(name), &name, &name).first->second;
    if (range.fastest < record.candidates.at(*fastest).fastest) fastest = &name;
    // Ties go to the later copy here but to the earlier one above. Two copies with equal figures
    // thus form a pair with spread 0 instead of looking like a single copy.
    if (range.fastest >= record.candidates.at(*slowest).fastest) slowest = &name;
  }
  for (const auto& [base, pair] : copies) {
    // Both pointers are the same only when the candidate has a single copy here.
    if (pair.first == pair.second) continue;
    const double spread = Spread(record.candidates.at(*pair.first).fastest, record.candidates.at(*pair.second).fastest);
    if (spread > summary.largest_copy_spread || summary.copy_name1.empty()) {
      summary.largest_copy_spread = spread;
      // The names are stored in alphabetical order, so their order does not tell which copy was
      // faster.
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
  if (const auto& drift = summary->drift) {
    lines.push_back("Stability: the machine's own speed changed by " + percent(drift->speed_change) +
                    " during the run (drift gauge from " + SignedPercent(drift->smallest_change, decimal_separator) +
                    " to " + SignedPercent(drift->largest_change, decimal_separator) + " of its first reading).");
    // Skipped when no candidate kept two corrected figures, as there would be no name or median to
    // show.
    if (drift->candidates > 0) {
      lines.push_back("Stability: drift-corrected spread between passes: median " + percent(drift->median_spread) +
                      ", largest " + percent(drift->largest_spread) + " (" + drift->largest_name + "); " +
                      std::to_string(drift->above_1) + " above 1 %, " + std::to_string(drift->above_3) +
                      " above 3 %.");
    }
    if (drift->slow_measurements > 0) {
      // The 25 % in this text is kSlowStretch written out by hand, so a change to that constant
      // has to be made here too.
      std::string line = "Stability: " + std::to_string(drift->slow_measurements) + " of " +
                         std::to_string(drift->measurements) +
                         " measurements fell wholly in a slow stretch of the machine (drift gauge more than 25 % "
                         "above its usual fast reading), which no gauge corrects; the drift-corrected spread leaves "
                         "them out";
      // Suggested only when settling was off, since otherwise the waiting was already in use.
      if (!summary->settling) line += "; KESTREL_SETTLE=1 waits such stretches out before each run";
      lines.push_back(line + ".");
    }
  }
  if (!summary->copy_name1.empty()) {
    lines.push_back("Stability: largest spread between alignment copies " + percent(summary->largest_copy_spread) +
                    " (" + summary->copy_name1 + ", " + summary->copy_name2 + ").");
  }
  // Uses the median as the limit: with a median of 2 %, two candidates 1.5 % apart cannot be
  // ranked reliably.
  if (summary->median_spread > kYellowBand) {
    std::string line = "Stability: the median spread is above 1 %: the ranking of candidates closer than " +
                       percent(summary->median_spread) + " is not reliable on this machine";
    if (summary->drift && summary->drift->explains_spread) {
      line += "; most of it is the machine's own drift of " + percent(summary->drift->speed_change) +
              " (drift-corrected median " + percent(summary->drift->median_spread) + ")";
    }
    lines.push_back(line + ".");
  }
  // This schedule is reported even without a seed, when its rounds followed the list. For the
  // other schedules a line appears only if there was a seed.
  if (summary->schedule == BenchmarkSchedule::Runs) {
    lines.push_back("Stability: schedule: " + ScheduleDescription(summary->schedule) + ", every round " +
                    (summary->interleave_seed ? "in a random order, seed " + std::to_string(*summary->interleave_seed)
                                              : std::string("in list order")) +
                    ".");
  } else if (summary->interleave_seed) {
    lines.push_back("Stability: every pass measured the candidates in a random order, seed " +
                    std::to_string(*summary->interleave_seed) + ".");
  }
  // Whole runs are the default and get no line.
  if (summary->timing == BenchmarkTiming::Slices) {
    lines.push_back("Stability: timing: " + TimingDescription(summary->timing) + ".");
  }
  if (summary->settling) {
    lines.push_back("Stability: " + std::to_string(summary->runs_waited) +
                    " runs waited for a slow stretch of the machine to end, " +
                    FormatFixed(summary->seconds_waited, 1, decimal_separator) + " s in all.");
  }
  return lines;
}

// A one-line form of the same summary, which leaves out candidate names, slow measurements,
// schedule, timing and waiting. Its conditions match those of StabilityReportLines and should
// change with them, so that the two texts do not disagree.
std::string StabilityStatusText(const std::optional<StabilitySummary>& summary, char decimal_separator) {
  if (!summary) return "No candidate has two scores to compare";
  const auto percent = [decimal_separator](double spread) { return Percent(spread, decimal_separator); };
  std::string text = "Spread between passes: median " + percent(summary->median_spread) + ", largest " +
                     percent(summary->largest_spread) + "; " + std::to_string(summary->above_1) + " above 1 %, " +
                     std::to_string(summary->above_3) + " above 3 %";
  if (!summary->copy_name1.empty()) text += "; copies up to " + percent(summary->largest_copy_spread);
  if (summary->drift) {
    text += "; machine drift " + percent(summary->drift->speed_change);
    if (summary->drift->candidates > 0) text += ", drift-corrected median " + percent(summary->drift->median_spread);
  }
  if (summary->median_spread > kYellowBand) {
    text += "; rankings closer than " + percent(summary->median_spread) + " are not reliable";
    if (summary->drift && summary->drift->explains_spread) text += ", mostly machine drift";
  }
  return text;
}

}  // namespace kestrel
