// The spread schedule's work as its child does it (the benchmark-run work
// kind) and as the workbench gathers it: one round's runs and gauge readings
// in their places, and a pass of rounds turned into one measurement's report.
#include "shell/benchmark_work.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "benchmark/drift_gauge.h"
#include "benchmark/timing.h"
#include "benchmark/workloads.h"
#include "shell/candidate_work.h"
#include "support/stand_in_catalogue.h"

namespace kestrel {
namespace {

using namespace testing;

class BenchmarkWorkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (SubBench1Strings.empty()) FillSubBench1Strings();
    if (SubBench2Strings.empty()) FillSubBench2Strings();
  }
  static void TearDownTestSuite() { ReleaseWorkloads(); }

  // A round on a counter whose every run takes `ticks`, with a gauge that
  // notes each call and reads 1000 + its number.
  CandidateReport Round(TrimFunction func, int run, int lead_in, int64_t ticks) {
    BenchmarkSettings settings;
    settings.sub_bench1_loops = settings.sub_bench2_loops = 1;
    settings.counter_frequency = 1000;
    settings.gauge_readings = lead_in;
    WorkContext context;
    context.candidate = func;
    context.seams.query_counter = [this, ticks](int64_t& value) {
      now_ += (reads_++ % 2) ? ticks : 0;
      value = now_;
      return true;
    };
    context.seams.read_gauge = [this](int readings, int runs) {
      gauge_calls_.push_back(std::to_string(readings) + "x" + std::to_string(runs));
      GaugeReadings gauge;
      for (int i = 0; i < readings; ++i) gauge.ticks.push_back(1000 + static_cast<int64_t>(gauge_calls_.size()));
      return gauge;
    };
    return DoWork(SpreadRunRequest("Trim_TST_Pas_1_a", settings, run), context);
  }

  int64_t now_ = 0;
  int reads_ = 0;
  std::vector<std::string> gauge_calls_;
};

TEST_F(BenchmarkWorkTest, ARoundTimesOneRunOfEachSubBenchmarkWithTheGaugeBesideIt) {
  // A middle round: the gauge's cold first run dropped, then one reading
  // before each sub-benchmark's run.
  CandidateReport round = Round(StandInTrimAt0, 4, 0, 500);
  EXPECT_EQ(round.verdict, kVerdictPassed);
  EXPECT_EQ(round.run_times, (std::vector<int64_t>{500, 500}));
  EXPECT_EQ(gauge_calls_, (std::vector<std::string>{"1x1", "1x1", "1x1"}));
  EXPECT_EQ(round.gauge_ticks, (std::vector<int64_t>{1002, 1003})) << "the dropped reading is not sent";

  // The run's first child takes the lead-in; the last round reads after
  // each run too.
  gauge_calls_.clear();
  round = Round(StandInTrimAt0, NoOfRuns - 1, 3, 400);
  EXPECT_EQ(gauge_calls_, (std::vector<std::string>{"3x5", "1x1", "1x1", "1x1", "1x1"}));
  EXPECT_EQ(round.gauge_ticks, (std::vector<int64_t>{1001, 1001, 1001, 1002, 1003, 1004, 1005}));

  EXPECT_EQ(Round(StandInThrows, 0, 0, 500).verdict, kVerdictFailed);
  EXPECT_EQ(Round(StandInFaults, 0, 0, 500).verdict, kVerdictFailed);
}

TEST_F(BenchmarkWorkTest, APassOfRoundsScoresTheFastestRunOfEachSubBenchmark) {
  SpreadRuns runs;
  for (int run = 0; run < NoOfRuns; ++run) {
    CandidateReport round;
    round.verdict = kVerdictPassed;
    round.run_times = {run == 6 ? 450 : 500, run == 2 ? 240 : 250};
    const bool last = run == NoOfRuns - 1;
    round.gauge_ticks = run == 0 ? std::vector<int64_t>{7, 7, 7, 11, 21} : std::vector<int64_t>{11, 21};
    if (last) round.gauge_ticks = {11, 12, 21, 22};
    round.gauge_waited = 5;
    runs.Add(round, run, run == 0 ? 3 : 0);
  }
  const CandidateReport report = runs.Report(1000);
  EXPECT_EQ(report.verdict, kVerdictPassed);
  EXPECT_EQ(report.scores, (std::vector<double>{108, 48}));  // 0.45 s × 240, 0.24 s × 200
  EXPECT_EQ(report.fastest_ticks, (std::vector<int64_t>{450, 240}));
  ASSERT_EQ(report.gauge_ticks.size(), 3u + kGaugeReadingsPerCandidate);
  EXPECT_EQ(report.gauge_ticks[3 + kGaugeReadingsPerSubBench - 1], 12) << "the first sub-benchmark's, after its last run";
  EXPECT_EQ(report.gauge_ticks.back(), 22);
  EXPECT_EQ(report.gauge_waited, 5 * NoOfRuns);

  SpreadRuns cut;
  CandidateReport one_run;
  one_run.verdict = kVerdictPassed;
  one_run.run_times = {500};
  EXPECT_THROW(cut.Add(one_run, 0, 0), CandidateFailure) << "a round sends both runs";
  one_run.run_times = {500, 250};
  one_run.gauge_ticks = {1};
  EXPECT_THROW(cut.Add(one_run, 0, 0), CandidateFailure) << "and a reading before each";
  cut.Fail();
  EXPECT_EQ(cut.Report(1000).verdict, kVerdictFailed);
}

}  // namespace
}  // namespace kestrel
