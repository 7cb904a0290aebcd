#include "benchmark/timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "platform/counter.h"
#include "platform/fault_guard.h"

namespace kestrel {

namespace {

// Kept out of line so that the measured code is only the two loops and the
// indirect call: nothing is allocated, nothing else is done per call.
__attribute__((noinline)) void TimedPasses(TrimFunction func,
                                           const std::vector<CountedString>& workload,
                                           int loops, CountedString* result) {
  for (int loop = 0; loop < loops; ++loop) {
    // The element count is taken from the array at each pass.
    const CountedString* strings = workload.data();
    const std::size_t count = workload.size();
    for (std::size_t i = 0; i < count; ++i) func(strings[i], result);
  }
}

// Releases the shared result variable when the sub-benchmark ends, however
// it ends.
struct ResultVariable {
  CountedString value = nullptr;
  ~ResultVariable() { StringClear(&value); }
};

// The quotient is formed in extended precision and stored as a double, as
// the x87 unit does with both operands loaded as integers.
double SecondsFromTicks(int64_t ticks, int64_t frequency) {
  return static_cast<double>(static_cast<long double>(ticks) / static_cast<long double>(frequency));
}

void CheckRunnable(TrimFunction func, int64_t frequency) {
  if (func == nullptr) throw std::runtime_error("No function selected");
  if (frequency <= 0) throw std::runtime_error("QueryPerformanceFrequency failed");
}

// One timed run between two counter reads.
int64_t TimedRun(TrimFunction func, const std::vector<CountedString>& workload, int loops,
                 const CounterRead& read_counter, CountedString* result) {
  const int64_t start = ReadCounter(read_counter);
  TimedPasses(func, workload, loops, result);
  const int64_t end = ReadCounter(read_counter);
  const int64_t delta = end - start;
  if (delta < 0) throw std::runtime_error("Tick counter wrapped around");
  return delta;
}

// One run timed in slices of slice_loops loops, each between two counter
// reads (the end of one slice is the start of the next). The loops that do
// not fill a whole slice run too, untimed, so the candidate does the run's
// whole work.
int64_t TimedSlicedRun(TrimFunction func, const std::vector<CountedString>& workload, int loops, int slice_loops,
                       const CounterRead& read_counter, CountedString* result) {
  const int slices = loops / slice_loops;
  int64_t fastest = 0;
  int64_t start = ReadCounter(read_counter);
  for (int slice = 0; slice < slices; ++slice) {
    TimedPasses(func, workload, slice_loops, result);
    const int64_t end = ReadCounter(read_counter);
    const int64_t delta = end - start;
    if (delta <= 0) throw SliceTimingError(SliceTicksError(delta));
    if (slice == 0 || delta < fastest) fastest = delta;
    start = end;
  }
  const int rest = loops - slices * slice_loops;
  if (rest > 0) TimedPasses(func, workload, rest, result);
  return SlicedRunTicks(fastest, slice_loops, loops);
}

// A run timed whole, or in slices when slice_loops is positive and a slice
// fits into the run; a run shorter than one slice is timed whole.
int64_t TimedRunOf(TrimFunction func, const std::vector<CountedString>& workload, int loops, int slice_loops,
                   const CounterRead& read_counter, CountedString* result) {
  if (slice_loops > 0 && loops >= slice_loops) {
    return TimedSlicedRun(func, workload, loops, slice_loops, read_counter, result);
  }
  return TimedRun(func, workload, loops, read_counter, result);
}

}  // namespace

int64_t ReadCounter(const CounterRead& read_counter) {
  int64_t value = 0;
  const bool ok = read_counter ? read_counter(value) : platform::QueryPerformanceCounter(value);
  if (!ok) throw std::runtime_error("QueryPerformanceCounter failed");
  return value;
}

int64_t SlicedRunTicks(int64_t fastest_slice_ticks, int slice_loops, int loops) {
  const long double ticks = static_cast<long double>(fastest_slice_ticks) * static_cast<long double>(loops) /
                            static_cast<long double>(slice_loops);
  return static_cast<int64_t>(llroundl(ticks));
}

std::string SliceTicksError(int64_t ticks) {
  return "A slice of a run took " + std::to_string(ticks) +
         " counter ticks: the counter did not move forward, so the run has no time and the candidate no score";
}

double ScoreFromSeconds(double seconds, double scale) {
  // long double is the x87 extended format here: the product of a double and
  // a scale of few significant bits is exact, and nearbyintl rounds with the
  // default mode, to nearest with ties to even.
  const long double product = static_cast<long double>(seconds) * static_cast<long double>(scale);
  return static_cast<double>(nearbyintl(product));
}

double ScoreFromTicks(int64_t ticks, int64_t frequency, double scale) {
  return ScoreFromSeconds(SecondsFromTicks(ticks, frequency), scale);
}

double UnroundedScore(int64_t ticks, int64_t frequency, double scale) {
  return static_cast<double>(static_cast<long double>(SecondsFromTicks(ticks, frequency)) *
                             static_cast<long double>(scale));
}

int64_t FastestRun(const std::vector<int64_t>& run_times) {
  int64_t fastest = run_times[FirstCountedRun - 1];
  for (std::size_t run = FirstCountedRun; run < run_times.size(); ++run) fastest = std::min(fastest, run_times[run]);
  return fastest;
}

std::string FormatScore(double score) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0f", score);
  return buffer;
}

double RunSubBench(TrimFunction func, const std::vector<CountedString>& workload, int loops,
                   double scale, int64_t frequency, std::vector<int64_t>& run_times,
                   const CounterRead& read_counter, const RunHook& beside_runs, int slice_loops) {
  CheckRunnable(func, frequency);
  if (run_times.size() != static_cast<std::size_t>(NoOfRuns)) run_times.assign(NoOfRuns, 0);

  ResultVariable result;
  // One guard for all runs: arming it costs about as much as a few calls of
  // a candidate, which must not be paid per call or show up in a measurement.
  platform::Guarded([&] {
    for (int run = 0; run < NoOfRuns; ++run) {
      if (beside_runs) beside_runs(run);
      run_times[static_cast<std::size_t>(run)] =
          TimedRunOf(func, workload, loops, slice_loops, read_counter, &result.value);
    }
    if (beside_runs) beside_runs(NoOfRuns);
  });

  return ScoreFromTicks(FastestRun(run_times), frequency, scale);
}

int64_t RunOneSubBenchRun(TrimFunction func, const std::vector<CountedString>& workload, int loops,
                          int warm_up_loops, int64_t frequency, const CounterRead& read_counter,
                          const std::function<void()>& before_timing, int slice_loops) {
  CheckRunnable(func, frequency);
  ResultVariable result;
  int64_t ticks = 0;
  platform::Guarded([&] {
    if (warm_up_loops > 0) TimedPasses(func, workload, warm_up_loops, &result.value);
    if (before_timing) before_timing();
    ticks = TimedRunOf(func, workload, loops, slice_loops, read_counter, &result.value);
  });
  return ticks;
}

std::string BenchmarkLine(const std::string& name, char digit, double s1, double s2) {
  const double sum = s1 + s2;
  return name + '\t' + digit + '\t' + FormatScore(s1) + '\t' + FormatScore(s2) + '\t' +
         FormatScore(sum);
}

std::string BenchmarkFailureLine(const std::string& name) {
  return name + "\tFailed\t9999\t9999\t9999";
}

}  // namespace kestrel
