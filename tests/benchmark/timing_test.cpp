// The timing core: score rounding in extended precision, the fastest of the
// runs, the counter failures, and what the measured loop hands the candidate.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "benchmark/run_timing.h"
#include "benchmark/timing.h"
#include "benchmark/workloads.h"
#include "platform/fault_guard.h"
#include "support/stand_in_catalogue.h"

namespace kestrel {
namespace {

using testing::StandInCalls;
using testing::StandInCounting;
using testing::StandInLastResult;
using testing::StandInResultMismatches;

// Checks how counter ticks turn into scores and how the measuring loops drive a candidate, using
// scripted counters so that the expected times are exact. ScriptedCounter suits runs timed whole,
// with a pair of reads per run, and SliceCounter suits runs timed in slices, where one read ends a
// slice and begins the next. Both are passed by reference, so a test can look at the number of
// reads afterwards. The fixture shares one filled workload among its tests. The StandIn call
// counts are globals, so a test that checks them sets them to zero first.
TEST(Score, RoundsTheExtendedProductHalvesToEven) {
  struct Case {
    const char* why;
    int64_t ticks, frequency;
    double scale, score;
  } cases[] = {
      {"0.6375 s in SubBench1", 637500000, 1000000000, SubBench1Scale, 153},
      {"0.637 s in SubBench2 is 127.4", 637000000, 1000000000, SubBench2Scale, 127},
      {"exactly 2.5 goes down to the even 2", 1, 2, 5.0, 2},
      {"exactly 3.5 goes up to the even 4", 1, 2, 7.0, 4},
      {"less than half a unit scores 0", 1, 1000000000, SubBench1Scale, 0},
      // 5/400 s is a double a little above 0.0125; times 200 it is exactly
      // 2.5 + 1.4e-16 with a 64-bit significand, which rounds up, while a
      // double product would round to 2.5 and then down to 2.
      {"the product keeps the bits a double would drop", 5, 400, SubBench2Scale, 3},
  };
  for (const Case& c : cases) {
    // The score is ticks / frequency × scale, rounded to a whole number: 637500000 / 1000000000 ×
    // 240 = 153. The exact comparison on doubles is sound because the expected scores are small
    // integers.
    EXPECT_EQ(ScoreFromTicks(c.ticks, c.frequency, c.scale), c.score) << c.why;
  }
  EXPECT_EQ(std::nearbyint((5.0 / 400.0) * 200.0), 2.0) << "the double product differs";
}

TEST(Score, WrittenAsPlainDigits) {
  EXPECT_EQ(FormatScore(153), "153");
  EXPECT_EQ(FormatScore(0), "0");
  EXPECT_EQ(FormatScore(123456789), "123456789");
  // The last column is the sum of the two scores, 153 + 127 = 280.
  EXPECT_EQ(BenchmarkLine("X_a", 'C', 153, 127), "X_a\tC\t153\t127\t280");
  EXPECT_EQ(BenchmarkFailureLine("X_a"), "X_a\tFailed\t9999\t9999\t9999");
}

// A counter that hands out start and end readings whose differences are the
// given run times; read number `fail_at` (1-based) fails.
struct ScriptedCounter {
  std::vector<int64_t> run_ticks;
  // Reads are counted from 1, so the default 0 matches no read and the counter does not fail.
  int fail_at = 0;
  int reads = 0;
  int64_t now = 1000;
  bool operator()(int64_t& value) {
    ++reads;
    if (reads == fail_at) return false;
    // Read 2 takes element 0, read 4 element 1, and so on. The modulo starts the list over, so a
    // single entry serves every run.
    if (reads % 2 == 0) now += run_ticks[static_cast<std::size_t>((reads / 2 - 1) % run_ticks.size())];
    value = now;
    return true;
  }
};

class SubBenchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Filled once for the suite, since these tests only read the strings, and skipped if the
    // workload is already there.
    if (SubBench1Strings.empty()) FillSubBench1Strings();
  }
  static void TearDownTestSuite() { ReleaseWorkloads(); }
  // GoogleTest builds a new fixture object for each test, so this starts out empty every time.
  std::vector<int64_t> run_times_;
};

TEST_F(SubBenchTest, ScoresTheFastestOfTenRuns) {
  ScriptedCounter counter{{900, 700, 800, 500, 600, 900, 900, 900, 900, 800}};
  // At 1000 ticks per second the fourth run, 500 ticks, is the fastest. std::ref keeps the count
  // of reads in this object, where the last check needs it.
  const double score = RunSubBench(StandInCounting, SubBench1Strings, 1, SubBench1Scale, 1000,
                                   run_times_, std::ref(counter));
  EXPECT_EQ(score, 120);  // 0.5 s × 240
  EXPECT_EQ(run_times_, (std::vector<int64_t>{900, 700, 800, 500, 600, 900, 900, 900, 900, 800}));
  EXPECT_EQ(counter.reads, 2 * NoOfRuns) << "the counter is read around runs, not calls";
}

TEST_F(SubBenchTest, CallsEveryElementWithOneSharedResult) {
  // These globals outlive a test, so leftovers from an earlier one would spoil the exact counts
  // below.
  StandInCalls = 0;
  StandInResultMismatches = 0;
  StandInLastResult = nullptr;
  RunSubBench(StandInCounting, SubBench1Strings, 3, SubBench1Scale, 1000, run_times_);
  // Exact equality also shows that no untimed calls are added when no warm-up is asked for.
  EXPECT_EQ(StandInCalls, NoOfRuns * 3 * 122);
  EXPECT_EQ(StandInResultMismatches, 0) << "each call gets the previous call's result";
}

TEST_F(SubBenchTest, CounterFailuresRaiseTheirMessages) {
  // In the rows the second value of the counter is fail_at: read 8 is the end of run 4, as each
  // run takes two reads. In the last row run 2 starts at 1100 and ends at 1099, so its difference
  // is negative.
  struct Case {
    const char* why;
    ScriptedCounter counter;
    const char* message;
  } cases[] = {
      {"start of the first run", {{100}, 1}, "QueryPerformanceCounter failed"},
      {"end of the fourth run", {{100}, 8}, "QueryPerformanceCounter failed"},
      {"end below start", {{100, -1}}, "Tick counter wrapped around"},
  };
  // The reference is not const because reading the counter changes it.
  for (Case& c : cases) {
    try {
      RunSubBench(StandInCounting, SubBench1Strings, 1, SubBench1Scale, 1000, run_times_,
                  std::ref(c.counter));
      // Reached only if the call returns. The try block is used instead of EXPECT_THROW because
      // the message is compared too.
      ADD_FAILURE() << c.why << ": no error";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.message) << c.why;
    }
  }
}

// A run of its own: the warm-up's calls come before the counter is first
// read and before the gauge's turn, and only the timed loops are timed.
TEST_F(SubBenchTest, OneRunWarmsUpUntimedThenTimesItsLoops) {
  StandInCalls = 0;
  // -1 means "not recorded yet", which keeps it apart from a true reading of zero calls.
  int calls_before_counter = -1;
  int calls_at_gauge = -1;
  ScriptedCounter counter{{450}};
  const auto read = [&](int64_t& value) {
    // Only the first read records the calls. The later read, after the timed loops, must not
    // overwrite it.
    if (calls_before_counter < 0) calls_before_counter = StandInCalls;
    return counter(value);
  };
  // Three timed loops after two for warming up: 2 × 122 = 244 calls before the first read and 5 ×
  // 122 = 610 in all. The counter goes from 1000 to 1450, so warm-up adds nothing to the 450
  // ticks.
  const int64_t ticks = RunOneSubBenchRun(StandInCounting, SubBench1Strings, 3, 2, 1000, read,
                                          [&] { calls_at_gauge = StandInCalls; });
  EXPECT_EQ(ticks, 450);
  EXPECT_EQ(calls_at_gauge, 2 * 122) << "two warm-up loops, then the gauge";
  EXPECT_EQ(calls_before_counter, 2 * 122);
  EXPECT_EQ(StandInCalls, 5 * 122);
  EXPECT_EQ(counter.reads, 2);
  EXPECT_THROW(RunOneSubBenchRun(testing::StandInFaults, SubBench1Strings, 1, 1, 1000), platform::FaultError)
      << "a fault in the warm-up is the candidate's too";
  EXPECT_THROW(RunOneSubBenchRun(StandInCounting, SubBench1Strings, 1, 0, 0), std::runtime_error);
}

TEST_F(SubBenchTest, CandidateFaultsAndExceptionsPassThrough) {
  EXPECT_THROW(RunSubBench(testing::StandInThrows, SubBench1Strings, 1, SubBench1Scale, 1000, run_times_),
               std::runtime_error);
  EXPECT_THROW(RunSubBench(testing::StandInFaults, SubBench1Strings, 1, SubBench1Scale, 1000, run_times_),
               platform::FaultError);
}

// --- Slice timing ------------------------------------------------------------

// A counter that advances by the next of `slice_ticks` at every read but
// the first, as reads chained slice after slice see it.
struct SliceCounter {
  std::vector<int64_t> slice_ticks;
  int reads = 0;
  int64_t now = 1000;
  bool operator()(int64_t& value) {
    // The increment is done before the index is worked out: at the second read, reads is already 2
    // and the index is 0. The first read only sets the starting point.
    if (reads++ > 0) now += slice_ticks[static_cast<std::size_t>((reads - 2) % slice_ticks.size())];
    value = now;
    return true;
  }
};

// A run's time is its fastest slice × loops / slice loops: 100 × 6 / 2 = 300, although one slice
// took 900. Seven loops in slices of two give three full slices and one loop left over, so 100 × 7
// / 2 = 350. Three chained slices need four reads, and a run timed whole needs two.
TEST_F(SubBenchTest, ASlicedRunTakesItsFastestSlicePerLoopTimesItsLoops) {
  struct Case {
    const char* why;
    int loops, slice_loops;
    std::vector<int64_t> slice_ticks;
    int64_t run_ticks;
    int reads;  // of the counter per run
  } cases[] = {
      {"an interrupted slice does not count", 6, 2, {100, 900, 100}, 300, 4},
      {"the fastest slice wherever it falls", 6, 2, {130, 120, 101}, 303, 4},
      {"loops that fill no slice run untimed", 7, 2, {100, 100, 100}, 350, 4},
      {"a run shorter than a slice is timed whole", 1, 2, {100, 100}, 100, 2},
      {"without slice loops the run is timed whole", 6, 0, {600}, 600, 2},
  };
  for (const Case& c : cases) {
    StandInCalls = 0;
    SliceCounter counter{c.slice_ticks};
    const int64_t ticks = RunOneSubBenchRun(StandInCounting, SubBench1Strings, c.loops, 0, 1000, std::ref(counter),
                                            {}, c.slice_loops);
    EXPECT_EQ(ticks, c.run_ticks) << c.why;
    EXPECT_EQ(counter.reads, c.reads) << c.why;
    // Loops outside any slice still have to call the candidate, so the count follows loops and not
    // the number of slices timed.
    EXPECT_EQ(StandInCalls, c.loops * SubBench1NoOfStrings) << c.why << ": the run's whole work is done";
  }
  // Ten runs of slices: each run's time from its own slices, the score
  // from the fastest run.
  // Runs of three slices, 7 ticks between the runs: 300, then 240.
  SliceCounter counter{{100, 100, 500, 7, 80, 90, 85, 7}};
  // Each run takes four reads, so the eight steps last two runs and the ten runs alternate between
  // 300 and 240. Run 1 is 100 × 3, ignoring its slice of 500, and run 2 is 80 × 3. The 7 falls on
  // the first read of a run, outside any slice.
  const double score = RunSubBench(StandInCounting, SubBench1Strings, 6, SubBench1Scale, 1000, run_times_,
                                   std::ref(counter), {}, 2);
  EXPECT_EQ(run_times_[0], 300);
  EXPECT_EQ(run_times_[1], 240);
  EXPECT_EQ(score, 58) << "0.24 s × 240 = 57.6";
}

TEST_F(SubBenchTest, ASliceWhoseCounterDidNotMoveForwardFailsTheRunNeverScoringZero) {
  // The bad step is the second slice of the first run. Being the smallest, it would become the
  // fastest slice if it were accepted, and 0 ticks would give a score of 0.
  for (const int64_t bad : {int64_t{0}, int64_t{-5}}) {
    SliceCounter counter{{100, bad, 100}};
    try {
      RunSubBench(StandInCounting, SubBench1Strings, 6, SubBench1Scale, 1000, run_times_, std::ref(counter), {}, 2);
      ADD_FAILURE() << bad << " ticks: no error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), SliceTicksError(bad));
      // The comparison above takes its text from the helper, so it would not notice if the helper
      // lost the number. This one looks for the number itself, such as "-5 counter ticks".
      EXPECT_NE(std::string(error.what()).find(std::to_string(bad) + " counter ticks"), std::string::npos);
    }
  }
}

TEST(Timing, TheVariableTakesItsValuesAndRefusesOthersNamingThem) {
  struct Case {
    const char* value;
    // nullopt marks a value that must be refused. Matching is exact, so a different case or a
    // missing letter is refused too.
    std::optional<BenchmarkTiming> timing;
  } cases[] = {
      {nullptr, BenchmarkTiming::Whole}, {"", BenchmarkTiming::Whole},  {"whole", BenchmarkTiming::Whole},
      {"slices", BenchmarkTiming::Slices}, {"slice", std::nullopt},     {"Slices", std::nullopt},
      {"1", std::nullopt},
  };
  for (const Case& c : cases) {
    // Starts with text in it, so the check for an empty error proves that success clears it.
    std::string error = "stale";
    EXPECT_EQ(ParseTiming(c.value, error), c.timing) << (c.value ? c.value : "unset");
    if (c.timing) {
      EXPECT_EQ(error, "");
    } else {
      // The branch follows the table row and not the parsed result, so the null row, which expects
      // a timing, never reaches this concatenation.
      EXPECT_EQ(error, std::string("KESTREL_TIMING=") + c.value +
                           " is no timing: it takes slices (every run timed in slices of about 1 ms) or whole "
                           "(every run timed whole, as when unset)");
    }
  }
  EXPECT_STREQ(TimingName(BenchmarkTiming::Whole), "whole");
  EXPECT_STREQ(TimingName(BenchmarkTiming::Slices), "slices");
}

}  // namespace
}  // namespace kestrel
