// The progress text of long commands and its estimate of the time left, over
// injected elapsed times.
#include "shell/progress.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

// The estimate is elapsed / done × (total − done). With 37 of 186 done in 178.8 s, that is 4.83 s
// × 149, about 720 s or 12 minutes. It needs at least one finished item and an elapsed time that
// is not negative, otherwise the text stops after the counts.
TEST(ProgressText, SaysWhatIsDoneAndEstimatesTheRestFromThePaceSoFar) {
  struct Case {
    const char* why;
    int done, total;
    double elapsed;
    const char* text;
  };
  const Case cases[] = {
      {"nothing done: no pace to go by", 0, 186, 5, "Benchmark All: 0 of 186 measurements"},
      {"149 left at 4.83 s each", 37, 186, 178.8, "Benchmark All: 37 of 186 measurements, about 12 minutes left"},
      {"90 s left rounds to two minutes", 1, 10, 10, "Benchmark All: 1 of 10 measurements, about 2 minutes left"},
      {"one minute is one", 5, 10, 60, "Benchmark All: 5 of 10 measurements, about 1 minute left"},
      {"45 s is still about a minute", 1, 4, 15, "Benchmark All: 1 of 4 measurements, about 1 minute left"},
      {"under 45 s", 1, 4, 14.9, "Benchmark All: 1 of 4 measurements, less than a minute left"},
      {"all done: nothing left to estimate", 186, 186, 1200, "Benchmark All: 186 of 186 measurements"},
      {"a clock that went back gives no estimate", 3, 10, -1, "Benchmark All: 3 of 10 measurements"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressText("Benchmark All", c.done, c.total, "measurements", c.elapsed), c.text) << c.why;
  }
  // 60 s for 12 candidates is 5 s each, so the 81 left need 405 s, or 6.75 minutes, which rounds
  // to 7.
  EXPECT_EQ(ProgressText("Validate All", 12, 93, "candidates", 60), "Validate All: 12 of 93 candidates, about 7 minutes left");
  // The spread schedule's rounds: the one under way, the last once all is done.
  EXPECT_EQ(ProgressText("Benchmark All", 0, 1860, "measurements", 0, 20), "Benchmark All: round 1 of 20, 0 of 1860 measurements");
  // Each round holds 1860 / 20 = 93 measurements, so 250 done means two full rounds and 64 of the
  // third. At 1 s each the remaining 1610 take 26.8 minutes.
  EXPECT_EQ(ProgressText("Benchmark All", 250, 1860, "measurements", 250, 20),
            "Benchmark All: round 3 of 20, 250 of 1860 measurements, about 27 minutes left");
  // 1860 / 93 + 1 would give round 21, so the round number has to stop at the total.
  EXPECT_EQ(ProgressText("Benchmark All", 1860, 1860, "measurements", 1860, 20),
            "Benchmark All: round 20 of 20, 1860 of 1860 measurements");
}

}  // namespace
}  // namespace kestrel
