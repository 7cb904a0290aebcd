// The high-resolution counter (a monotonic nanosecond clock) and the
// processor's time-stamp counter. The timing core and the clock-rate
// measurement both use these.
#pragma once

#include <cstdint>

namespace kestrel::platform {

// Counts of CLOCK_MONOTONIC in nanoseconds; false when the clock is refused.
bool QueryPerformanceCounter(int64_t& value);
// Always 1,000,000,000 for the nanosecond counter; false when unavailable.
bool QueryPerformanceFrequency(int64_t& value);
uint64_t ReadTimeStampCounter();

}  // namespace kestrel::platform
