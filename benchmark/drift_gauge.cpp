/*
 * Times one of three fixed workloads in counter ticks, so that a change in the machine's own speed
 * shows up as a longer or shorter time. TimeGaugeRun does one run, ReadDriftGauge keeps the
 * fastest of several, and TakeGaugeReadings collects such readings and turns a clock exception
 * into an error text. ReadBesideRun and SampleDriftGauge build on readings of that form. The
 * strings and the chase buffer are process-wide, built on first use and not locked.
 */
#include "benchmark/drift_gauge.h"

#include <algorithm>
#include <stdexcept>

#include "benchmark/workloads.h"
#include "candidates/trim_contract.h"
#include "platform/counter.h"

namespace kestrel {

namespace {

// About two milliseconds each on a 3 GHz core.
constexpr int kIntegerSteps = 1500000;
constexpr int kTrimPasses = 800;
// 32 MiB of indices: past the last-level cache of most machines, so nearly
// every step waits for memory.
constexpr std::size_t kChaseEntries = std::size_t{1} << 23;
constexpr int kChaseSteps = 20000;

// The gauge's own copy of the first workload, released at program end like
// the workloads themselves.
struct GaugeStrings {
  std::vector<CountedString> strings;
  // The vector holds counted strings that it does not release itself, so each one is cleared by
  // hand.
  ~GaugeStrings() {
    for (CountedString& s : strings) StringClear(&s);
  }
};
GaugeStrings gauge_strings;
std::vector<uint32_t> chase;

__attribute__((noinline)) void DependentIntegers() {
  uint64_t x = 1;
  for (int i = 0; i < kIntegerSteps; ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    // Keeps the chain from being folded into a closed form.
    asm volatile("" : "+r"(x));
  }
}

__attribute__((noinline)) void MemoryChase() {
  uint32_t at = 0;
  for (int i = 0; i < kChaseSteps; ++i) {
    at = chase[at];
    // Nothing uses the final index; without this the compiler could drop the whole loop.
    asm volatile("" : "+r"(at));
  }
}

__attribute__((noinline)) void TrimStrings() {
  CountedString result = nullptr;
  for (int pass = 0; pass < kTrimPasses; ++pass) {
    for (const CountedString s : gauge_strings.strings) ReferenceTrim(s, &result);
  }
  // One result variable serves all the calls, so the last string left in it is released here.
  StringClear(&result);
}

// One cycle through every entry in an order that defeats the prefetchers:
// Sattolo's shuffle with a fixed generator of its own, so the program's
// random sequence is left alone.
void BuildChase() {
  chase.resize(kChaseEntries);
  for (std::size_t i = 0; i < kChaseEntries; ++i) chase[i] = static_cast<uint32_t>(i);
  uint64_t state = 0x9E3779B97F4A7C15u;
  // j stays strictly below i, which makes the permutation a single cycle. Allowing j == i could
  // leave short loops, and a chase caught in one would stay in the cache. Stopping at i = 1 also
  // keeps the modulus above zero.
  for (std::size_t i = kChaseEntries - 1; i > 0; --i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const std::size_t j = static_cast<std::size_t>(state % i);
    std::swap(chase[i], chase[j]);
  }
}

}  // namespace

const char* GaugeWorkloadName(GaugeWorkload workload) {
  switch (workload) {
    case GaugeWorkload::DependentIntegers: return "dependent integer loop";
    case GaugeWorkload::MemoryChase: return "memory-bound loop";
    case GaugeWorkload::ReferenceTrim: return "reference routine on the first workload";
  }
  return "";
}

void PrepareDriftGauge(GaugeWorkload workload) {
  if (workload == GaugeWorkload::ReferenceTrim && gauge_strings.strings.empty()) {
    FillSubBench1Strings(gauge_strings.strings);
  }
  if (workload == GaugeWorkload::MemoryChase && chase.empty()) BuildChase();
}

int64_t TimeGaugeRun(GaugeWorkload workload, const CounterRead& read_counter) {
  // Comes before the first counter read, so that a first build is not timed as part of the run.
  PrepareDriftGauge(workload);
  const int64_t start = ReadCounter(read_counter);
  switch (workload) {
    case GaugeWorkload::DependentIntegers: DependentIntegers(); break;
    case GaugeWorkload::MemoryChase: MemoryChase(); break;
    case GaugeWorkload::ReferenceTrim: TrimStrings(); break;
  }
  const int64_t end = ReadCounter(read_counter);
  if (end < start) throw std::runtime_error("Tick counter wrapped around");
  return end - start;
}

int64_t ReadDriftGauge(GaugeWorkload workload, int runs, const CounterRead& read_counter) {
  // The first run is made unconditionally, so a `runs` of 0 or less still gives a reading.
  int64_t fastest = TimeGaugeRun(workload, read_counter);
  for (int run = 1; run < runs; ++run) {
    const int64_t ticks = TimeGaugeRun(workload, read_counter);
    if (ticks < fastest) fastest = ticks;
  }
  return fastest;
}

GaugeReadings TakeGaugeReadings(int readings, int runs, GaugeWorkload workload, const CounterRead& read_counter) {
  GaugeReadings out;
  try {
    for (int i = 0; i < readings; ++i) out.ticks.push_back(ReadDriftGauge(workload, runs, read_counter));
  } catch (const std::exception& error) {
    // Drops the readings already taken: a caller gets the full number or an error, not a partial
    // list.
    out.ticks.clear();
    out.error = error.what();
  }
  return out;
}

int64_t FastLevel(std::vector<int64_t> readings) {
  if (readings.empty()) return 0;
  // With 25 readings this is index 2, the third smallest; with fewer than 10 it is index 0, the
  // minimum. nth_element reorders only this function's own copy.
  const auto at = readings.begin() + static_cast<std::ptrdiff_t>(readings.size() / 10);
  std::nth_element(readings.begin(), at, readings.end());
  return *at;
}

std::optional<int64_t> ReadBesideRun(const std::function<GaugeReadings()>& read_one, GaugeSettling& settling,
                                     std::string& error) {
  int64_t waited = 0;
  bool waiting = false;
  for (;;) {
    GaugeReadings reading = read_one();
    if (!reading.error.empty() || reading.ticks.empty()) {
      error = reading.error.empty() ? "the drift gauge gave no reading" : std::move(reading.error);
      return std::nullopt;
    }
    const int64_t ticks = reading.ticks.front();
    // Level 0 means nothing is slow. With a level of 1000, a reading of 1250 still passes and 1251
    // is slow.
    const bool slow = settling.level > 0 &&
                      static_cast<double>(ticks) > kSlowStretch * static_cast<double>(settling.level);
    if (!settling.enabled || !slow || waited >= settling.per_run || settling.wait_left <= 0) {
      if (waiting) ++settling.runs_waited;
      // A stretch that outlasts a run's wait is no passing contention but
      // a slower machine: the candidate's other runs wait no more.
      if (slow && waited >= settling.per_run) settling.wait_left = 0;
      return ticks;
    }
    waiting = true;
    // The discarded reading's own ticks are the wait, so a limit can be overshot by one reading
    // and wait_left can fall below zero. A slow reading is above zero, so the loop ends.
    waited += ticks;
    settling.waited += ticks;
    settling.wait_left -= ticks;
  }
}

GaugeSample SampleDriftGauge(double seconds) {
  GaugeSample sample;
  int64_t frequency = 0;
  int64_t start = 0;
  int64_t now = 0;
  if (!platform::QueryPerformanceFrequency(frequency) || !platform::QueryPerformanceCounter(start)) {
    sample.error = "QueryPerformanceCounter failed";
    return sample;
  }
  PrepareDriftGauge();
  // The time is checked after each reading, so even zero seconds gives one.
  do {
    const GaugeReadings reading = TakeGaugeReadings(1);
    if (!reading.error.empty()) {
      sample.error = reading.error;
      return sample;
    }
    sample.readings.push_back(reading.ticks.front());
    if (!platform::QueryPerformanceCounter(now)) {
      sample.error = "QueryPerformanceCounter failed";
      return sample;
    }
  } while (static_cast<double>(now - start) < seconds * static_cast<double>(frequency));
  sample.seconds = static_cast<double>(now - start) / static_cast<double>(frequency);
  return sample;
}

}  // namespace kestrel
