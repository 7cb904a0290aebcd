// The timing core: one sub-benchmark runs its workload NoOfRuns times
// between two counter reads and turns the fastest run into an integer score.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "candidates/trim_contract.h"

namespace kestrel {

constexpr int NoOfRuns = 10;
constexpr int FirstCountedRun = 1;  // 1-based; 1 means every run counts
constexpr int SubBench1NoOfLoops = 210000;
constexpr int SubBench2NoOfLoops = 22000;
constexpr double SubBench1Scale = 240.0;
constexpr double SubBench2Scale = 200.0;
// The loops of one slice when runs are timed in slices (KESTREL_TIMING=
// slices): about 1 ms of the fastest candidates' work on each workload, and
// an even share of the run's loops (140 and 110 slices a run).
constexpr int SubBench1SliceLoops = 1500;
constexpr int SubBench2SliceLoops = 200;

// Reads the high-resolution counter; false when the read fails.
using CounterRead = std::function<bool(int64_t&)>;
// The counter through read_counter, or the high-resolution counter when it is
// empty; a failed read throws "QueryPerformanceCounter failed".
int64_t ReadCounter(const CounterRead& read_counter);
// Called outside the timed section before each run (run 0 to NoOfRuns - 1)
// and once after the last (run NoOfRuns): the drift gauge is read there.
using RunHook = std::function<void(int run)>;

// seconds × scale formed with a 64-bit significand and rounded to the
// nearest integer, halves to even (2.5 gives 2, 3.5 gives 4).
double ScoreFromSeconds(double seconds, double scale);
// ticks ÷ frequency, stored as a double, then scored as above.
double ScoreFromTicks(int64_t ticks, int64_t frequency, double scale);
// The same seconds × scale, not rounded: the score before rounding.
double UnroundedScore(int64_t ticks, int64_t frequency, double scale);
// The fastest of a sub-benchmark's counted runs (FirstCountedRun on): the
// run its score comes from.
int64_t FastestRun(const std::vector<int64_t>& run_times);
// Plain decimal digits: no separator, no decimals.
std::string FormatScore(double score);

// Runs `loops` passes over `workload`, calling func on every element in index
// order with one shared result variable, NoOfRuns times; fills run_times and
// returns the score of the fastest run. Throws "QueryPerformanceCounter
// failed" or "Tick counter wrapped around"; the candidate's exceptions (and
// faults, turned into exceptions once for the whole call) pass through.
// An unset read_counter reads the platform's counter; an unset beside_runs
// adds nothing between the runs.
//
// slice_loops > 0 times every run in slices of that many loops instead of
// whole (see SlicedRunTicks); 0 times it between two counter reads.
double RunSubBench(TrimFunction func, const std::vector<CountedString>& workload, int loops,
                   double scale, int64_t frequency, std::vector<int64_t>& run_times,
                   const CounterRead& read_counter = {}, const RunHook& beside_runs = {}, int slice_loops = 0);

// One run of a sub-benchmark on its own, as a schedule that spreads a
// candidate's runs over a whole pass takes it, each in a fresh child: first
// `warm_up_loops` passes over the workload, untimed, so that what a first
// run pays (the child's first writes to pages it shares with the workbench,
// caches and predictors that other candidates left cold) reaches no score;
// then before_timing (the drift gauge is read there), then `loops` passes
// timed. Returns the run's counter ticks; throws as RunSubBench does.
int64_t RunOneSubBenchRun(TrimFunction func, const std::vector<CountedString>& workload, int loops,
                          int warm_up_loops, int64_t frequency, const CounterRead& read_counter = {},
                          const std::function<void()>& before_timing = {}, int slice_loops = 0);

// A run's ticks from its slices: the fastest slice's ticks per loop times
// the run's loops, the time the run takes when nothing interrupts it.
// Rounded to the nearest tick.
int64_t SlicedRunTicks(int64_t fastest_slice_ticks, int slice_loops, int loops);
// What a slice whose counter did not move forward throws: a fault of the
// timing, not of the candidate's code.
class SliceTimingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The text a slice fails its candidate with when the counter did not move
// forward across it (0 or fewer ticks): no time can be taken from it.
std::string SliceTicksError(int64_t ticks);

// The five-field lines of the report pane.
std::string BenchmarkLine(const std::string& name, char digit, double s1, double s2);
std::string BenchmarkFailureLine(const std::string& name);

}  // namespace kestrel
