// The processor's clock rate, measured against the high-resolution counter.
#include <cerrno>
#include <future>
#include <mutex>
#include <system_error>

#include "platform/counter.h"
#include "sysinfo/system_info.h"

namespace kestrel {
namespace {

[[noreturn]] void Refused(const char* what) {
  const int error = errno != 0 ? errno : EINVAL;
  throw std::system_error(error, std::system_category(), what);
}

int64_t ReadCounter(const ClockSources& sources) {
  int64_t value = 0;
  errno = 0;
  if (!sources.counter(value)) Refused("Cannot read the high-resolution counter");
  return value;
}

}  // namespace

ClockSources PlatformClockSources() {
  return {platform::QueryPerformanceFrequency, platform::QueryPerformanceCounter, platform::ReadTimeStampCounter};
}

double MeasureClockRate(const ClockSources& sources) {
  int64_t frequency = 0;
  errno = 0;
  if (!sources.frequency(frequency) || frequency <= 0) Refused("Cannot read the high-resolution counter frequency");
  const int64_t start = ReadCounter(sources);
  // Half a second of full load first, so the processor has left any
  // power-saving state before it is measured.
  while (ReadCounter(sources) < start + frequency / 2) {
  }
  const int64_t t1 = ReadCounter(sources);
  const uint64_t c1 = sources.time_stamp();
  int64_t t2 = t1;
  do {
    t2 = ReadCounter(sources);
  } while (t2 < t1 + frequency / 4);
  const uint64_t c2 = sources.time_stamp();
  if (t2 <= t1) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            "The high-resolution counter did not advance");
  }
  // cycles x counts-per-second in 128 bits: with a nanosecond counter the
  // 64-bit product overflows once the timed stretch reaches a few seconds
  // (a descheduled thread), which would give a wildly wrong rate.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(c2 - c1) * static_cast<uint64_t>(frequency);
  return static_cast<double>(static_cast<long double>(scaled) / static_cast<long double>(t2 - t1));
}

namespace {

std::mutex rate_mutex;
double rate = 0;
bool rate_valid = false;

}  // namespace

double MeasureClockRate() {
  std::lock_guard lock(rate_mutex);
  if (!rate_valid) {
    rate = MeasureClockRate(PlatformClockSources());
    rate_valid = true;
  }
  return rate;
}

void MeasureClockRateAhead() {
  // Held until the program ends: its destructor waits for a measurement
  // still under way, which then never outlives what it uses.
  static std::future<void> ahead;
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      ahead = std::async(std::launch::async, [] {
        try {
          MeasureClockRate();
        } catch (const std::system_error&) {
          // Left for the caller that needs the rate, which raises it.
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: the rate is measured when it is needed.
    }
  });
}

}  // namespace kestrel
