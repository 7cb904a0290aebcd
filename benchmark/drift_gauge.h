// The drift gauge: a fixed workload, independent of every candidate, timed
// beside every run of a candidate's sub-benchmarks. The host's own speed
// changes for minutes at a time (clock boost, other guests, heat) and, on a
// shared host, switches within seconds; the gauge's time says how much, so
// that a score can be read against the gauge taken with it.
//
// The gauge reads the same counter as the timing core and touches only
// memory prepared beforehand (PrepareDriftGauge, called in the workbench
// before a child is forked), so it runs wherever a candidate may run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
// Runs in one reading before the first candidate of a run, the fastest
// counting: the first reading of a cold process is slow, and the run's
// first value must not be.
inline constexpr int kGaugeRuns = 5;
inline constexpr int kGaugeLeadInReadings = 3;
// With each sub-benchmark the gauge is read once before every run and once
// after the last, one run a reading, so that each run has a reading beside
// it. The host switches between a fast and a slow speed within seconds; a
// sub-benchmark's score is its fastest run, so its gauge is the fastest of
// the readings beside its runs: both come from the fastest stretch.
inline constexpr int kGaugeReadingsPerSubBench = NoOfRuns + 1;
inline constexpr int kGaugeReadingsPerCandidate = 2 * kGaugeReadingsPerSubBench;

// A reading this much slower than the run's fast level says the host is in
// a slow stretch. The fast level is the tenth percentile of the readings
// (FastLevel): the fastest single reading can be a moment the host ran
// unusually fast, and everything would look slow beside it.
//
// Settling (KESTREL_SETTLE=1): before a run, a reading in a slow stretch is
// followed by more readings until the stretch is over, for at most the
// waits below. A stretch that outlasts one run's wait ends the waiting for
// the rest of the candidate. The scores stay the fastest run of each
// sub-benchmark; fewer runs fall into a slow stretch.
inline constexpr double kSlowStretch = 1.25;
inline constexpr double kSettleWaitPerRunSeconds = 2.0;
inline constexpr double kSettleWaitPerCandidateSeconds = 20.0;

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
// `readings` readings of `runs` runs each; a clock error ends them and
// keeps its message.
GaugeReadings TakeGaugeReadings(int readings, int runs = kGaugeRuns, GaugeWorkload workload = kGaugeWorkload,
                                const CounterRead& read_counter = {});

// The tenth percentile of `readings`; 0 when there are none.
int64_t FastLevel(std::vector<int64_t> readings);

// The waiting for slow stretches to end, in the benchmark child. Times are
// counter ticks; the gauge's own ticks measure the waiting.
struct GaugeSettling {
  bool enabled = false;
  int64_t level = 0;      // the run's fast level so far; 0: none yet, nothing waits
  int64_t wait_left = 0;  // what this candidate may still wait
  int64_t per_run = 0;    // what one run may wait
  int64_t waited = 0;     // what this candidate waited
  int runs_waited = 0;    // runs that waited
};
// Reads the gauge beside one run: one reading of one run, and, when
// settling and the reading is a slow stretch, more until one is not or the
// waits run out. Returns the reading kept (the last); nothing on a clock
// error, with `error` set.
std::optional<int64_t> ReadBesideRun(const std::function<GaugeReadings()>& read_one, GaugeSettling& settling,
                                     std::string& error);

// The gauge read back to back for `seconds`, for the drift check before a
// benchmark (long enough to see a drift of the host's speed that lasts,
// short enough to wait for).
inline constexpr double kDriftSampleSeconds = 2.0;
GaugeSample SampleDriftGauge(double seconds = kDriftSampleSeconds);

}  // namespace kestrel
