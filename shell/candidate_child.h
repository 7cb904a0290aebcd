// The per-candidate step of the commands: the work on one candidate (a suite
// run, or the two sub-benchmarks) runs in a child process of its own and
// sends its outcome back; every other end of the child is a failure of that
// candidate, and the run goes on. Knows nothing of the window.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace kestrel {

// Limits of one child. Processor time, generous enough that the slowest
// shipped candidate passes many times over on a slow two-processor machine
// (its suite takes about 1.5 s, its two sub-benchmarks about 10 s here); and
// wall-clock time, for a child that blocks, long enough for a child at idle
// priority on a busy machine.
inline constexpr std::chrono::seconds kValidationChildCpuLimit{120};
inline constexpr std::chrono::seconds kBenchmarkChildCpuLimit{600};
inline constexpr std::chrono::seconds kChildWallClockLimit{1800};

// What the work on one candidate sends back to the workbench.
struct CandidateReport {
  std::string line;            // the report line, "Failed" ones included
  bool dialog = false;         // the failure dialog is asked for
  std::string dialog_text;
  std::string dialog_caption;
  uint64_t draws = 0;          // draws the work took from the random sequence
  std::vector<int64_t> run_times;  // the last sub-benchmark's runs, if any
  // The drift gauge's readings taken with a benchmark (before, between and
  // after its sub-benchmarks, after any lead-in); or why the gauge could
  // not be timed.
  std::vector<int64_t> gauge_ticks;
  std::string gauge_error;
};

// A child that did not send a complete report: the text says how it ended
// ("Candidate process killed by signal 6 (SIGABRT)", "Cannot start
// candidate process: ..."). The commands turn it into the candidate's
// "Failed" line, like any exception of the candidate.
class CandidateFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes a child writes, and their reading back. Decode throws
// CandidateFailure for anything but one whole report.
std::string EncodeCandidateReport(const CandidateReport& report);
CandidateReport DecodeCandidateEnd(const platform::ChildEnd& end);

using CandidateWork = std::function<CandidateReport()>;

// How the commands run their per-candidate work.
struct CandidateRunner {
  platform::ChildOptions options;
  // Only tests that follow state across candidates in this process set it:
  // the work then runs here, without a child.
  bool in_process = false;
};

// Runs work in a child and returns its report, after moving the random
// sequence on by the draws the child made. Throws CandidateFailure.
CandidateReport RunCandidate(const CandidateRunner& runner, const CandidateWork& work);

// The work on candidates 0 .. count-1, up to `at_once` children at a time,
// taken back in list order. With one at a time each child starts where the
// sequence stands after the one before, as a run in this process would.
// With more, candidate k takes its own stretch of `stretch` draws (the most
// its work can make), starting k stretches after where the sequence stood,
// and the sequence moves past every stretch handed out when the batch goes.
class CandidateBatch {
 public:
  CandidateBatch(const CandidateRunner& runner, int count, int at_once, uint64_t stretch,
                 std::function<CandidateReport(int k)> work);
  // Children still running are killed.
  ~CandidateBatch();
  CandidateBatch(const CandidateBatch&) = delete;
  CandidateBatch& operator=(const CandidateBatch&) = delete;

  // The report of candidate k, k = 0, 1, 2 ... in turn; throws
  // CandidateFailure for that candidate and platform::StopRequested.
  CandidateReport Take(int k);

 private:
  void StartNext();

  CandidateRunner runner_;
  int count_;
  int at_once_;
  uint64_t stretch_;
  std::function<CandidateReport(int)> work_;
  uint32_t base_seed_;
  int started_ = 0;
  std::vector<std::unique_ptr<platform::ChildProcess>> children_;  // by candidate
};

}  // namespace kestrel
