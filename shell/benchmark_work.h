// The spread schedule's side in the workbench: the rounds of one pass (each
// a child's "benchmark-run" work, see candidate_work.h) gathered into the
// report one whole measurement would have sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/candidate_child.h"

namespace kestrel {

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
