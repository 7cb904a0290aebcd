// How stable one benchmark command's measurements were: the spread between
// the passes of every candidate and between the alignment copies of one
// candidate, summed up over the whole catalogue after the command.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/drift_gauge.h"
#include "benchmark/pass_order.h"
#include "benchmark/run_timing.h"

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

  // Every benchmark line in the order measured: its two sub-benchmark
  // scores and total, with the drift gauge's reading taken with each
  // sub-benchmark (0: none).
  struct Measurement {
    std::string name;
    double figure = 0;
    double scores[2] = {0, 0};
    int64_t gauges[2] = {0, 0};
    // The two scores before rounding, when known (0: not).
    double unrounded[2] = {0, 0};
  };
  std::vector<Measurement> measurements;
  std::vector<int64_t> gauge_trace;  // every reading, those before the first candidate too
  std::string gauge_error;           // why the gauge could not be timed, once
  std::optional<uint32_t> interleave_seed;  // set when each pass (or round) ran in a random order
  BenchmarkSchedule schedule = BenchmarkSchedule::List;
  BenchmarkTiming timing = BenchmarkTiming::Whole;
  // Settling: whether it was on, the runs that waited for a slow stretch
  // to end and how long they waited in all.
  bool settling = false;
  int runs_waited = 0;
  double seconds_waited = 0;
};

// Adds the benchmark lines among `lines` (five fields, not failed, a
// positive figure); other lines are left out.
void CollectFigures(const std::vector<std::string>& lines, char decimal_separator, StabilityRecord& record);

// Adds one measurement as it comes back: its line (left out unless it is a
// benchmark line with a positive figure) and the gauge readings taken with
// it. Of the last kGaugeReadingsPerCandidate readings, the fastest of the
// first half is the first sub-benchmark's gauge and the fastest of the
// second half the second's; those before (the lead-in) only go into the
// trace. With fewer readings, the fastest of them all stands for both.
// `unrounded` holds the two scores before rounding, if known; they are kept
// only when they round to the line's scores.
void RecordMeasurement(const std::string& line, const std::vector<int64_t>& gauge_readings,
                       char decimal_separator, StabilityRecord& record, const std::vector<double>& unrounded = {});

// How far the host's own speed moved during the run, and the spread between
// passes once every figure is divided by the gauge reading taken with it.
// The spreads between the passes of every candidate measured at least twice.
struct PassSpreads {
  int candidates = 0;
  double median_spread = 0;
  double largest_spread = 0;
  std::string largest_name;
  int above_1 = 0;  // spreads above 1 %
  int above_3 = 0;  // and above 3 %, the red band
};

struct DriftSummary : PassSpreads {
  // The gauge's readings against the first one, in per cent of it: the
  // largest and the smallest (negative when the machine got faster).
  double largest_change = 0;
  double smallest_change = 0;
  double speed_change = 0;  // the larger of the two in size
  // The raw median is above 1 % and the corrected one is at most 1 % or
  // at most half of it: most of the spread is the machine, not the candidates.
  bool explains_spread = false;
  // Measurements with a sub-benchmark wholly in a slow stretch of the host
  // (its gauge more than kSlowStretch above the run's fast level):
  // candidates slow down by 1.2 to 1.9 times there while the gauge slows by
  // 1.6, so no gauge corrects them, and they are left out of the
  // corrected spreads.
  int slow_measurements = 0;
  int measurements = 0;
};

// Whether both sub-benchmarks of a measurement have a gauge reading.
bool Gauged(const StabilityRecord::Measurement& measurement);
// The fast level of the sub-benchmarks' gauges of the record (0: none), and
// whether a measurement had a sub-benchmark wholly in a slow stretch beside it.
int64_t GaugeFastLevel(const StabilityRecord& record);
bool WhollyInSlowStretch(const StabilityRecord::Measurement& measurement, int64_t fast_level);

// One measurement's total as if both sub-benchmarks had run at the speed
// of the gauge reading `base`, from the scores before rounding when known
// (the rounding alone moves a total of 80 by up to 1.2 %).
double DriftCorrectedFigure(const StabilityRecord::Measurement& measurement, int64_t base);

struct StabilitySummary : PassSpreads {
  // Largest spread between the fastest figures of two copies (a to d) of one
  // candidate; no names when no candidate had two copies measured.
  double largest_copy_spread = 0;
  std::string copy_name1, copy_name2;
  std::optional<DriftSummary> drift;  // none without two gauged measurements of a candidate
  std::optional<uint32_t> interleave_seed;
  BenchmarkSchedule schedule = BenchmarkSchedule::List;
  BenchmarkTiming timing = BenchmarkTiming::Whole;
  bool settling = false;
  int runs_waited = 0;
  double seconds_waited = 0;
};

// Nothing when no candidate has two scores to compare.
std::optional<StabilitySummary> SummariseStability(const StabilityRecord& record);

// For standard error: the spreads between passes, the machine's drift and
// the drift-corrected spreads, the copies, when the median is above 1 % the
// line that closer rankings are not reliable (naming the drift when it
// explains the spread), and the seed of a random order; the spread schedule
// names itself, and so does slice timing.
std::vector<std::string> StabilityReportLines(const std::optional<StabilitySummary>& summary,
                                              char decimal_separator);
// The same in one short text for a status bar.
std::string StabilityStatusText(const std::optional<StabilitySummary>& summary, char decimal_separator);

}  // namespace kestrel
