// The drift gauge: a fixed workload, independent of every candidate, timed
// right before each candidate's sub-benchmarks, between them and after them. The host's own speed changes
// for minutes at a time (clock boost, other guests, heat); the gauge's time
// says how much, so that a score can be read against the gauge taken with it.
//
// The gauge reads the same counter as the timing core and touches only
// memory prepared beforehand (PrepareDriftGauge, called in the workbench
// before a child is forked), so it runs wherever a candidate may run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "benchmark/timing.h"
#include "sysinfo/machine_checks.h"

namespace kestrel {

enum class GaugeWorkload {
  DependentIntegers,  // a chain of multiply-adds: the core's clock alone
  MemoryChase,        // dependent loads through a buffer larger than the caches
  ReferenceTrim,      // the reference routine over the first workload's strings
};

// The workload the benchmark commands time: of the three, the one whose
// time followed the candidates' scores most closely on a drifting guest
// (bench/drift_gauge_bench measures all three against the candidates).
inline constexpr GaugeWorkload kGaugeWorkload = GaugeWorkload::ReferenceTrim;
// Runs in one reading; the fastest counts, as for a sub-benchmark.
inline constexpr int kGaugeRuns = 5;
// Readings taken before the first candidate of a run: the first reading of
// a cold process is slow, and the run's first value must not be.
inline constexpr int kGaugeLeadInReadings = 3;
// Readings taken with each candidate: before its first sub-benchmark,
// between the two and after the second. A score is the fastest of runs
// spread over seconds, and a reading a few milliseconds long is easily
// caught by a moment of contention (a busy sibling thread, a preemption);
// the fastest of readings spread over the same seconds follows the score.
inline constexpr int kGaugeReadingsPerCandidate = 3;

const char* GaugeWorkloadName(GaugeWorkload workload);

// Builds what the workload needs (strings, a chase buffer) once per process.
void PrepareDriftGauge(GaugeWorkload workload = kGaugeWorkload);

// One run of the workload, in counter ticks. Throws "QueryPerformanceCounter
// failed" or "Tick counter wrapped around"; an unset read_counter reads the
// platform's counter.
int64_t TimeGaugeRun(GaugeWorkload workload, const CounterRead& read_counter = {});
// The fastest of `runs` runs.
int64_t ReadDriftGauge(GaugeWorkload workload, int runs, const CounterRead& read_counter = {});

// What the gauge sent back with one candidate: its readings in order (the
// last one taken right before the candidate), or why there are none.
struct GaugeReadings {
  std::vector<int64_t> ticks;
  std::string error;
};
// `readings` readings of kGaugeRuns runs each; a clock error ends them and
// keeps its message.
GaugeReadings TakeGaugeReadings(int readings, GaugeWorkload workload = kGaugeWorkload,
                                const CounterRead& read_counter = {});

// The gauge read back to back for `seconds`, for the drift check before a
// benchmark (long enough to see a drift of the host's speed that lasts,
// short enough to wait for).
inline constexpr double kDriftSampleSeconds = 2.0;
GaugeSample SampleDriftGauge(double seconds = kDriftSampleSeconds);

}  // namespace kestrel
