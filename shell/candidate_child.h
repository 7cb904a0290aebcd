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
#include "shell/work_request.h"
#include "validation/validation_suite.h"

namespace kestrel {

// Limits of one child. Processor time: what the slowest shipped candidate
// needs many times over (docs/sandbox.md, "Limits", has the figures), so
// that a candidate that loops for ever fails in seconds. Blocked: a child
// that neither runs nor waits for a processor this long is waiting for
// something that will not come. Wall-clock time is the last backstop.
inline constexpr std::chrono::seconds kValidationChildCpuLimit{20};
inline constexpr std::chrono::seconds kBenchmarkChildCpuLimit{120};
inline constexpr std::chrono::seconds kValidationChildBlockLimit{10};
inline constexpr std::chrono::seconds kBenchmarkChildBlockLimit{30};
inline constexpr std::chrono::seconds kValidationChildWallClockLimit{300};
inline constexpr std::chrono::seconds kBenchmarkChildWallClockLimit{600};

// The verdicts a child may send.
inline constexpr char kVerdictPassed[] = "Passed";
inline constexpr char kVerdictFailed[] = "Failed";

// What the work on one candidate sends back to the workbench. The child
// sends its verdict and its scores; the workbench builds the report line
// itself from those and what it knows (the name, the alignment digit).
struct CandidateReport {
  std::string line;            // built by the workbench; never sent
  std::string verdict;         // kVerdictPassed or kVerdictFailed
  std::vector<double> scores;  // a benchmark's sub-benchmark scores, if any
  bool dialog = false;         // the failure dialog is asked for
  std::string dialog_text;
  std::string dialog_caption;
  // Why the candidate failed, one line for standard error (FailureText);
  // empty when it passed or the work could not tell.
  std::string failure_text;
  std::vector<int64_t> run_times;  // the last sub-benchmark's runs, if any
  // The drift gauge's readings taken with a benchmark (any lead-in, then
  // the one beside each run of the two sub-benchmarks), or why the gauge
  // could not be timed; and, when settling, how long the runs waited for a
  // slow stretch to end (counter ticks) and how many waited.
  std::vector<int64_t> gauge_ticks;
  std::string gauge_error;
  int64_t gauge_waited = 0;
  uint32_t gauge_runs_waited = 0;
  // A benchmark's fastest run of each sub-benchmark, in counter ticks: the
  // scores before rounding, for the stability summary.
  std::vector<int64_t> fastest_ticks;
};

// The text of a report that is not one the work sends.
inline constexpr char kMalformedReport[] = "Candidate process sent a malformed report";

// A child that did not send a complete report: the text says how it ended
// ("Candidate process killed by signal 6 (SIGABRT)", "Cannot start
// candidate process: ..."). The commands turn it into the candidate's
// "Failed" line, like any exception of the candidate.
class CandidateFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// No child could be started and none is running that could make room:
// "Cannot start candidate process: <reason>". Not a failure of any one
// candidate: the command fails with it.
class CandidateStartFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes a child writes, and their reading back. Decode throws
// CandidateFailure for anything but one whole report that the workbench
// can take (a known verdict, scores and run times in range), and
// CandidateStartFailure for a child never started. The texts it takes are
// the ones to show: control bytes escaped, the dialog and the drift gauge's
// error capped (shell/shown_text.h). `step` names what ChildEnd::progress
// counts ("test 9"), named only from 1 to `last_step`.
std::string EncodeCandidateReport(const CandidateReport& report);
CandidateReport DecodeCandidateEnd(const platform::ChildEnd& end, const char* step = "test",
                                   int last_step = kValidationTestCount);

// What a child printed on its descriptors 1 and 2, as lines for the user:
// control bytes shown as \xNN, and a last line when it was cut.
std::vector<std::string> PrintedLines(const platform::ChildEnd& end);

using CandidateWork = std::function<CandidateReport()>;

// How the commands run their per-candidate work: in a child that execs the
// candidates' program with the work request.
struct CandidateRunner {
  // Limits, priority, processor; before_work enters the sandbox, and exec
  // holds the candidates' program (the request's arguments follow).
  platform::ChildOptions options;
  // Where the candidates come from programs of their own (one per module):
  // puts the exec and sandbox of the named candidate's program into the
  // options of its child.
  std::function<void(const std::string& candidate, platform::ChildOptions& options)> program_of;
  // Fields added to every request (the stand-ins a test program offers).
  std::vector<std::pair<std::string, std::string>> fields;
  // Only tests that follow state across candidates in this process set it:
  // the work then runs here, without a child.
  std::function<CandidateReport(const WorkRequest& request)> in_process;
  // What ChildEnd::progress counts, and its last number, for the failure
  // text: a step outside 1 .. last_step is not named.
  const char* step = "test";
  int last_step = kValidationTestCount;
  // The draws each child is given from the random sequence (the most its
  // work takes): the workbench, not the child, moves the sequence on.
  uint64_t stretch = 0;
  // Called while the workbench waits for a child, every few tens of
  // milliseconds: the window paints and takes a Close here. May throw
  // platform::StopRequested.
  std::function<void()> while_waiting;
  // Where the lines a candidate printed go, with the candidate's name.
  std::function<void(const std::string& name, const std::string& line)> show_printed;
};

// Runs the request in a child and returns its report, after moving the
// random sequence on by runner.stretch, whatever the child drew (the child
// starts where the sequence stands). Throws CandidateFailure and CandidateStartFailure.
// `name` is the candidate's, for its printed lines.
CandidateReport RunCandidate(const CandidateRunner& runner, WorkRequest request, const std::string& name = {});

// In the candidates' program: runs the work and writes its report on the
// report pipe fd, then ends the process. A fault that ends the child at
// once leaves the notes for the workbench instead.
[[noreturn]] void AnswerInChild(const CandidateWork& work, int fd);

// In a candidate's child, for the failure dialog after a fault that ends the
// child at once (see platform::EndOnFaultsInLibraries): writes the dialog's
// text into buffer (at most size bytes) and returns its length, 0 for no
// dialog. Async-signal-safe. Set to nullptr for no dialog.
using FaultDialogWriter = std::size_t (*)(char* buffer, std::size_t size);
void SetFaultDialog(FaultDialogWriter writer, const char* caption);

// The same for the failure line: writes it, from the fault guard's message,
// into buffer and returns its length. Async-signal-safe; nullptr for none.
using FaultLineWriter = std::size_t (*)(char* buffer, std::size_t size, const char* fault);
void SetFaultLine(FaultLineWriter writer);

// The work on candidates 0 .. count-1, up to `at_once` children running at
// a time, taken back in list order; with those that have ended and wait for
// their turn, at most four times `at_once` are held at once. Candidate k takes its own stretch of
// `stretch` draws (the most its work can make), starting k stretches after
// where the sequence stood, however many run at once, and the sequence
// moves past every stretch handed out when the batch goes.
class CandidateBatch {
 public:
  CandidateBatch(const CandidateRunner& runner, int count, int at_once, uint64_t stretch,
                 std::function<WorkRequest(int k)> request_of, std::function<std::string(int k)> name_of = {});
  // Children still running are killed.
  ~CandidateBatch();
  CandidateBatch(const CandidateBatch&) = delete;
  CandidateBatch& operator=(const CandidateBatch&) = delete;

  // The report of candidate k, k = 0, 1, 2 ... in turn; throws
  // CandidateFailure for that candidate, CandidateStartFailure and
  // platform::StopRequested. A refused fork while other children run waits
  // for one of them to end and tries again.
  CandidateReport Take(int k);

 private:
  // False when the fork was refused and children are running that may make
  // room; throws CandidateStartFailure when none is.
  bool StartNext();

  CandidateRunner runner_;
  int count_;
  int at_once_;
  std::function<WorkRequest(int)> request_of_;
  std::function<std::string(int)> name_of_;
  uint32_t base_seed_;
  int started_ = 0;
  std::vector<std::unique_ptr<platform::ChildProcess>> children_;  // by candidate
};

}  // namespace kestrel
