// The work on one candidate, as the candidates' program does it for a work
// request: the suite, the contract check, or the two sub-benchmarks with the
// drift gauge beside them. Free of the window's state: all it reads is the request, the
// candidate and the seams below, so that the program runs it in a process
// that holds nothing of the workbench (and tests in their own process).
//
// Adding a kind of work: a function taking (const WorkRequest&,
// WorkContext&) and returning the CandidateReport, one line in the table of
// WorkKinds() in candidate_work.cpp (saying whether it times the two
// workloads, which the program then builds first), and a request builder
// for the workbench beside ValidationRequest. The workbench sends it with
// RunCandidate or a CandidateBatch like the others.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "benchmark/drift_gauge.h"
#include "candidates/trim_contract.h"
#include "shell/candidate_child.h"
#include "shell/work_request.h"
#include "validation/validation_suite.h"

namespace kestrel {

// The kinds of work.
inline constexpr char kValidateWork[] = "validate";
inline constexpr char kContractWork[] = "contract";
// The suite, then the contract check, in one child.
inline constexpr char kCheckAllWork[] = "check-all";
inline constexpr char kBenchmarkWork[] = "benchmark";
inline constexpr char kBenchmarkRunWork[] = "benchmark-run";

// Fields every request holds: the candidate's name in the program's
// catalogue, and (set as the child starts) where in the random sequence its
// draws start.
inline constexpr char kCandidateField[] = "candidate";
inline constexpr char kSeedField[] = "seed";
// Present when a benchmark is timed in slices: each sub-benchmark's slice length.
inline constexpr char kSliceLoops1Field[] = "slice-loops1";
inline constexpr char kSliceLoops2Field[] = "slice-loops2";

// What the work reads of the machine; unset means the real one. Tests set
// them in their own process; a program built for tests may offer stand-ins
// by name (see FixtureWorkSeams).
struct WorkSeams {
  std::function<bool(const std::vector<TTestSet>&, const ValidationHost&)> validation_suite;
  std::function<bool(int64_t&)> query_counter;
  std::function<GaugeReadings(int readings, int runs)> read_gauge;
};

struct WorkContext {
  TrimFunction candidate = nullptr;
  const std::vector<TTestSet>* validation_data = nullptr;  // for the suite
  // Where the sub-benchmarks keep their runs (NoOfRuns entries).
  std::vector<int64_t>* run_times = nullptr;
  WorkSeams seams;
};

// In a program built for tests: the stand-ins the request names (its
// fields "suite", "counter", "gauge") put into seams; false for a name it
// does not know. The shipped program defines none (the symbol is weak).
bool FixtureWorkSeams(const WorkRequest& request, WorkSeams& seams) __attribute__((weak));

using WorkFunction = CandidateReport (*)(const WorkRequest& request, WorkContext& context);
struct WorkKind {
  const char* name;
  WorkFunction run;
  bool needs_workloads;  // SubBench1Strings and SubBench2Strings
};
// Every kind of work the program takes.
const std::vector<WorkKind>& WorkKinds();
// The kind of that name, or nullptr.
const WorkKind* FindWorkKind(const std::string& name);

// Runs the request's kind of work; throws WorkRequestError for a kind or a
// field it cannot take.
CandidateReport DoWork(const WorkRequest& request, WorkContext& context);

// The requests of the workbench's commands.
// Validate: the suite, with the failure dialog asked for when show_dialog.
// `index` is the candidate's position in the workbench's list.
WorkRequest ValidationRequest(const std::string& candidate, bool show_dialog, int index);
// Validate under KESTREL_CHECK=contract: the contract check, as Validate.
WorkRequest ContractRequest(const std::string& candidate, bool show_dialog, int index);
WorkRequest CheckAllRequest(const std::string& candidate, bool show_dialog, int index);
// Benchmark: both sub-benchmarks at these loop counts, timed on a counter
// of this frequency, with `gauge_readings` lead-in readings of the drift
// gauge first and the settling of the slow stretches as given.
// slice_loops1 and slice_loops2 above 0 time every run in slices of that
// many loops (KESTREL_TIMING=slices); 0, and the request holds no such field:
// every run timed whole.
struct BenchmarkSettings {
  int sub_bench1_loops = 0;
  int sub_bench2_loops = 0;
  int slice_loops1 = 0;
  int slice_loops2 = 0;
  int64_t counter_frequency = 0;
  int gauge_readings = 0;
  GaugeSettling settling;
};
WorkRequest BenchmarkRequest(const std::string& candidate, const BenchmarkSettings& settings);

// One round of the spread schedule (KESTREL_INTERLEAVE=runs): run `run` (0
// to NoOfRuns - 1) of each sub-benchmark, each after a warm-up of 1/`warm_up`
// of its loops, untimed, in the same child (0: none), with the gauge read
// before it (after the cold first gauge run is dropped, unless the lead-in
// comes first), and after it in the last round. The report holds the two
// runs' ticks in run_times and the readings, lead-in first, in gauge_ticks.
// The warm-up: bench_first_run found a fresh child's first hundredth of a
// run no slower than its second, so 1/50 covers first-run effects well.
inline constexpr int kSpreadWarmUpDivisor = 50;
WorkRequest SpreadRunRequest(const std::string& candidate, const BenchmarkSettings& settings, int run,
                             int warm_up = kSpreadWarmUpDivisor);

}  // namespace kestrel
