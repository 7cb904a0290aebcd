// The main window's state and handlers, without a toolkit. A front end
// creates it over its WindowOps, calls FormCreate once, routes every click to
// the matching handler (through RunHandler, which shows what escapes) and
// mirrors the report pane and the selection list.
//
// MainFormEnvironment holds the test seams (counter, frequency, priority,
// suite, file writes, decimal separator, machine checks, diagnostics, and
// the per-candidate ones, which run in the candidate's child); unset
// seams mean the real machine. The steps of the commands are public members
// of TMainForm so that front ends and tests can reach them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/drift_gauge.h"
#include "benchmark/pass_order.h"
#include "benchmark/run_timing.h"
#include "benchmark/stability.h"
#include "candidates/trim_contract.h"
#include "catalogue/selection_list.h"
#include "platform/priority.h"
#include "report/report_pane.h"
#include "catalogue/catalogue.h"
#include "report/run_record.h"
#include "shell/benchmark_work.h"
#include "shell/candidate_child.h"
#include "shell/candidate_work.h"
#include "shell/work_request.h"
#include "shell/window_ops.h"
#include "sysinfo/machine_checks.h"
#include "validation/contract_check.h"
#include "validation/validation_suite.h"

namespace kestrel {

// Everything the logic reads from the machine, so tests can inject it.
struct MainFormEnvironment {
  // Texts of the caption, the file names and the results files' header lines.
  std::function<std::string()> os_description;
  std::function<std::string()> cpu_description;
  // Starts what cpu_description takes long to find out (the clock rate) in
  // the background, for a command at whose end it is needed; unset: none.
  std::function<void()> prepare_cpu_description;
  std::function<std::string()> cpu_feature_text;
  std::function<std::string()> program_version;
  std::function<std::string()> compiler_name;
  std::function<std::string()> compiler_settings;
  std::function<std::string()> target_name;
  std::function<std::string()> target_file_tag;
  std::function<std::string()> executable_name;    // file name without folder
  std::function<std::string()> executable_folder;  // initial folder of Save
  // Current date in the locale's short date and long time formats.
  std::function<std::string()> short_date;
  std::function<std::string()> long_time;
  // The run records' time ("2027-01-04T09:15:02+01:00") and host identity
  // (report/machine_identity.h) from the processor description; unset: none.
  std::function<std::string()> iso_time;
  std::function<std::string(const std::string& cpu_description)> machine_identity;
  // Settings file path and the command-line arguments (without the program).
  std::string settings_path;
  std::vector<std::string> arguments;
  // The value of KESTREL_CANDIDATES: the patterns that narrow the catalogue.
  // Empty means the whole catalogue.
  std::string candidate_patterns;
  std::string build_options;  // KESTREL_BUILD_OPTIONS, for the run records
  std::string host_name;      // KESTREL_HOST, the host's name in a fleet, for the run records
  // What the catalogue left out at start-up: one text for each module or
  // entry, naming it and why, escaped for showing. The status bar and the
  // run records say it.
  std::vector<std::string> left_out;
  // The value of KESTREL_CHECK: which check Validate and Validate All run.
  std::string validation_check;
  // The value of KESTREL_PROFILE: "lengths" makes -B time the length
  // profile instead of Benchmark All.
  std::string profile;
  // Ends the process at once after an automated command: exit code 0 when
  // it completed, kStoppedRunExitCode when the window was closed during it.
  std::function<void(int)> exit_process;
  // Loop counts of the sub-benchmarks; 0 means the fixed constants. Only tests
  // set them.
  int sub_bench1_loops = 0;
  int sub_bench2_loops = 0;
  // Test seams; unset means the real machine. The counter read behind the
  // sub-benchmarks; the thread-priority change of the commands; the suite
  // that Validate and Validate All run; the write(2) behind the results
  // files and Save (to simulate a full disk); the decimal separator of
  // spreads and of number texts (0: the C locale's, as set by the front end).
  std::function<bool(int64_t&)> query_counter;
  std::function<bool(platform::ThreadPriority)> set_thread_priority;
  std::function<bool(const std::vector<TTestSet>&, const ValidationHost&)> validation_suite;
  std::function<long(int fd, const void* data, std::size_t size)> write_file_bytes;
  char decimal_separator = 0;
  // The counter-frequency read of FormCreate; unset means the real counter.
  std::function<bool(int64_t&)> query_frequency;
  // The machine checks before a benchmark command, and the line writer their
  // findings and the stability summary go to (standard error when unset).
  std::function<std::vector<MachineCheck>()> machine_checks;
  std::function<void(const std::string& line)> write_diagnostic;
  // Per-candidate work: how many validation children run at once (0: one
  // per processor this process may run on), the processor time one child
  // may use (0: the built-in limits), and, for tests that follow state
  // across candidates in this process, no child at all.
  int validation_children = 0;
  std::chrono::seconds candidate_cpu_limit{0};
  std::chrono::seconds candidate_block_limit{0};
  bool candidates_in_process = false;
  // The candidates' program a child execs where the candidate's entry
  // names none of its own (KESTREL_CANDIDATES_PROGRAM; empty: every entry
  // names its module's program), and fields added to every work request: the stand-ins
  // a test program offers by name ({"suite", "pass"}). The seams above
  // (suite, counter, gauge) apply in this process only.
  std::string candidates_program;
  std::vector<std::pair<std::string, std::string>> work_fields;
  // The drift gauge as the benchmark child takes it: `readings` readings
  // of `runs` runs each (unset: the real gauge on the platform's counter).
  // The schedule of Benchmark All and Bench Test (KESTREL_INTERLEAVE), or
  // why the variable's value was refused: then every benchmark command fails
  // with that text before it runs anything. A random order (of the passes,
  // or of the rounds of the spread schedule) takes the first run of the
  // program with this seed and each later one with the next; unset, list
  // order. Runs wait for a slow stretch of the machine to
  // end (KESTREL_SETTLE=1). The clock of the progress estimates, in seconds
  // (unset: the steady clock).
  std::function<GaugeReadings(int readings, int runs)> read_gauge;
  BenchmarkSchedule schedule = BenchmarkSchedule::List;
  std::string schedule_error;
  // How every run is timed (KESTREL_TIMING), or why the value was refused,
  // as for the schedule. Under slice timing every benchmark child starts
  // with one fixed address layout; fixed_layout, when set, decides instead
  // (for measuring what the layout does).
  BenchmarkTiming timing = BenchmarkTiming::Whole;
  std::string timing_error;
  std::optional<bool> fixed_layout;
  std::optional<uint32_t> interleave_seed;
  bool settle = false;
  std::function<double()> now_seconds;
  // What the run record beside a results file says of the build and the
  // processor: the commit the build was made from, and the features beyond
  // those of the system line (unset: none known).
  std::function<std::string()> build_commit;
  std::function<std::vector<std::string>()> extended_cpu_features;

  // The real machine: system texts, locale clock, settings in the user's
  // configuration folder, immediate exit.
  static MainFormEnvironment Real(std::vector<std::string> arguments);
};

// The exit code of an automated Validate All or Benchmark All that the user
// stopped by closing the window: it did not complete and wrote no block.
inline constexpr int kStoppedRunExitCode = 1;

// The values of the run record's schedule and check.
inline constexpr char kScheduleList[] = "list";
inline constexpr char kScheduleInterleave[] = "interleave";
inline constexpr char kCheckSuite[] = "suite";

class TMainForm {
 public:
  static constexpr const char* kDesignCaption = "Kestrel for Quillon Version 1.0.0";

  TMainForm(WindowOps& window, MainFormEnvironment environment);
  ~TMainForm();
  // The controls' change handlers point back at this window.
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Window life.
  void FormCreate();
  void FormClose();  // throws "Unable to write to %s"; the close then does not complete
  void HandleAutomationMessage();

  // Handlers. BenchmarkAllButtonClick with has_sender false is a step of
  // Bench Test: no priority change and no results file.
  void ValidateButtonClick();
  void ValidateAllButtonClick();
  void BenchmarkButtonClick();
  void BenchmarkAllButtonClick(bool has_sender);
  // The length profile of every candidate in the list, appended to the
  // profile file beside the benchmark results file.
  void ProfileLengths();
  void BenchTestButtonClick();
  void OptimizeBenchStabilityButtonClick();
  void AlignCheckButtonClick();
  void CleanButtonClick();
  void ClearButtonClick();
  void SaveButtonClick();
  void PrintSpeedButtonClick();
  void AboutSpeedButtonClick();
  void FunctionSelectionRadioGroupClick();

  // Runs a handler; an exception that leaves it goes to the error box and the
  // window carries on.
  void RunHandler(const std::function<void()>& handler);

  // Steps of the commands, public so that front ends and tests can reach
  // them. BenchmarkCurrentFunction adds exactly one line and never throws.
  void BenchmarkCurrentFunction();
  void UpdateSpread();
  void UpdateAlignSpread();
  void RemoveDuplicateLines();
  void SortReportLines();
  bool ReportHasVerdictLines() const;
  enum class RunKind { Validation, Benchmark };
  // Loads file_name (if it exists) into ResultsFileLines, adds the run line,
  // the system line, every report line and an empty line, and replaces the
  // file with the result. Throws naming the file with the system's reason.
  // The run's record goes beside it first (report/run_record.h).
  void AppendResultsBlock(const std::string& file_name, RunKind kind);
  // The decimal separator in force for spreads and number texts.
  char DecimalSeparator() const;
  // Around the benchmark commands: the machine checks (their findings to
  // standard error and the status bar; CheckMachineOncePerRun only the first
  // time), the figures of the passes collected before the repeats go, and
  // the stability summary over them (which starts the next record afresh).
  void CheckMachine();
  void CheckMachineOncePerRun();
  void StartBenchmarkRun();  // a new record, then CheckMachine
  void CollectPassFigures();
  void ReportStability();
  // The order of the next pass of Benchmark All over `count` candidates.
  std::vector<int> NextPassOrder(int count);
  // Progress of a long command in the status bar (and on a terminal): the
  // start with how many steps there are, one step done, the end.
  void StartProgress(const std::string& command, const std::string& unit, int total, int rounds = 0);
  void StepProgress();
  void EndProgress();
  // The stability record of the benchmark run so far (the bench programs
  // read its gauge trace).
  const StabilityRecord& Stability() const { return stability_; }

  // Fields of the window.
  std::string ValidationFileName;
  std::string BenchmarkFileName;
  std::string ResultsFileName;
  std::vector<std::string> ResultsFileLines;
  int64_t CounterFrequency = 0;
  std::vector<int64_t> RunTimes;
  std::vector<TTestSet> ValidationDataSet;
  // Set by FormCreate when KESTREL_CANDIDATES matched nothing, or some of its
  // patterns matched nothing; empty otherwise. The status bar shows it.
  std::string CandidatesNote;
  // Set by FormCreate when the catalogue left modules or entries out: their
  // texts, one after the other. The status bar shows it.
  std::string LeftOutNote;
  // Set by FormCreate when KESTREL_CHECK holds no check; Validate,
  // Validate All and the switches then refuse to run with it.
  std::string CheckNote;

  // Controls whose contents live in the core.
  SelectionList FunctionSelectionRadioGroup;
  ReportPane ReportRichEdit;

  WindowOps& window() { return window_; }
  const MainFormEnvironment& environment() const { return environment_; }

 private:
  bool SetPriority(platform::ThreadPriority priority);
  void WriteDiagnostic(const std::string& line);
  // Inside a handler of a candidate's failure: one diagnostic line naming
  // the candidate and the text of the exception being handled.
  void NoteCandidateFailure(const std::string& name);
  // One candidate's part of a command. A stop, or a child that cannot be
  // started at all, ends the whole command; anything else `work` raises
  // fails this candidate alone: its failure is noted (NoteCandidateFailure)
  // and `failed` puts down what stands for it.
  void RunForCandidate(const std::string& name, const std::function<void()>& work,
                       const std::function<void()>& failed);
  // The catalogue entry of list position k (the selection's), or nullptr.
  const TFunctionEntry* EntryAt(int k) const;
  // The alignment digit of the selected entry ('0' for none).
  char CurrentDigit() const;
  // The work of a request in this process, for tests that follow state
  // across candidates (MainFormEnvironment::candidates_in_process).
  CandidateReport WorkInProcess(const WorkRequest& request);
  // A benchmark child's settings for the next candidate (its lead-in and
  // settling), and one candidate's benchmark line from its report (its
  // failure line unless it sent two scores) into the report and the
  // stability record.
  BenchmarkSettings NextBenchmarkSettings();
  void AddBenchmarkLine(const std::string& name, char digit, const CandidateReport& report);
  // The spread schedule: both passes, round by round, each run of a
  // candidate in a child of its own, the lines added when the rounds end;
  // and one round of candidate k, gathered into `runs`.
  void MeasureSpreadPasses(int count);
  void MeasureSpreadRound(int k, int run, SpreadRuns& runs, std::vector<int64_t>& gauges);
  // After a measurement or a pass: the spreads, the report sorted, its top
  // in view.
  void ShowReportSoFar();
  // A value of KESTREL_INTERLEAVE or KESTREL_TIMING the workbench does not
  // take fails the benchmark commands before they run anything (Benchmark
  // takes no schedule: only the timing is refused there).
  void RefuseUnknownSchedule() const;
  void RefuseUnknownTiming() const;
  // The request of Validate and Validate All for one candidate under the
  // check KESTREL_CHECK chose; throws the note of an unknown one.
  using CheckRequest = std::function<WorkRequest(const std::string& candidate, bool show_dialog, int index)>;
  CheckRequest CheckRequestMaker() const;
  // How the candidates' children of a command run: limits, priority, the
  // sandbox, where their printing goes. The first call says on standard
  // error what the sandbox lacks.
  CandidateRunner CandidateRunnerFor(RunKind kind);
  // The verdict line of one candidate from the report take() gets back,
  // after its failure dialog if it failed, asked for one and show_dialog
  // says failures open it; any failure of take() but
  // a stop or a refused start is that candidate's "Failed" line.
  void AddVerdict(const std::function<CandidateReport()>& take, const std::string& name, char digit,
                  bool show_dialog);
  // The measurement and its gauge into the stability record, and a gauge
  // that could not be timed said once.
  void NoteMeasurement(const CandidateReport& report, const std::string& line);
  // A report's two scores before rounding; empty when it holds none.
  std::vector<double> UnroundedScores(const CandidateReport& report) const;
  int GaugeReadingsForNextCandidate();
  GaugeSettling SettlingForNextCandidate() const;
  double Now() const;

  // The run record of the block made of block_lines.
  RunRecord RecordOfRun(RunKind kind, const std::vector<std::string>& block_lines) const;

  WindowOps& window_;
  MainFormEnvironment environment_;
  // What the next results block's run record says of how its run was made:
  // the benchmark schedule, the kind of validation check, and the stability
  // summary of the last benchmark run.
  std::string run_schedule_ = kScheduleList;
  std::string run_check_ = kCheckSuite;
  std::optional<RunStability> last_stability_;
  // Every benchmark line of the run so far with its unrounded scores, and
  // the pass being measured (each pass adds one line per candidate).
  std::vector<RunMeasurement> run_measurements_;
  int measuring_pass_ = 1;
  // Set once FormCreate has loaded the settings: a start-up that stopped
  // before must not write its empty selection over the user's values.
  bool settings_loaded_ = false;
  StabilityRecord stability_;
  bool machine_checked_ = false;
  // The processor the machine checks looked at; the benchmark children run
  // on it. -1 before the first check.
  int checked_processor_ = -1;
  bool sandbox_announced_ = false;
  bool gauge_lead_in_ = true;  // the next candidate is the first of a run
  int passes_ordered_ = 0;
  int runs_started_ = 0;
  struct Progress {
    std::string command, unit;
    int total = 0;
    int done = 0;
    double started = 0;
    int rounds = 0;  // the spread schedule's rounds, 0 for none
  };
  std::optional<Progress> progress_;
};

}  // namespace kestrel
