// The random order of Benchmark All's passes: every candidate once, the same
// order for the same seed and pass, and the program's random sequence left
// where it was.
#include "benchmark/pass_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>

#include "benchmark/random.h"

namespace kestrel {
namespace {

TEST(PassOrder, EveryCandidateOnceInAnOrderFixedBySeedAndPass) {
  const uint32_t seed_before = RandomSeed;
  std::vector<int> sorted(93);
  std::iota(sorted.begin(), sorted.end(), 0);
  const std::vector<int> first = InterleavedOrder(93, 12345, 0);
  std::vector<int> check = first;
  std::sort(check.begin(), check.end());
  EXPECT_EQ(check, sorted) << "a permutation";
  EXPECT_NE(first, sorted);
  EXPECT_EQ(InterleavedOrder(93, 12345, 0), first) << "a seed repeats its order";
  EXPECT_NE(InterleavedOrder(93, 12345, 1), first) << "the next pass has an order of its own";
  EXPECT_NE(InterleavedOrder(93, 12346, 0), first);
  EXPECT_EQ(RandomSeed, seed_before) << "the workloads' and the suite's sequence is not moved";
  EXPECT_TRUE(InterleavedOrder(0, 1, 0).empty());
  EXPECT_EQ(InterleavedOrder(1, 1, 0), std::vector<int>{0});
}

// KESTREL_INTERLEAVE: unset, empty or 0 for the list, 1 for a random order
// of each pass, runs for the spread schedule; anything else is refused with
// the values it takes.
TEST(Schedule, TheVariableTakesItsValuesAndRefusesOthersNamingThem) {
  struct Case {
    const char* value;
    std::optional<BenchmarkSchedule> schedule;
  } cases[] = {
      {nullptr, BenchmarkSchedule::List}, {"", BenchmarkSchedule::List},   {"0", BenchmarkSchedule::List},
      {"1", BenchmarkSchedule::Interleave}, {"runs", BenchmarkSchedule::Runs}, {"Runs", std::nullopt},
      {"2", std::nullopt},                 {"runs ", std::nullopt},          {"list", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string error = "stale";
    const std::optional<BenchmarkSchedule> schedule = ParseSchedule(c.value, error);
    EXPECT_EQ(schedule, c.schedule) << (c.value ? c.value : "unset");
    if (c.schedule) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error, std::string("KESTREL_INTERLEAVE=") + c.value +
                           " is no schedule: it takes 1 (each pass in a random order), runs (each candidate's runs "
                           "spread over the whole run) or 0 (list order, as when unset)");
    }
  }
  EXPECT_STREQ(ScheduleName(BenchmarkSchedule::List), "list");
  EXPECT_STREQ(ScheduleName(BenchmarkSchedule::Interleave), "interleave");
  EXPECT_STREQ(ScheduleName(BenchmarkSchedule::Runs), "runs");
}

}  // namespace
}  // namespace kestrel
