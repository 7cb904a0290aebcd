// The benchmark work a candidate's child does, as functions of what they are
// given and nothing else (no window, no form): the drift gauge read in the
// child, one round of the spread schedule, and the gathering of a pass's
// rounds into the report one whole measurement would have sent.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "benchmark/drift_gauge.h"
#include "benchmark/timing.h"
#include "candidates/trim_contract.h"
#include "shell/candidate_child.h"

namespace kestrel {

// The gauge as the child takes it: `readings` readings of `runs` runs each.
// Unset: the real gauge on the platform's counter.
using GaugeReader = std::function<GaugeReadings(int readings, int runs)>;

// The lead-in readings of a run's first candidate (which set the fast level
// when there is none yet), and the reading beside one run (settled when
// settling is on and a run follows); a gauge that failed once is not read
// again, and its readings are dropped.
void ReadGaugeLeadIn(const GaugeReader& read_gauge, CandidateReport& report, int readings, GaugeSettling& settling);
void ReadGaugeBesideRun(const GaugeReader& read_gauge, CandidateReport& report, GaugeSettling& settling,
                        bool before_a_run);

// A spread run's warm-up: this fraction of the timed run's loops, untimed,
// right before it in the same child (README, "The machine's own drift", has
// what it was chosen by).
inline constexpr int kSpreadWarmUpDivisor = 50;

// One round of the spread schedule on one candidate: run `run` (0 to
// NoOfRuns - 1) of each of its two sub-benchmarks, each after its warm-up
// and with the gauge read before it (and after it, in the last round).
struct RoundRequest {
  TrimFunction func = nullptr;
  int run = 0;
  int64_t frequency = 0;
  int loops[2] = {SubBench1NoOfLoops, SubBench2NoOfLoops};
  int warm_up_divisor = kSpreadWarmUpDivisor;  // 0: no warm-up
  int lead_in_readings = 0;                    // the run's first child takes the lead-in
  GaugeSettling settling;
  CounterRead read_counter;  // unset: the platform's counter
  GaugeReader read_gauge;
};

// The round's report: "Passed" with run_times holding the two runs' ticks
// and gauge_ticks the lead-in, then each sub-benchmark's readings; "Failed"
// when the candidate raised or faulted, or the counter failed.
CandidateReport MeasureRound(const RoundRequest& request);

// What the rounds of one pass gathered of one candidate.
class SpreadRuns {
 public:
  // Takes round `run` (the rounds come in order). Throws CandidateFailure
  // for a report no round sends.
  void Add(const CandidateReport& round, int run, int lead_in_readings);
  // The candidate failed in a round: its line is the failure line.
  void Fail() { failed_ = true; }
  bool failed() const { return failed_; }
  // The report of the whole pass as one measurement of the candidate would
  // have sent it: each score the fastest of its runs, scaled and rounded as
  // always; the last sub-benchmark's runs; the gauge readings in the order
  // the stability record reads them. "Failed", with the readings, for a
  // candidate that failed.
  CandidateReport Report(int64_t frequency) const;
  // What settling may still wait for this candidate, in counter ticks; the
  // first round sets it from the full allowance.
  int64_t wait_left(int64_t allowance) const { return wait_left_ < 0 ? allowance : wait_left_; }
  void set_wait_left(int64_t ticks) { wait_left_ = ticks; }

 private:
  std::vector<int64_t> runs_[2];
  std::vector<int64_t> gauges_[2];
  std::vector<int64_t> lead_in_;
  std::string gauge_error_;
  int64_t waited_ = 0;
  uint32_t runs_waited_ = 0;
  int64_t wait_left_ = -1;
  bool failed_ = false;
};

}  // namespace kestrel
