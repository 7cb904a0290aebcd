/*
 * Reads the monotonic clock as one nanosecond count, and the processor's time-stamp counter.
 */
#include "platform/counter.h"

#include <time.h>
#include <x86intrin.h>

namespace kestrel::platform {

bool QueryPerformanceCounter(int64_t& value) {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
  // 2 s and 5 ns give 2000000005.
  value = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return true;
}

bool QueryPerformanceFrequency(int64_t& value) {
  timespec resolution{};
  // Only tests that the clock is available; the resolution is dropped.
  if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0) return false;
  value = 1000000000;
  return true;
}

uint64_t ReadTimeStampCounter() { return __rdtsc(); }

}  // namespace kestrel::platform
