#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "sysinfo/system_info.h"

namespace kestrel {
namespace {

// A counter that advances a fixed step per read and a time-stamp counter
// that runs at a fixed multiple of it: the measurement must find that
// multiple times the frequency, without any real waiting.
struct SimulatedClock {
  int64_t frequency = 1000000;
  int64_t now = 5000;
  int64_t step = 997;
  double cycles_per_count = 2.5;
  int refuse_after = -1;  // reads until the counter is refused; -1: never
  int64_t jump_at = -1;   // a counter value from which the next read leaps
  int64_t jump_by = 0;
  int reads = 0;

  ClockSources Sources() {
    return {[this](int64_t& value) {
              value = frequency;
              return true;
            },
            [this](int64_t& value) {
              if (refuse_after >= 0 && reads >= refuse_after) {
                errno = EINVAL;
                return false;
              }
              ++reads;
              now += step;
              if (jump_at >= 0 && now >= jump_at) {
                now += jump_by;
                jump_at = -1;
              }
              value = now;
              return true;
            },
            [this] { return static_cast<uint64_t>(static_cast<double>(now) * cycles_per_count); }};
  }
};

TEST(MeasureClockRate, ScalesCyclesByCounterFrequency) {
  SimulatedClock clock;
  EXPECT_NEAR(MeasureClockRate(clock.Sources()), 2.5e6, 2.5e6 * 1e-6);
  // Half a second of load and a quarter second of timing, by the counter.
  EXPECT_NEAR(clock.reads, 750000 / 997, 4);
}

TEST(MeasureClockRate, LongStallDoesNotOverflowTheProduct) {
  // Nanosecond counter, 3 GHz processor, and the thread loses ten seconds
  // inside the timed quarter: 3e10 cycles x 1e9 overflows 64 bits.
  SimulatedClock clock;
  clock.frequency = 1000000000;
  clock.step = 1000000;
  clock.cycles_per_count = 3.0;
  clock.jump_at = clock.now + 600000000;
  clock.jump_by = 10000000000;
  EXPECT_NEAR(MeasureClockRate(clock.Sources()), 3e9, 3e9 * 1e-6);
}

TEST(MeasureClockRate, RefusedCounterRaises) {
  for (int refuse_after : {0, 10}) {
    SimulatedClock clock;
    clock.refuse_after = refuse_after;
    try {
      MeasureClockRate(clock.Sources());
      ADD_FAILURE() << "no error after " << refuse_after << " reads";
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find("high-resolution counter"), std::string::npos) << e.what();
    }
  }
}

TEST(MeasureClockRate, RefusedFrequencyRaises) {
  SimulatedClock clock;
  ClockSources sources = clock.Sources();
  sources.frequency = [](int64_t&) { return false; };
  EXPECT_THROW(MeasureClockRate(sources), std::system_error);
}

}  // namespace
}  // namespace kestrel
