// The stability summary over the report lines of a benchmark command: the
// spreads between passes, the copies, and the texts for standard error and
// the status bar.
#include "benchmark/stability.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {
namespace {

StabilityRecord Collect(const std::vector<std::string>& lines) {
  StabilityRecord record;
  CollectFigures(lines, '.', record);
  return record;
}

TEST(StabilityRecord, TakesOnlyBenchmarkLines) {
  const StabilityRecord record = Collect({
      "Trim_A_1_a\t0\t100\t100\t200",
      "Trim_A_1_a\t0\t105\t105\t210",
      "Trim_B_1_a\tFailed\t9999\t9999\t9999",  // a failed measurement is no figure
      "Trim_C_1_a\t4\tPassed",                 // a verdict line
      "Trim_D_1_a\t8",                         // an Align Check line
      "Trim_E_1_a\t0\t1\t1\tx",                // no number
      "Trim_F_1_a\t0\t0\t0\t0",                // a zero score has no spread
      "Trim_G_1_a\t0\t61728\t61728\t123456",  // six digits count whole
  });
  ASSERT_EQ(record.candidates.size(), 2u);
  const StabilityRecord::Range& a = record.candidates.at("Trim_A_1_a");
  EXPECT_EQ(a.fastest, 200);
  EXPECT_EQ(a.slowest, 210);
  EXPECT_EQ(a.lines, 2);
  EXPECT_EQ(record.candidates.at("Trim_G_1_a").fastest, 123456);
}

TEST(StabilitySummary, MedianLargestBandsAndCopies) {
  // Spreads between passes: A_a 4.9 %, A_b 0.0 %, B_a 2.0 %, C 1.0 % (not
  // above 1); D measured once counts for nothing. Copies of A: fastest 200
  // (a) against 202 (b), 1.0 %.
  StabilityRecord record = Collect({"Trim_A_1_a\t0\t1\t1\t200", "Trim_A_1_b\t4\t1\t1\t202",
                                    "Trim_B_1_a\t0\t1\t1\t100", "Trim_C_1\t0\t1\t1\t100", "Trim_D_1_a\t0\t1\t1\t50"});
  // The second pass, collected after a sort; a line kept from before is
  // collected again, which changes nothing.
  CollectFigures({"Trim_C_1\t0\t1\t1\t101", "Trim_A_1_a\t0\t1\t1\t210", "Trim_B_1_a\t0\t1\t1\t102",
                  "Trim_A_1_b\t4\t1\t1\t202", "Trim_A_1_a\t0\t1\t1\t200"},
                 '.', record);
  const auto summary = SummariseStability(record);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->candidates, 4);
  EXPECT_NEAR(summary->median_spread, (0.995 + 1.980) / 2, 0.001);
  EXPECT_NEAR(summary->largest_spread, 4.878, 0.001);
  EXPECT_EQ(summary->largest_name, "Trim_A_1_a");
  EXPECT_EQ(summary->above_1, 2);
  EXPECT_EQ(summary->above_3, 1);
  EXPECT_NEAR(summary->largest_copy_spread, 0.995, 0.001);
  EXPECT_EQ(summary->copy_name1, "Trim_A_1_a");
  EXPECT_EQ(summary->copy_name2, "Trim_A_1_b");

  EXPECT_EQ(StabilityReportLines(summary, ','),
            (std::vector<std::string>{
                "Stability: spread between passes over 4 candidates: median 1,5 %, largest 4,9 % (Trim_A_1_a); "
                "2 above 1 %, 1 above 3 %.",
                "Stability: largest spread between alignment copies 1,0 % (Trim_A_1_a, Trim_A_1_b).",
                "Stability: the median spread is above 1 %: the ranking of candidates closer than 1,5 % is not "
                "reliable on this machine.",
            }));
  EXPECT_EQ(StabilityStatusText(summary, '.'),
            "Spread between passes: median 1.5 %, largest 4.9 %; 2 above 1 %, 1 above 3 %; copies up to 1.0 %; "
            "rankings closer than 1.5 % are not reliable");
}

TEST(StabilitySummary, AStableRunHasNoReliabilityLine) {
  // Copies e and a single-copy name form no copy pair.
  const auto summary = SummariseStability(Collect(
      {"Trim_A_1_a\t0\t1\t1\t100", "Trim_A_1_a\t0\t1\t1\t100", "Trim_A_1_e\t0\t1\t1\t150", "Trim_A_1_e\t0\t1\t1\t150"}));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->median_spread, 0);
  EXPECT_TRUE(summary->copy_name1.empty());
  EXPECT_EQ(StabilityReportLines(summary, '.'),
            std::vector<std::string>{"Stability: spread between passes over 2 candidates: median 0.0 %, largest 0.0 % "
                                     "(Trim_A_1_a); 0 above 1 %, 0 above 3 %."});
  EXPECT_EQ(StabilityStatusText(summary, '.'),
            "Spread between passes: median 0.0 %, largest 0.0 %; 0 above 1 %, 0 above 3 %");
}

TEST(StabilitySummary, NoCandidateMeasuredTwice) {
  const auto summary = SummariseStability(Collect({"Trim_A_1_a\t0\t1\t1\t100", "Trim_B_1_a\tFailed\t9999\t9999\t9999",
                                                   "Trim_B_1_a\tFailed\t9999\t9999\t9999"}));
  EXPECT_FALSE(summary);
  EXPECT_EQ(StabilityReportLines(summary, '.'),
            std::vector<std::string>{"Stability: no candidate has two scores to compare, so there is no spread to report."});
  EXPECT_EQ(StabilityStatusText(summary, '.'), "No candidate has two scores to compare");
}

// --- The machine's drift -------------------------------------------------

struct Measured {
  const char* line;
  std::vector<int64_t> gauge;  // the readings sent with it, in the order taken
  std::vector<double> unrounded = {};
};

// As the commands build it: each line with its gauge as it comes back, and
// the report's lines before the duplicates go.
StabilityRecord Record(const std::vector<Measured>& measured) {
  StabilityRecord record;
  std::vector<std::string> lines;
  for (const Measured& m : measured) {
    RecordMeasurement(m.line, m.gauge, '.', record, m.unrounded);
    lines.push_back(m.line);
  }
  CollectFigures(lines, '.', record);
  return record;
}

// The readings sent with one candidate: any lead-in, then `first` beside
// every run of SubBench1 and `second` beside every run of SubBench2, each
// with one faster reading (`first_fastest`, `second_fastest`) among them.
std::vector<int64_t> Readings(std::vector<int64_t> lead_in, int64_t first, int64_t first_fastest, int64_t second,
                              int64_t second_fastest) {
  std::vector<int64_t> readings = std::move(lead_in);
  for (const auto& [usual, fastest] : {std::pair{first, first_fastest}, {second, second_fastest}}) {
    for (int k = 0; k < kGaugeReadingsPerSubBench; ++k) readings.push_back(k == 4 ? fastest : usual);
  }
  return readings;
}

TEST(StabilityDrift, ADriftThatExplainsTheSpreadIsNamed) {
  // Pass 2 ran on a machine 15 % slower for A and B (a spread of 14.0 %
  // between the passes: 30 of their mean 215); for C only SubBench2
  // was 10 % slower (SubBench1 120 -> 120, SubBench2 180 -> 198). Each
  // sub-benchmark's gauge is the fastest reading beside its runs.
  StabilityRecord record = Record({
      // The first candidate's three lead-in readings count only in the trace.
      {"Trim_A_1_a\t0\t120\t80\t200", Readings({980, 990, 1020}, 1010, 1000, 1005, 1000)},
      {"Trim_B_1_a\t0\t60\t40\t100", Readings({}, 1030, 1000, 1001, 1000)},
      {"Trim_C_1_a\t0\t120\t180\t300", Readings({}, 1000, 1000, 1000, 1000)},
      {"Trim_X_1_a\tFailed\t9999\t9999\t9999", {1200}},  // a failure has no figure to correct
      {"Trim_A_1_a\t0\t138\t92\t230", Readings({}, 1190, 1150, 1160, 1150)},
      {"Trim_B_1_a\t0\t69\t46\t115", Readings({}, 1152, 1150, 1151, 1150)},
      {"Trim_C_1_a\t0\t120\t198\t318", Readings({}, 1001, 1000, 1102, 1100)},
  });
  record.interleave_seed = 42;
  EXPECT_EQ(record.gauge_trace.size(), 3u + 6 * kGaugeReadingsPerCandidate + 1);
  ASSERT_EQ(record.measurements.size(), 6u);
  EXPECT_EQ(record.measurements[0].gauges[0], 1000);
  EXPECT_EQ(record.measurements[5].gauges[0], 1000);
  EXPECT_EQ(record.measurements[5].gauges[1], 1100);
  const auto summary = SummariseStability(record);
  ASSERT_TRUE(summary && summary->drift);
  EXPECT_TRUE(summary->drift->explains_spread);
  EXPECT_EQ(StabilityReportLines(summary, '.'),
            (std::vector<std::string>{
                "Stability: spread between passes over 3 candidates: median 14.0 %, largest 14.0 % (Trim_A_1_a); "
                "3 above 1 %, 3 above 3 %.",
                "Stability: the machine's own speed changed by 15.0 % during the run (drift gauge from +0.0 % to "
                "+15.0 % of its first reading).",
                "Stability: drift-corrected spread between passes: median 0.0 %, largest 0.0 % (Trim_A_1_a); "
                "0 above 1 %, 0 above 3 %.",
                "Stability: the median spread is above 1 %: the ranking of candidates closer than 14.0 % is not "
                "reliable on this machine; most of it is the machine's own drift of 15.0 % (drift-corrected median "
                "0.0 %).",
                "Stability: every pass measured the candidates in a random order, seed 42.",
            }));
  EXPECT_EQ(StabilityStatusText(summary, ','),
            "Spread between passes: median 14,0 %, largest 14,0 %; 3 above 1 %, 3 above 3 %; machine drift 15,0 %, "
            "drift-corrected median 0,0 %; rankings closer than 14,0 % are not reliable, mostly machine drift");
}

TEST(StabilityDrift, OneGaugeForTheWholeCandidateWouldMisreadASubBenchmarkThatDrifted) {
  // The same drift of C's SubBench2 alone, read against the gauge of the
  // whole candidate, would call C's SubBench1 10 % faster in pass 2.
  const auto summary = SummariseStability(Record({
      {"Trim_C_1_a\t0\t120\t180\t300", Readings({}, 1000, 1000, 1000, 1000)},
      {"Trim_C_1_a\t0\t120\t198\t318", Readings({}, 1001, 1000, 1102, 1100)},
  }));
  ASSERT_TRUE(summary && summary->drift);
  EXPECT_EQ(summary->drift->median_spread, 0.0);
}

TEST(StabilityDrift, CandidatesThatMoveOnASteadyMachineKeepTheirSpread) {
  const auto summary = SummariseStability(Record({
      {"Trim_A_1_a\t0\t100\t100\t200", {1000}},
      {"Trim_B_1_a\t0\t50\t50\t100", {1000}},
      {"Trim_A_1_a\t0\t115\t115\t230", {1000}},
      {"Trim_B_1_a\t0\t52\t52\t104", {1000}},
  }));
  ASSERT_TRUE(summary && summary->drift);
  EXPECT_FALSE(summary->drift->explains_spread);
  EXPECT_EQ(summary->drift->median_spread, summary->median_spread);
  const std::vector<std::string> lines = StabilityReportLines(summary, '.');
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "Stability: the machine's own speed changed by 0.0 % during the run (drift gauge from +0.0 % to "
                      "+0.0 % of its first reading).");
  EXPECT_EQ(lines[3], "Stability: the median spread is above 1 %: the ranking of candidates closer than 8.9 % is not "
                      "reliable on this machine.");
}

TEST(StabilityDrift, AMeasurementWhollyInASlowStretchIsLeftOutOfTheCorrectedSpread) {
  // A's SubBench1 in pass 2 ran in a slow stretch (gauge 1.6 times the
  // fast level) and slowed by 1.3 times: corrected, it would read 19 % fast.
  const auto summary = SummariseStability(Record({
      {"Trim_A_1_a\t0\t100\t100\t200", Readings({}, 1000, 1000, 1000, 1000)},
      {"Trim_B_1_a\t0\t50\t50\t100", Readings({}, 1000, 1000, 1000, 1000)},
      {"Trim_A_1_a\t0\t130\t100\t230", Readings({}, 1600, 1600, 1000, 1000)},
      {"Trim_B_1_a\t0\t51\t50\t101", Readings({}, 1000, 1000, 1000, 1000)},
  }));
  ASSERT_TRUE(summary && summary->drift);
  EXPECT_EQ(summary->drift->candidates, 1) << "A has one measurement left";
  const std::vector<std::string> lines = StabilityReportLines(summary, '.');
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "Stability: drift-corrected spread between passes: median 1.0 %, largest 1.0 % (Trim_B_1_a); "
                      "0 above 1 %, 0 above 3 %.");
  EXPECT_EQ(lines[3], "Stability: 1 of 4 measurements fell wholly in a slow stretch of the machine (drift gauge more "
                      "than 25 % above its usual fast reading), which no gauge corrects; the drift-corrected spread "
                      "leaves them out; KESTREL_SETTLE=1 waits such stretches out before each run.");
}

TEST(StabilityDrift, ALoneFastReadingMakesNoStretchOfTheRest) {
  // One sub-benchmark caught the host at an unusually fast moment (700):
  // beside it every other one would look 43 % slow.
  std::vector<Measured> measured;
  const char* lines[] = {"Trim_A_1_a\t0\t50\t50\t100", "Trim_B_1_a\t0\t50\t50\t100", "Trim_C_1_a\t0\t50\t50\t100",
                         "Trim_D_1_a\t0\t50\t50\t100", "Trim_E_1_a\t0\t50\t50\t100", "Trim_F_1_a\t0\t50\t50\t100"};
  for (int pass = 0; pass < 2; ++pass) {
    for (const char* line : lines) measured.push_back({line, Readings({}, 1000, 1000, 1000, 1000)});
  }
  measured[3].gauge = Readings({}, 1000, 700, 1000, 1000);
  const auto summary = SummariseStability(Record(measured));
  ASSERT_TRUE(summary && summary->drift);
  EXPECT_EQ(summary->drift->slow_measurements, 0);
  EXPECT_EQ(summary->drift->candidates, 6);
}

TEST(GaugeSettling, TheFastLevelIsTheTenthPercentile) {
  EXPECT_EQ(FastLevel({}), 0);
  EXPECT_EQ(FastLevel({1500}), 1500);
  EXPECT_EQ(FastLevel({2400, 1500, 1490, 2500, 1510, 1480, 700, 1520, 2450, 1500}), 1480) << "past the lone 700";
}

TEST(StabilityDrift, TheCorrectedSpreadReadsTheScoresBeforeRounding) {
  const auto readings = Readings({}, 1000, 1000, 1000, 1000);
  const auto summary = SummariseStability(Record({
      // 45.4 + 35.4 and 45.6 + 35.6: 80 and 82 rounded, 80.8 and 81.2 before.
      {"Trim_A_1_a\t0\t45\t35\t80", readings, {45.4, 35.4}},
      {"Trim_A_1_a\t0\t46\t36\t82", readings, {45.6, 35.6}},
      // Figures that do not round to the line's scores are not its own.
      {"Trim_B_1_a\t0\t45\t35\t80", readings, {45.4, 35.4}},
      {"Trim_B_1_a\t0\t46\t36\t82", readings, {44.0, 35.6}},
  }));
  ASSERT_TRUE(summary && summary->drift);
  EXPECT_NEAR(summary->median_spread, 2.469, 0.001);
  // B: 80.8 in pass 1, and its line's 82 in pass 2.
  EXPECT_NEAR(summary->drift->largest_spread, 1.474, 0.001);
  EXPECT_EQ(summary->drift->largest_name, "Trim_B_1_a");
  EXPECT_NEAR(summary->drift->median_spread, (0.494 + 1.474) / 2, 0.001);
}

TEST(StabilityDrift, WithoutGaugeReadingsTheSummaryIsAsBefore) {
  const auto summary = SummariseStability(Record({
      {"Trim_A_1_a\t0\t1\t1\t200", {}},
      {"Trim_A_1_a\t0\t1\t1\t230", {}},
  }));
  ASSERT_TRUE(summary);
  EXPECT_FALSE(summary->drift);
  EXPECT_EQ(StabilityReportLines(summary, '.').size(), 2u) << "the pass spread and the reliability line";
}

// --- Settling --------------------------------------------------------------

TEST(GaugeSettling, ARunWaitsOnlyWhileTheGaugeIsInASlowStretchAndOnlySoLong) {
  struct Case {
    const char* what;
    bool enabled;
    int64_t level, per_run, wait_left;
    std::vector<int64_t> readings;
    int64_t kept, waited;
    int runs_waited;
    int64_t wait_left_after;
  };
  const Case cases[] = {
      {"off: the first reading", false, 1000, 5000, 20000, {1500, 1000}, 1500, 0, 0, 20000},
      {"no stretch within 25 %", true, 1000, 5000, 20000, {1250, 1000}, 1250, 0, 0, 20000},
      {"a stretch waited out", true, 1000, 5000, 20000, {1500, 1600, 1100}, 1100, 3100, 1, 16900},
      // ... and the candidate's other runs wait no more.
      {"a run waits its own limit", true, 1000, 2000, 20000, {1500, 1500, 1500, 1000}, 1500, 3000, 1, 0},
      {"the candidate's limit", true, 1000, 5000, 1000, {1500, 1500, 1000}, 1500, 1500, 1, -500},
      {"no fast level yet: nothing waits", true, 0, 5000, 20000, {1500, 1000}, 1500, 0, 0, 20000},
  };
  for (const Case& c : cases) {
    GaugeSettling settling;
    settling.enabled = c.enabled;
    settling.level = c.level;
    settling.per_run = c.per_run;
    settling.wait_left = c.wait_left;
    std::size_t next = 0;
    std::string error;
    const auto kept = ReadBesideRun([&] { return GaugeReadings{{c.readings.at(next++)}, {}}; }, settling, error);
    EXPECT_EQ(kept, c.kept) << c.what;
    EXPECT_EQ(settling.waited, c.waited) << c.what;
    EXPECT_EQ(settling.runs_waited, c.runs_waited) << c.what;
    EXPECT_EQ(settling.wait_left, c.wait_left_after) << c.what;
    EXPECT_TRUE(error.empty()) << c.what;
  }
  GaugeSettling settling;
  settling.enabled = true;
  std::string error;
  EXPECT_FALSE(ReadBesideRun([] { return GaugeReadings{{}, "QueryPerformanceCounter failed"}; }, settling, error));
  EXPECT_EQ(error, "QueryPerformanceCounter failed");
}

}  // namespace
}  // namespace kestrel
