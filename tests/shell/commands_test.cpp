// The main window's commands over a small catalogue of stand-in candidates,
// with the clock, the system texts, the counter and the priority injected:
// the exact report lines, edits, captions and results-file bytes.
#include <errno.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "benchmark/pass_order.h"
#include "benchmark/workloads.h"
#include "catalogue/catalogue.h"
#include "catalogue/selection_list.h"
#include "platform/counter.h"
#include "report/results_reader.h"
#include "report/run_record.h"
#include "shell/main_form.h"
#include "support/broken_candidates.h"
#include "support/candidate_programs.h"
#include "support/recording_window.h"
#include "support/stand_in_catalogue.h"
#include "support/temp_folder.h"

namespace kestrel {
namespace {

using namespace testing;  // the stand-ins and the recording window

// Both headers are put together from the texts that Environment() injects: short_date and
// long_time in the brackets, then executable_name, program_version, compiler_settings,
// os_description, and the two processor texts joined by a space. Changing one of those lambdas
// changes the expected bytes of every results file here. The line ends are CRLF, as in the file.
constexpr const char* kValidationHeader =
    "[22.12.2026 03:04:05] Running \"kestrel\" validation version 1.0.0 with compiler settings: "
    "\"R- Q- O+\".\r\n"
    "OS: \"Linux 6.1.0-18-amd64\". CPU :\"Quillon 3000 MHz / GenuineIntel MMX SSE SSE2\".\r\n";
// Differs from the validation header in the one word "benchmark"; the two kinds of run share the
// same layout.
constexpr const char* kBenchmarkHeader =
    "[22.12.2026 03:04:05] Running \"kestrel\" benchmark version 1.0.0 with compiler settings: "
    "\"R- Q- O+\".\r\n"
    "OS: \"Linux 6.1.0-18-amd64\". CPU :\"Quillon 3000 MHz / GenuineIntel MMX SSE SSE2\".\r\n";

// Fixture that drives a real TMainForm against a recording window. The injected functions capture
// the fixture and read its fields at each call, while the plain settings are copied when
// Environment() runs. A test must therefore set the copied ones (schedule_, timing_, settle_,
// check_, in_process_, write_bytes_, interleave_seed_ and the two error texts) before Start().
class CommandsTest : public ::testing::Test {
 protected:
  // The workload strings are shared by the whole process, so they are filled once for the suite
  // and just when they are still empty; filling them before each test would repeat the work for
  // nothing.
  static void SetUpTestSuite() {
    if (SubBench1Strings.empty()) FillSubBench1Strings();
    if (SubBench2Strings.empty()) FillSubBench2Strings();
  }
  // Gives back the strings that outlive the single tests: the benchmark workloads and those of the
  // validation suite.
  static void TearDownTestSuite() {
    ReleaseWorkloads();
    ReleaseValidationStrings();
  }

  void SetUp() override {
  }
  // The form goes before the catalogue it was filled from, and both go before the window and the
  // folder, which are destroyed with the fixture.
  void TearDown() override {
    form_.reset();
    catalogue_.reset();
  }

  // Builds a fresh environment from the fields as they stand now. Tests that need one function
  // replaced call it again, change the copy and construct a second form from it, leaving the other
  // injected functions tied to the same fixture state.
  MainFormEnvironment Environment() {
    MainFormEnvironment env;
    env.os_description = [] { return std::string("Linux 6.1.0-18-amd64"); };
    env.cpu_description = [] { return std::string("Quillon 3000 MHz"); };
    env.cpu_feature_text = [] { return std::string("GenuineIntel MMX SSE SSE2"); };
    env.program_version = [] { return std::string("1.0.0"); };
    env.compiler_settings = [] { return std::string("R- Q- O+"); };
    env.executable_name = [] { return std::string("kestrel"); };
    env.executable_folder = [this] { return folder_.path(); };
    env.short_date = [] { return std::string("22.12.2026"); };
    env.long_time = [] { return std::string("03:04:05"); };
    env.decimal_separator = '.';
    // One loop for each sub-benchmark keeps the tests quick. The scores do not suffer, since the
    // elapsed time comes from the injected counter and not from the work done.
    env.sub_bench1_loops = 1;
    env.sub_bench2_loops = 1;
    // Each sub-benchmark of a candidate takes the next of its run times (in
    // counter ticks of a 1000 Hz counter) for all of its ten runs.
    env.query_counter = [this](int64_t& value) {
      // The reads are counted just while a failure is armed, and the count runs on past it, so
      // exactly one read fails, the one whose 1-based number is counter_fails_at_. The failing
      // read returns before the state below changes.
      if (counter_fails_at_ > 0 && ++counter_reads_ == counter_fails_at_) return false;
      // A candidate that raised mid-run never read its end.
      if (CurrentFunction != counter_function_) counter_at_end_ = false;
      // Reads come in pairs, one at a run's start and one at its end. At the start the run's
      // length is picked and time stands still; at the end now_ moves on by that length. With 500
      // ticks at 1000 Hz a run lasts 0.5 s, which the form scores as 120 in sub-benchmark 1 and
      // 100 in sub-benchmark 2.
      counter_function_ = CurrentFunction;
      if (!counter_at_end_) {
        const std::vector<int64_t>& ticks = run_ticks_[CurrentFunction];
        int& sub_bench = sub_benches_[CurrentFunction];
        // The count of runs divided by ten gives the sub-benchmark, wrapped round the list. With
        // {500, 500, 520, 500}, runs 0 to 9 take 500, runs 10 to 19 take 500, and runs 20 to 29,
        // sub-benchmark 1 of pass 2, take 520, which scores 124.8 and shows as 125. An empty list
        // gives runs of no length.
        current_ticks_ = ticks.empty() ? 0 : ticks[static_cast<std::size_t>(sub_bench / NoOfRunsPerSubBench()) % ticks.size()];
        ++sub_bench;
      } else {
        // The time is added at the end read alone, so the gap between one run's end and the next
        // run's start counts as nothing.
        now_ += current_ticks_;
      }
      counter_at_end_ = !counter_at_end_;
      value = now_;
      return true;
    };
    // Records the request even when it is about to be refused, so a test can tell a refused
    // priority from one that was not asked for.
    env.set_thread_priority = [this](platform::ThreadPriority priority) {
      priorities_.push_back(priority);
      return priority_works_;
    };
    // A quick stand-in for the suite: trims " A " through CurrentFunction.
    env.validation_suite = [](const std::vector<TTestSet>&, const ValidationHost&) {
      // The literal is static because its handle is passed on as the candidate's input; the
      // candidate's result lands in a StringVar that releases it on return. This suite serves
      // validation in this process; a child picks its own by work_fields.
      static constexpr auto kInput = MakeLiteral(" A ");
      StringVar result;
      CurrentFunction(kInput.handle(), result.address());
      return result.length() == 1 && StringChars(result.get())[0] == 'A';
    };
    // Left empty unless a test sets it, and the form then writes the file by its own means. The
    // function is copied here, so setting write_bytes_ after Start() has no effect.
    env.write_file_bytes = write_bytes_;
    // The run is counted before the throw, so a check that fails still counts as one.
    env.machine_checks = [this] {
      ++machine_check_runs_;
      if (machine_checks_throw_) throw std::runtime_error("check failed");
      return machine_checks_;
    };
    // Each line with the number of sub-benchmarks measured before it.
    env.write_diagnostic = [this](const std::string& line) {
      // Sums the runs started so far over all candidates and puts the total in front of the line.
      // "0: " thus proves that a line came before the first measurement, and "80: " that it came
      // after two passes of two candidates (2 x 2 x 2 sub-benchmarks x 10 runs).
      int measured = 0;
      for (const auto& [function, count] : sub_benches_) measured += count;
      diagnostics_.push_back(std::to_string(measured) + ": " + line);
    };
    // The drift gauge: each reading takes the next of gauge_ticks_, the last
    // one over again once they run out; a steady 1000 when there are none.
    env.read_gauge = [this](int readings, int) {
      GaugeReadings gauge;
      gauge.error = gauge_error_;
      // With an error set, no reading is taken and gauge_reads_ stays put; the caller gets the
      // error and an empty list. Otherwise gauge_reads_ runs on across calls, so gauge_ticks_ is
      // one script for the whole test and not for each call.
      for (int i = 0; gauge_error_.empty() && i < readings; ++i, ++gauge_reads_) {
        gauge.ticks.push_back(gauge_ticks_.empty() ? 1000 : gauge_ticks_[std::min(gauge_reads_, gauge_ticks_.size() - 1)]);
      }
      return gauge;
    };
    // Ten seconds for every candidate measured (twenty sub-benchmark runs).
    env.now_seconds = [this] {
      // Time is derived from the work done instead of a real clock: half a second for each run
      // started, so the estimates in the progress texts come out the same on every machine. It
      // stands still during validation, which starts no benchmark run.
      int runs = 0;
      for (const auto& [function, count] : sub_benches_) runs += count;
      return runs * 0.5;
    };
    env.interleave_seed = interleave_seed_;
    env.schedule = schedule_;
    env.schedule_error = schedule_error_;
    env.timing = timing_;
    env.timing_error = timing_error_;
    env.settle = settle_;
    env.build_commit = [this] { return commit_; };
    env.extended_cpu_features = [] { return std::vector<std::string>{"SSSE3", "AVX2"}; };
    // The counter above follows the candidates across calls, so the
    // measurements stay in this process; the validation tests run each
    // candidate in its child, as the workbench does.
    env.candidates_in_process = in_process_;
    // In a child, the same stand-in suite, in the fixture program.
    env.candidates_program = FixtureProgram();
    // Tells the fixture program which suite to run in the child, because validation_suite is a
    // function of this process. A test that wants the real suite must clear this as well as set
    // validation_suite to null.
    env.work_fields = {{"suite", "stand-in"}};
    env.validation_check = check_;
    return env;
  }
  static int NoOfRunsPerSubBench() { return 10; }

  // Installs the entries and builds a form over them with a 1000 Hz counter and results files in
  // the test's own folder. It may be called more than once in a test: files, diagnostics, window
  // and counters carry over, so a second call continues from them.
  void Start(std::vector<TFunctionEntry> entries) {
    // The catalogue before goes first, so that it puts back the list it
    // found before the new one is installed.
    form_.reset();
    catalogue_.reset();
    catalogue_ = std::make_unique<ScopedCatalogue>(std::move(entries));
    form_ = std::make_unique<TMainForm>(window_, Environment());
    form_->CounterFrequency = 1000;
    form_->ValidationFileName = folder_.path("Trim_1.0.0_Validation_Tag.txt");
    form_->BenchmarkFileName = folder_.path("Trim_1.0.0_Benchmark_Tag.txt");
    // A bare name, unlike the two paths above: Save proposes it in a dialog and names the folder
    // separately.
    form_->ResultsFileName = "Trim_1.0.0_Results_Tag.txt";
    FillFunctionSelection(form_->FunctionSelectionRadioGroup);
  }
  // Calls the handler through RunHandler, as a press of the button would; a fault that ends the
  // command is then found in window_.errors and does not leave the test.
  void Run(void (TMainForm::*handler)()) {
    form_->RunHandler([&] { (form_.get()->*handler)(); });
  }
  // Separate from Run because this handler takes an argument and so does not fit Run's pointer
  // type.
  void RunBenchmarkAll() {
    form_->RunHandler([&] { form_->BenchmarkAllButtonClick(true); });
  }
  // Benchmark All of two candidates under slice timing in the schedule,
  // with runs of 420 loops (140 slices of 3 loops in each sub-benchmark), on
  // a counter that moves by `step` ticks at each read.
  void SliceTimedBenchmarkAll(BenchmarkSchedule schedule, const std::function<int64_t()>& step) {
    schedule_ = schedule;
    timing_ = BenchmarkTiming::Slices;
    // Start() installs the catalogue; the form it builds is replaced below, because the loop
    // counts and the counter have to be in the environment before the form is constructed.
    Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInTrimAt4}});
    MainFormEnvironment env = Environment();
    env.sub_bench1_loops = env.sub_bench2_loops = 420;
    // The counter keeps its own running time and ignores run_ticks_ and sub_benches_. Under it the
    // count in front of each diagnostic stays 0, and the injected clock stands still.
    env.query_counter = [step, now = int64_t{0}](int64_t& value) mutable {
      now += step();
      value = now;
      return true;
    };
    form_ = std::make_unique<TMainForm>(window_, std::move(env));
    form_->CounterFrequency = 1000;
    // One file for each schedule, so that a test that goes through both finds a single block and a
    // single record in each file instead of the second run appended to the first.
    form_->BenchmarkFileName = folder_.path(std::string("slices_") + ScheduleName(schedule) + ".txt");
    FillFunctionSelection(form_->FunctionSelectionRadioGroup);
    // The diagnostics of an earlier call in the same test would otherwise be matched with those of
    // this run.
    diagnostics_.clear();
    RunBenchmarkAll();
  }
  void AddLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) form_->ReportRichEdit.Add(line);
  }
  const std::vector<std::string>& Lines() const { return form_->ReportRichEdit.Lines(); }


  // Declared first and so destroyed last, after the form and the window that work with paths in
  // it.
  TempFolder folder_{"commands"};
  RecordingWindow window_;
  std::unique_ptr<ScopedCatalogue> catalogue_;
  std::unique_ptr<TMainForm> form_;

  // Run lengths in counter ticks for each candidate, one value for ten successive runs. A
  // candidate that is absent gets an empty list, and so runs of length 0.
  std::map<TrimFunction, std::vector<int64_t>> run_ticks_;
  // Runs started for each candidate, not whole sub-benchmarks: a candidate measured in one pass
  // adds 20. The choice of ticks, the diagnostics' prefix and the injected clock all derive from
  // it.
  std::map<TrimFunction, int> sub_benches_;
  int64_t now_ = 1000000;
  int64_t current_ticks_ = 0;
  // True between a run's start read and its end read. It is put back when the candidate changes,
  // or a candidate that raised would leave the next one's reads paired the wrong way round.
  bool counter_at_end_ = false;
  TrimFunction counter_function_ = nullptr;
  // The 1-based number of the counter read that is to fail; 0 means that none does.
  int counter_fails_at_ = 0;
  int counter_reads_ = 0;
  std::vector<platform::ThreadPriority> priorities_;
  bool priority_works_ = true;
  std::function<long(int, const void*, std::size_t)> write_bytes_;
  std::vector<MachineCheck> machine_checks_;
  bool machine_checks_throw_ = false;
  int machine_check_runs_ = 0;
  std::vector<std::string> diagnostics_;
  // Benchmarks here need the candidates in this process, where the injected counter can follow
  // CurrentFunction. Tests of validation turn this off to run each candidate in a child of the
  // fixture program.
  bool in_process_ = true;
  std::string check_;
  // The gauge's script, one value for each reading, in ticks; a larger value means a slower
  // machine.
  std::vector<int64_t> gauge_ticks_;
  std::size_t gauge_reads_ = 0;
  std::string gauge_error_;
  std::optional<uint32_t> interleave_seed_;
  BenchmarkSchedule schedule_ = BenchmarkSchedule::List;
  std::string schedule_error_;
  BenchmarkTiming timing_ = BenchmarkTiming::Whole;
  std::string timing_error_;
  bool settle_ = false;
  std::string commit_;
};

// --- Validate and Validate All ------------------------------------------

TEST_F(CommandsTest, ValidateAllWithAFailingSecondCandidate) {
  in_process_ = false;
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInNoTrimAt4}, {"Trim_TST_Pas_1_c", StandInTrimAt8}});
  Run(&TMainForm::ValidateAllButtonClick);

  EXPECT_EQ(Lines(), (std::vector<std::string>{"Trim_TST_Pas_1_a\t0\tPassed", "Trim_TST_Pas_1_b\t4\tFailed",
                                               "Trim_TST_Pas_1_c\t8\tPassed"}));
  EXPECT_EQ(ReadFileBytes(form_->ValidationFileName), std::string(kValidationHeader) +
                                                          "Trim_TST_Pas_1_a\t0\tPassed\r\n"
                                                          "Trim_TST_Pas_1_b\t4\tFailed\r\n"
                                                          "Trim_TST_Pas_1_c\t8\tPassed\r\n"
                                                          "\r\n");
  EXPECT_TRUE(window_.errors.empty());
  EXPECT_TRUE(priorities_.empty()) << "the children run at idle, the workbench keeps its priority";
  EXPECT_EQ(window_.status_text, "Validate All Completed");
  EXPECT_EQ(window_.ButtonCaption(Button::ValidateAll), "Validate All");
  // The command moves the selection along as it goes, so the last candidate stays selected, in the
  // radio group and in CurrentFunction alike.
  EXPECT_EQ(form_->FunctionSelectionRadioGroup.ItemIndex(), 2);
  EXPECT_EQ(CurrentFunction, &StandInTrimAt8);
}

// Writing the file again normalises what was there: the LF line ends of the foreign block come
// back as CRLF, with its text unchanged. Each block is the whole pane at that moment, so the
// second one repeats the first run's line and holds two.
TEST_F(CommandsTest, ValidateAllAppendsBehindEarlierBlocksWithTheWholePane) {
  in_process_ = false;
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}});
  const std::string earlier = "old run\nold system\nX\t0\tPassed\n\n";  // LF only, as another tool may leave it
  WriteFileBytes(form_->ValidationFileName, earlier);
  Run(&TMainForm::ValidateAllButtonClick);
  Run(&TMainForm::ValidateAllButtonClick);  // without clearing: the first run's line comes again

  const std::string block1 = std::string(kValidationHeader) + "Trim_TST_Pas_1_a\t0\tPassed\r\n\r\n";
  const std::string block2 =
      std::string(kValidationHeader) + "Trim_TST_Pas_1_a\t0\tPassed\r\nTrim_TST_Pas_1_a\t0\tPassed\r\n\r\n";
  EXPECT_EQ(ReadFileBytes(form_->ValidationFileName),
            "old run\r\nold system\r\nX\t0\tPassed\r\n\r\n" + block1 + block2);
  EXPECT_FALSE(FileExists(form_->BenchmarkFileName));
}

// The write function fails as a full disk does, with -1 and ENOSPC in errno, from which the error
// text is made. A failed save must cost nothing: the earlier block stays byte for byte, the pane
// keeps both verdicts, and no run record is left for a block that was not written.
TEST_F(CommandsTest, ValidateAllFullDiskKeepsTheFileAndThePane) {
  in_process_ = false;
  write_bytes_ = [](int, const void*, std::size_t) -> long {
    errno = ENOSPC;
    return -1;
  };
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInNoTrimAt4}});
  const std::string earlier = std::string(kValidationHeader) + "Old\t0\tPassed\r\n\r\n";
  WriteFileBytes(form_->ValidationFileName, earlier);
  Run(&TMainForm::ValidateAllButtonClick);

  ASSERT_EQ(window_.errors.size(), 1u);
  EXPECT_EQ(window_.errors[0], "Cannot create file \"" + form_->ValidationFileName + "\". No space left on device");
  EXPECT_EQ(Lines().size(), 2u) << "every line is in the pane";
  EXPECT_EQ(ReadFileBytes(form_->ValidationFileName), earlier);
  EXPECT_FALSE(FileExists(RunRecordPath(form_->ValidationFileName)));
}

// One candidate throws and the other faults; both become a Failed line and neither becomes an
// error of the command. Validate adds to the pane without clearing it, so the line already there
// and the first verdict both remain.
TEST_F(CommandsTest, ValidateRecordsARaisingCandidateAsFailed) {
  in_process_ = false;
  Start({{"Trim_TST_Pas_1_a", StandInThrows}, {"Trim_TST_Pas_1_b", StandInFaults}});
  AddLines({"kept\t0\t1"});
  Run(&TMainForm::ValidateButtonClick);
  form_->FunctionSelectionRadioGroup.SetItemIndex(1);
  Run(&TMainForm::ValidateButtonClick);
  const std::string digit_a(1, AlignmentDigit(StandInThrows));
  const std::string digit_b(1, AlignmentDigit(StandInFaults));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"kept\t0\t1", "Trim_TST_Pas_1_a\t" + digit_a + "\tFailed",
                                               "Trim_TST_Pas_1_b\t" + digit_b + "\tFailed"}));
  EXPECT_TRUE(window_.errors.empty());
  EXPECT_EQ(window_.status_text, "Validate Completed");
  EXPECT_EQ(window_.ButtonCaption(Button::Validate), "Validate");
  EXPECT_TRUE(priorities_.empty()) << "Validate leaves the priority alone";
}

// Needs a form of its own, as the environment has to ask for the real suite both here and in the
// child. The failure found in the child must still reach the window as one message box, named
// after the candidate.
TEST_F(CommandsTest, ValidateRunsTheSuiteWithTheWindowsErrorDialog) {
  in_process_ = false;
  Start({{"Trim_TST_Pas_1_b", StandInNoTrimAt4}});
  MainFormEnvironment env = Environment();
  env.validation_suite = nullptr;  // the real suite: the untrimmed " " fails test 2
  env.work_fields.clear();
  TMainForm form(window_, std::move(env));
  FillFunctionSelection(form.FunctionSelectionRadioGroup);
  // The real suite reads its test sets from the form, and Start() does not fill them.
  BuildValidationDataSet(form.ValidationDataSet);
  window_.error_dialog_checked = true;
  form.RunHandler([&] { form.ValidateButtonClick(); });
  EXPECT_EQ(form.ReportRichEdit.Lines(), std::vector<std::string>{"Trim_TST_Pas_1_b\t4\tFailed"});
  ASSERT_EQ(window_.message_boxes.size(), 1u);
  EXPECT_EQ(window_.message_boxes[0].rfind("Trim_TST_Pas_1_b: Error: Function failed in Validate2 String: ", 0), 0u)
      << window_.message_boxes[0];
}

// Without the dialog the failure still says why, on standard error.
TEST_F(CommandsTest, ValidateSaysWhyWithoutTheDialog) {
  in_process_ = false;
  Start({{"Trim_TST_Pas_1_b", StandInNoTrimAt4}});
  MainFormEnvironment env = Environment();
  env.validation_suite = nullptr;
  env.work_fields.clear();
  TMainForm form(window_, std::move(env));
  FillFunctionSelection(form.FunctionSelectionRadioGroup);
  BuildValidationDataSet(form.ValidationDataSet);
  form.RunHandler([&] { form.ValidateButtonClick(); });
  EXPECT_TRUE(window_.message_boxes.empty());
  // The prefix "0: " is the fixture's. The rest names the failing test, the input with its storage
  // and reference count, and both results: StandInNoTrimAt4 returned the single space where an
  // empty, that is null, string was expected.
  EXPECT_EQ(diagnostics_, std::vector<std::string>{
                              "0: Trim_TST_Pas_1_b: Failed test 2 (literals \" \", \"A\", \" A\" and \"A \"): input "
                              "\" \" (1 byte, literal in read-only memory, count -1), expected null, actual \" \" (1 byte)"});
}

// KESTREL_CHECK=contract: the contract check in each candidate's child, the
// verdict lines as ever, the first failing case on standard error, and the
// validation results file left as it was.
TEST_F(CommandsTest, ContractCheckValidateAll) {
  in_process_ = false;
  check_ = "contract";
  // Faults that do not fault: a sanitizer's runtime in a sandboxed child
  // cannot report its own way through a caught fault.
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0},
         {"Trim_TST_Pas_1_b", BrokenScribblesPadding},
         {"Trim_TST_Pas_1_c", BrokenLeaksOnShare}});
  Run(&TMainForm::ValidateAllButtonClick);
  EXPECT_TRUE(window_.errors.empty()) << window_.errors[0];
  EXPECT_EQ(Lines().size(), 3u);
  EXPECT_EQ(Lines()[0], "Trim_TST_Pas_1_a\t0\tPassed");
  // The last six characters alone are compared, since the digit in the middle depends on where the
  // linker put the broken candidates.
  EXPECT_EQ(Lines()[1].substr(Lines()[1].size() - 6), "Failed");
  EXPECT_EQ(Lines()[2].substr(Lines()[2].size() - 6), "Failed");
  // One line for each failing candidate and none for the one that passed, in list order.
  ASSERT_EQ(diagnostics_.size(), 2u) << ::testing::PrintToString(diagnostics_);
  EXPECT_EQ(diagnostics_[0].rfind("0: Trim_TST_Pas_1_b: Failed contract check, write into the input: input ", 0), 0u)
      << diagnostics_[0];
  EXPECT_EQ(diagnostics_[1].rfind("0: Trim_TST_Pas_1_c: Failed contract check, leak: ", 0), 0u) << diagnostics_[1];
  EXPECT_FALSE(FileExists(form_->ValidationFileName));
}

// A misspelt check is refused by both commands, with the same text each time and nothing added to
// the pane or the file. Falling back to the suite would let a user believe that the contract had
// been checked.
TEST_F(CommandsTest, UnknownCheckRunsNothing) {
  in_process_ = false;
  check_ = "contrat";
  Start({{"Trim_TST_Pas_1_a", StandInCounting}});
  Run(&TMainForm::ValidateAllButtonClick);
  Run(&TMainForm::ValidateButtonClick);
  EXPECT_EQ(window_.errors, std::vector<std::string>(2, "KESTREL_CHECK=\"contrat\" is no check: leave it unset, or set "
                                                        "it to \"suite\" (the eighteen tests), \"contract\" (the "
                                                        "contract check) or \"all\" (both)"));
  EXPECT_TRUE(Lines().empty());
  EXPECT_FALSE(FileExists(form_->ValidationFileName));
}

// --- Benchmark, Benchmark All, Bench Test ---------------------------------

TEST_F(CommandsTest, BenchmarkAllFromAnEmptyReport) {
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInTrimAt4}});
  // In list order the four values are sub-benchmarks 1 and 2 of pass 1, then of pass 2. Totals are
  // 220 and 225 for this candidate.
  run_ticks_[StandInTrimAt0] = {500, 500, 520, 500};  // pass 1: 120 + 100; pass 2: 125 + 100
  run_ticks_[StandInTrimAt4] = {250};                  // 60 + 50 in both passes
  RunBenchmarkAll();

  EXPECT_TRUE(window_.errors.empty());
  // Each candidate was measured twice but has one line, its better pass (220 and not 225), and the
  // lines are sorted by total with the fastest first.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Trim_TST_Pas_1_b\t4\t60\t50\t110", "Trim_TST_Pas_1_a\t0\t120\t100\t220"}));
  EXPECT_EQ(ReadFileBytes(form_->BenchmarkFileName), std::string(kBenchmarkHeader) +
                                                         "Trim_TST_Pas_1_b\t4\t60\t50\t110\r\n"
                                                         "Trim_TST_Pas_1_a\t0\t120\t100\t220\r\n"
                                                         "\r\n");
  // The priority is raised once for the whole command, not for each pass.
  EXPECT_EQ(priorities_, std::vector<platform::ThreadPriority>{platform::ThreadPriority::Highest});
  EXPECT_EQ(window_.ButtonCaption(Button::BenchmarkAll), "Benchmark All");
  // No name repeats after the duplicate removal: the spread edits are empty.
  EXPECT_EQ(window_.EditText(Edit::FunctionName), "");
  EXPECT_EQ(window_.EditText(Edit::MaxSpreadBenchPercentage), "");
  EXPECT_EQ(window_.Colour(Edit::MaxSpreadBenchPercentage), EditColour::Normal);
  // The alignment edits keep the last analysis of the second pass, made over
  // b 110, a 220, a 225, b 110 before that pass's last sort.
  EXPECT_EQ(window_.EditText(Edit::AlignFunctionName1), "Trim_TST_Pas_1_b");
  EXPECT_EQ(window_.EditText(Edit::AlignFunctionName2), "Trim_TST_Pas_1_a");
  EXPECT_EQ(window_.EditText(Edit::AlignSpreadBench1), "110");
  EXPECT_EQ(window_.EditText(Edit::AlignSpreadBench2), "225");
  // The spread is the difference over the mean of the two totals: (225 - 110) / 167.5 = 68.7 %.
  // From the lines left in the pane, 110 and 220, it would be 66.7 %, so this value shows which
  // analysis filled the edits.
  EXPECT_EQ(window_.EditText(Edit::AlignMaxSpreadBenchPercentage), "68.7");
  EXPECT_EQ(window_.scrolls_to_top, 4);
  EXPECT_EQ(form_->FunctionSelectionRadioGroup.ItemIndex(), 1);
}

// A verdict line has no score to sort by, so it goes before the measurement starts. The raising
// candidate gets a line with 9999 in all three score fields, which puts it behind every real score
// in the sort, and its failures in the two passes leave one line.
TEST_F(CommandsTest, BenchmarkAllClearsVerdictLinesAndKeepsFailureLines) {
  Start({{"Trim_TST_Pas_1_a", StandInThrows}, {"Trim_TST_Pas_1_b", StandInTrimAt4}});
  run_ticks_[StandInTrimAt4] = {250};
  AddLines({"Trim_TST_Pas_1_a\t0\tPassed"});
  RunBenchmarkAll();
  EXPECT_TRUE(window_.errors.empty());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Trim_TST_Pas_1_b\t4\t60\t50\t110",
                                               "Trim_TST_Pas_1_a\tFailed\t9999\t9999\t9999"}));
  // The failure says why on standard error, in each pass (the counter read
  // before the raise counts as one measured sub-benchmark here).
  EXPECT_NE(std::find(diagnostics_.begin(), diagnostics_.end(),
                      "1: Trim_TST_Pas_1_a: Failed sub-benchmark 1: raised: stand-in raised"),
            diagnostics_.end())
      << ::testing::PrintToString(diagnostics_);
}

// A candidate needs both scores: when sub-benchmark 2 fails, the finished score of sub-benchmark 1
// is thrown away and the whole line becomes a failure, so half a result cannot enter the ranking.
TEST_F(CommandsTest, AFailureInSubBench2DropsSubBench1) {
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInFaults}});
  run_ticks_[StandInTrimAt0] = {500};
  // Ten runs with a start and an end read make 20 reads for sub-benchmark 1, so read 21 is the
  // first of the next one. Later reads work again, and the second candidate fails by its own
  // fault.
  counter_fails_at_ = 2 * NoOfRunsPerSubBench() + 1;  // the first read of SubBench2
  Run(&TMainForm::BenchmarkButtonClick);
  EXPECT_EQ(Lines(), std::vector<std::string>{"Trim_TST_Pas_1_a\tFailed\t9999\t9999\t9999"});
  form_->FunctionSelectionRadioGroup.SetItemIndex(1);
  Run(&TMainForm::BenchmarkButtonClick);  // a failure line counts as a verdict: cleared first
  EXPECT_EQ(Lines(), std::vector<std::string>{"Trim_TST_Pas_1_b\tFailed\t9999\t9999\t9999"});
  EXPECT_TRUE(window_.errors.empty());
  ASSERT_FALSE(diagnostics_.empty());
  EXPECT_NE(diagnostics_.back().find("Trim_TST_Pas_1_b: Failed sub-benchmark 1: Access violation at address 0x"),
            std::string::npos)
      << diagnostics_.back();
}

// The six values serve three presses, two sub-benchmarks each. A spread needs a second line of the
// same name, so after the first press the edits still hold what was there before.
TEST_F(CommandsTest, BenchmarkOnAnEmptyReportAddsOneLineAndLeavesTheEdits) {
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}});
  run_ticks_[StandInTrimAt0] = {500, 500, 510, 500, 540, 500};
  window_.SetEditText(Edit::FunctionName, "earlier");
  Run(&TMainForm::BenchmarkButtonClick);
  EXPECT_EQ(Lines(), std::vector<std::string>{"Trim_TST_Pas_1_a\t0\t120\t100\t220"});
  EXPECT_EQ(window_.EditText(Edit::FunctionName), "earlier");
  EXPECT_EQ(window_.ButtonCaption(Button::Benchmark), "Benchmark");

  Run(&TMainForm::BenchmarkButtonClick);  // 122 + 100
  Run(&TMainForm::BenchmarkButtonClick);  // 130 + 100
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Trim_TST_Pas_1_a\t0\t120\t100\t220", "Trim_TST_Pas_1_a\t0\t122\t100\t222",
                                               "Trim_TST_Pas_1_a\t0\t130\t100\t230"}));
  // The edits show the lowest and the highest total of the three lines; 222 lies between them. The
  // spread is (230 - 220) / 225 = 4.4 %.
  EXPECT_EQ(window_.EditText(Edit::SpreadBench1), "220");
  EXPECT_EQ(window_.EditText(Edit::SpreadBench2), "230");
  EXPECT_EQ(window_.EditText(Edit::MaxSpreadBenchPercentage), "4.4");
  EXPECT_EQ(window_.Colour(Edit::MaxSpreadBenchPercentage), EditColour::Red);
  EXPECT_TRUE(priorities_.empty()) << "Benchmark leaves the priority alone";
  EXPECT_FALSE(FileExists(form_->BenchmarkFileName));
}

// An Align Check line is a name and a digit, so the digit is what the sort meets where it expects
// a number. The digits 0, 4 and 8 can be read as numbers, but C, for alignment 12, cannot, and the
// command ends there with no file written.
TEST_F(CommandsTest, AlignCheckLineWithDigitCStopsTheBenchmarkSort) {
  Start({{"Trim_TST_Pas_1_d", StandInTrimAt12}});
  ASSERT_EQ(AlignmentDigit(StandInTrimAt12), 'C');
  Run(&TMainForm::AlignCheckButtonClick);
  ASSERT_EQ(Lines(), std::vector<std::string>{"Trim_TST_Pas_1_d\tC"});
  RunBenchmarkAll();
  EXPECT_EQ(window_.errors, std::vector<std::string>{"'C' is not a valid floating point value"});
  EXPECT_EQ(window_.ButtonCaption(Button::BenchmarkAll), "Running") << "captions come back only on completion";
  EXPECT_FALSE(FileExists(form_->BenchmarkFileName));
}

// Three runs of two passes give six totals for each candidate, and the lowest survives. For the
// first candidate that is the third pass, where 480 ticks score 115 and 500 score 100.
TEST_F(CommandsTest, BenchTestKeepsTheBestOfSixAndWritesNoFile) {
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInTrimAt4}});
  // Twelve sub-benchmarks of a: totals 220, 225, 215, 220, 222, 220.
  run_ticks_[StandInTrimAt0] = {500, 500, 520, 500, 480, 500, 500, 500, 510, 500, 500, 500};
  run_ticks_[StandInTrimAt4] = {250};
  Run(&TMainForm::BenchTestButtonClick);
  EXPECT_TRUE(window_.errors.empty());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Trim_TST_Pas_1_b\t4\t60\t50\t110", "Trim_TST_Pas_1_a\t0\t115\t100\t215"}));
  EXPECT_EQ(priorities_, std::vector<platform::ThreadPriority>{platform::ThreadPriority::Highest});
  EXPECT_EQ(window_.ButtonCaption(Button::BenchTest), "Bench Test");
  EXPECT_EQ(window_.ButtonCaption(Button::BenchmarkAll), "Benchmark All");
  EXPECT_EQ(sub_benches_[StandInTrimAt0], 12 * NoOfRunsPerSubBench()) << "three runs of two passes of two sub-benchmarks";
  EXPECT_FALSE(FileExists(form_->BenchmarkFileName));
}

// Without the priority the scores would not be comparable, so both commands end before a candidate
// is measured. The captions stay at "Running" because the priority is asked for after they are
// set.
TEST_F(CommandsTest, RefusedHighestPriorityEndsBenchmarkAllAndBenchTest) {
  priority_works_ = false;
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}});
  RunBenchmarkAll();
  Run(&TMainForm::BenchTestButtonClick);
  EXPECT_EQ(window_.errors, std::vector<std::string>(2, "SetThreadPriority to THREAD_PRIORITY_HIGHEST failed"));
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(window_.ButtonCaption(Button::BenchmarkAll), "Running");
  EXPECT_EQ(window_.ButtonCaption(Button::BenchTest), "Running");
}

// --- Machine checks before, stability summary after -----------------------

const std::vector<MachineCheck> kOneFinding = {
    {"Hypervisor", "hypervisor", "KVM", "running under a hypervisor (KVM): pin it."},
    {"Frequency governor", "frequency governor", "", ""},  // no cpufreq: nothing said
    {"Optimisation", "unoptimised build", "on", ""},
};

// The record beside each results file names its block and says how the run
// was made; the stability summary it carries is the one printed.
TEST_F(CommandsTest, EachRunLeavesARecordOfItsBlockBesideTheFile) {
  commit_ = "711fecf15a9f4a494546b9484eb5fa359ada6864";
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInTrimAt4}});
  run_ticks_[StandInTrimAt0] = {500, 500, 520, 500};
  run_ticks_[StandInTrimAt4] = {250};
  // Run twice on purpose: the file then holds two blocks and the record file two records. Four
  // sub-benchmarks a run use up the four tick values exactly, so the second run measures the same
  // scores as the first.
  RunBenchmarkAll();
  RunBenchmarkAll();
  ASSERT_TRUE(window_.errors.empty()) << window_.errors[0];

  const ResultsText blocks = ReadResultsFile(form_->BenchmarkFileName);
  const RunRecords records = ReadRunRecords(RunRecordPath(form_->BenchmarkFileName));
  ASSERT_EQ(blocks.blocks.size(), 2u);
  ASSERT_EQ(records.records.size(), 2u);
  EXPECT_TRUE(records.problems.empty());
  for (int k = 0; k < 2; ++k) {
    // A record is tied to its block by the digest of the block's text and not by its position, so
    // the lookup goes through the digest.
    const RunRecord* record = FindRunRecord(records, blocks.blocks[k].digest);
    ASSERT_NE(record, nullptr) << "block " << k;
    EXPECT_EQ(record->kind, "benchmark");
    EXPECT_EQ(record->commit, commit_);
    EXPECT_EQ(record->schedule, "list");
    EXPECT_EQ(record->timing, "") << "the default timing is not named";
    // Both passes of both candidates, before rounding: 500 ticks are 120 and 100.
    ASSERT_EQ(record->measurements.size(), 4u);
    EXPECT_EQ(record->measurements[0].name + " " + std::to_string(record->measurements[0].pass), "Trim_TST_Pas_1_a 1");
    EXPECT_EQ(record->measurements[3].name + " " + std::to_string(record->measurements[3].pass), "Trim_TST_Pas_1_b 2");
    // 500 ticks in sub-benchmark 2 are 0.5 s and score exactly 100; the comparison is with the
    // measured value and not with text from the report.
    EXPECT_DOUBLE_EQ(record->measurements[0].sub2, 100.0);
    EXPECT_EQ(record->candidates, 2);
    EXPECT_EQ(record->cpu_features, (std::vector<std::string>{"SSSE3", "AVX2"}));
    ASSERT_TRUE(record->stability);
    EXPECT_EQ(record->stability->largest_name, "Trim_TST_Pas_1_a");
    EXPECT_EQ(record->stability->candidates, 2);
  }
  std::vector<std::string> printed;
  // The substring drops the fixture's count and keeps the line as the form wrote it, which is what
  // the record must hold.
  for (const std::string& line : diagnostics_) {
    if (line.find("Stability: ") != std::string::npos) printed.push_back(line.substr(line.find(": ") + 2));
  }
  ASSERT_EQ(printed.size() % 2, 0u);
  // The two runs say equally many lines, so the second half of the printed ones belongs to the
  // second run and must match its record word for word.
  EXPECT_EQ(records.records[1].stability->lines,
            std::vector<std::string>(printed.begin() + static_cast<std::ptrdiff_t>(printed.size() / 2), printed.end()));

  in_process_ = false;
  // The last value is the entry's fingerprint. It must travel from the catalogue into the record,
  // where a reader can tell which code the verdict was given on.
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0, 0, "0123456789abcdef"}});
  Run(&TMainForm::ValidateAllButtonClick);
  const RunRecords validation = ReadRunRecords(RunRecordPath(form_->ValidationFileName));
  ASSERT_EQ(validation.records.size(), 1u);
  EXPECT_EQ(validation.records[0].fingerprints,
            (std::map<std::string, std::string>{{"Trim_TST_Pas_1_a", "0123456789abcdef"}}));
  ASSERT_EQ(validation.records.size(), 1u);
  EXPECT_EQ(validation.records[0].kind, "validation");
  EXPECT_EQ(validation.records[0].check, "suite");
  // A validation has neither a schedule nor a stability summary, and the record leaves them empty
  // instead of naming a default.
  EXPECT_EQ(validation.records[0].schedule, "");
  EXPECT_FALSE(validation.records[0].stability);
  EXPECT_EQ(validation.records[0].block_digest, ReadResultsFile(form_->ValidationFileName).blocks[0].digest);
}

// The warning must come before the first measurement, while the user can still stop, and the
// summary after the last; the counts in front of the lines prove both.
TEST_F(CommandsTest, BenchmarkAllChecksTheMachineFirstAndSumsUpItsStabilityLast) {
  machine_checks_ = kOneFinding;
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInTrimAt4}});
  run_ticks_[StandInTrimAt0] = {500, 500, 520, 500};  // 220, then 225: 2.2 %
  run_ticks_[StandInTrimAt4] = {250};                  // 110 twice
  RunBenchmarkAll();

  EXPECT_TRUE(window_.errors.empty());
  // Two passes of two candidates with two sub-benchmarks make eight, of ten runs each: 80.
  const int all = 8 * NoOfRunsPerSubBench();
  // The spreads are 5 / 222.5 = 2.2 % for the first candidate and 0 for the second, so the median
  // of the two is 1.1 %. The copies' spread uses the lines that are left, 220 and 110: 110 / 165 =
  // 66.7 %. Of the three findings, the one with a text becomes a warning.
  EXPECT_EQ(diagnostics_,
            (std::vector<std::string>{
                "0: Warning: running under a hypervisor (KVM): pin it.",
                std::to_string(all) +
                    ": Stability: spread between passes over 2 candidates: median 1.1 %, largest 2.2 % "
                    "(Trim_TST_Pas_1_a); 1 above 1 %, 0 above 3 %.",
                std::to_string(all) +
                    ": Stability: the machine's own speed changed by 0.0 % during the run (drift gauge from +0.0 % "
                    "to +0.0 % of its first reading).",
                std::to_string(all) +
                    ": Stability: drift-corrected spread between passes: median 1.1 %, largest 2.2 % "
                    "(Trim_TST_Pas_1_a); 1 above 1 %, 0 above 3 %.",
                std::to_string(all) +
                    ": Stability: largest spread between alignment copies 66.7 % (Trim_TST_Pas_1_a, Trim_TST_Pas_1_b).",
                std::to_string(all) +
                    ": Stability: the median spread is above 1 %: the ranking of candidates closer than 1.1 % is not "
                    "reliable on this machine.",
            }));
  std::vector<std::string> statuses;
  // The log holds every window operation, so the status texts are picked out of it: the one before
  // the run would otherwise be hidden by the later one.
  for (const std::string& entry : window_.log) {
    if (entry.rfind("Status=", 0) == 0) statuses.push_back(entry);
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{
                          "Status=Benchmark may be unreliable: hypervisor (details on standard error)",
                          "Status=Spread between passes: median 1.1 %, largest 2.2 %; 1 above 1 %, 0 above 3 %; "
                          "copies up to 66.7 %; machine drift 0.0 %, drift-corrected median 1.1 %; rankings closer "
                          "than 1.1 % are not reliable",
                      }));
  EXPECT_EQ(Lines().size(), 2u) << "the report and the results file are as before";
}

// The three runs count as one command: one machine check and one summary over all six passes. The
// first candidate ranges from 215 to 225, 10 / 220 = 4.5 %, the second does not vary, and the
// median is 2.3 %.
TEST_F(CommandsTest, BenchTestChecksOnceAndSumsUpAllThreeRuns) {
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInTrimAt4}});
  // Totals of a over the six passes: 220, 225, 215, 220, 222, 220.
  run_ticks_[StandInTrimAt0] = {500, 500, 520, 500, 480, 500, 500, 500, 510, 500, 500, 500};
  run_ticks_[StandInTrimAt4] = {250};
  Run(&TMainForm::BenchTestButtonClick);
  EXPECT_TRUE(window_.errors.empty());
  EXPECT_EQ(machine_check_runs_, 1);
  ASSERT_FALSE(diagnostics_.empty());
  EXPECT_EQ(diagnostics_.front(),
            std::to_string(24 * NoOfRunsPerSubBench()) +
                ": Stability: spread between passes over 2 candidates: median 2.3 %, largest 4.5 % "
                "(Trim_TST_Pas_1_a); 1 above 1 %, 1 above 3 %.")
      << "no finding, so nothing before; one summary after the last run";
  EXPECT_EQ(window_.status_text.rfind("Spread between passes: median 2.3 %", 0), 0u) << window_.status_text;
}

// The diagnostics that contain `word`, without the count in front.
std::vector<std::string> LinesWith(const std::vector<std::string>& diagnostics, const std::string& word) {
  std::vector<std::string> found;
  for (const std::string& line : diagnostics) {
    // The word may stand anywhere in the line. The cut is at the first ": ", which is the one
    // behind the fixture's count, so later ones, as in "Stability: ", stay.
    if (line.find(word) != std::string::npos) found.push_back(line.substr(line.find(": ") + 2));
  }
  return found;
}

// The readings of one candidate: `first` beside the runs of SubBench1 and
// `second` beside those of SubBench2.
std::vector<int64_t> BesideRuns(int64_t first, int64_t second) {
  // As many readings as one candidate takes in one pass. The two halves can differ, which lets a
  // test slow the machine down in the middle of a candidate.
  std::vector<int64_t> readings(kGaugeReadingsPerSubBench, first);
  readings.insert(readings.end(), kGaugeReadingsPerSubBench, second);
  return readings;
}

TEST_F(CommandsTest, BenchmarkAllReadsEveryScoreAgainstTheGaugeTakenWithIt) {
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInTrimAt4}});
  run_ticks_[StandInTrimAt0] = {500, 500, 500, 550};  // 120 + 100, then 120 + 110 in pass 2
  run_ticks_[StandInTrimAt4] = {250, 250, 275, 275};  // 60 + 50, then 66 + 55
  // Three lead-in readings, then one beside each run. In pass 2 the
  // machine is 10 % slower, except during SubBench1 of Trim_TST_Pas_1_a.
  gauge_ticks_ = {900, 950, 1000};
  // The pairs follow the order of measurement: first and second candidate in pass 1, then the same
  // in pass 2. The third pair changes half-way, so a correction with one factor for the whole pass
  // would fail here.
  for (const auto& [first, second] : {std::pair{1000, 1000}, {1000, 1000}, {1000, 1100}, {1100, 1100}}) {
    const std::vector<int64_t> readings = BesideRuns(first, second);
    gauge_ticks_.insert(gauge_ticks_.end(), readings.begin(), readings.end());
  }
  RunBenchmarkAll();

  EXPECT_EQ(gauge_reads_, 3u + 4u * kGaugeReadingsPerCandidate) << "three more readings for the first candidate";
  EXPECT_EQ(form_->Stability().gauge_trace.size(), 0u) << "the record starts afresh after its summary";
  // The drift is counted from +0.0 %, so the rising lead-in values 900 and 950 are not the base;
  // measured from 900, a steady 1000 would already count as 11 % drift.
  EXPECT_EQ(LinesWith(diagnostics_, "drift"),
            (std::vector<std::string>{
                "Stability: the machine's own speed changed by 10.0 % during the run (drift gauge from +0.0 % to "
                "+10.0 % of its first reading).",
                "Stability: drift-corrected spread between passes: median 0.0 %, largest 0.0 % (Trim_TST_Pas_1_a); "
                "0 above 1 %, 0 above 3 %.",
                "Stability: the median spread is above 1 %: the ranking of candidates closer than 7.0 % is not "
                "reliable on this machine; most of it is the machine's own drift of 10.0 % (drift-corrected median "
                "0.0 %).",
            }));
  EXPECT_EQ(ReadFileBytes(form_->BenchmarkFileName), std::string(kBenchmarkHeader) +
                                                         "Trim_TST_Pas_1_b\t4\t60\t50\t110\r\n"
                                                         "Trim_TST_Pas_1_a\t0\t120\t100\t220\r\n"
                                                         "\r\n")
      << "the results file holds the raw scores, as always";
}

// A wait is the sum of the slow readings made while waiting: 1.5 + 1.4 s before the first run and
// 1.5 + 1.5 s before the third, 5.9 s in all. The 1200 before the second run stays below the limit
// of 1250 and costs nothing.
TEST_F(CommandsTest, SettlingWaitsOutASlowStretchBeforeARunAndSaysHowLong) {
  settle_ = true;
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}});
  run_ticks_[StandInTrimAt0] = {500};
  // At 1000 ticks a second, after a lead-in of 1000: before the first run
  // a slow stretch of two readings, then a reading within 25 % (no stretch)
  // before the second; before the third, a stretch longer than the 2 s a
  // run may wait, so the run goes ahead after 3 s of it. Steady after.
  gauge_ticks_ = {1000, 1000, 1000, 1500, 1400, 1000, 1200, 1500, 1500, 1500, 1000};
  RunBenchmarkAll();
  EXPECT_EQ(LinesWith(diagnostics_, "slow stretch"),
            std::vector<std::string>{"Stability: 2 runs waited for a slow stretch of the machine to end, 5.9 s in all."});
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Trim_TST_Pas_1_a\t0\t120\t100\t220"})) << "the scores as always";
}

// The gauge is an extra: when it cannot be read, the user hears so once, not at each run, and the
// scores and the plain spread are given as usual.
TEST_F(CommandsTest, AGaugeThatCannotBeTimedIsSaidOnceAndTheBenchmarkGoesOn) {
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInTrimAt4}});
  run_ticks_[StandInTrimAt0] = {500, 500, 520, 500};
  run_ticks_[StandInTrimAt4] = {250};
  gauge_error_ = "QueryPerformanceCounter failed";
  RunBenchmarkAll();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Trim_TST_Pas_1_b\t4\t60\t50\t110", "Trim_TST_Pas_1_a\t0\t120\t100\t220"}));
  // Searching for "rift" finds both "Drift" and "drift", so the single hit also proves that no
  // drift figure was printed.
  EXPECT_EQ(LinesWith(diagnostics_, "rift"),
            std::vector<std::string>{"Drift gauge: QueryPerformanceCounter failed; the benchmark goes on as usual, "
                                     "without the machine's drift."});
  EXPECT_EQ(LinesWith(diagnostics_, "Stability: spread between passes").size(), 1u);
}

TEST_F(CommandsTest, InterleavedPassesMeasureInARandomOrderAndWriteTheSameBlock) {
  const std::vector<TFunctionEntry> entries = {{"Trim_TST_Pas_1_a", StandInTrimAt0},
                                               {"Trim_TST_Pas_1_b", StandInTrimAt4},
                                               {"Trim_TST_Pas_1_c", StandInTrimAt8},
                                               {"Trim_TST_Pas_1_d", StandInTrimAt12}};
  // The gauge is read once beside every run of a candidate (and a few
  // times more, several runs a reading, before the first): it tells the order.
  std::vector<std::string> order;
  int calls = 0;
  // Measures the four candidates under the given seed and returns their letters in the order in
  // which they were measured. It builds the whole setting anew each time, because the seed is
  // copied into the environment when the form is made.
  auto measure = [&](std::optional<uint32_t> seed) {
    interleave_seed_ = seed;
    order.clear();
    form_.reset();
    catalogue_.reset();  // the catalogue of the run before goes first
    Start(entries);
    MainFormEnvironment env = Environment();
    env.read_gauge = [&order, &calls, this](int readings, int runs) {
      // The lead-in readings span several runs each and are passed over by runs == 1. Of the
      // readings beside one candidate's runs, the first alone is noted. "Trim_TST_Pas_1_" has 15
      // characters, so the rest is the letter. The counter is not reset between calls, as each run
      // ends on a whole number of candidates.
      if (runs == 1 && calls++ % kGaugeReadingsPerCandidate == 0) order.push_back(form_->FunctionSelectionRadioGroup.SelectedText().substr(15));
      return GaugeReadings{std::vector<int64_t>(static_cast<std::size_t>(readings), 1000), {}};
    };
    form_ = std::make_unique<TMainForm>(window_, std::move(env));
    form_->CounterFrequency = 1000;
    form_->BenchmarkFileName = folder_.path(seed ? "interleaved.txt" : "in_order.txt");
    FillFunctionSelection(form_->FunctionSelectionRadioGroup);
    // One value for each candidate, so a score does not depend on when it was measured and the two
    // files can be compared byte for byte.
    run_ticks_[StandInTrimAt0] = {500};
    run_ticks_[StandInTrimAt4] = {250};
    run_ticks_[StandInTrimAt8] = {750};
    run_ticks_[StandInTrimAt12] = {400};
    RunBenchmarkAll();
    std::string joined;
    for (const std::string& letter : order) joined += letter;
    return joined;
  };
  EXPECT_EQ(measure(std::nullopt), "abcdabcd");
  const std::string in_order = ReadFileBytes(form_->BenchmarkFileName);
  EXPECT_TRUE(LinesWith(diagnostics_, "random order").empty());

  const std::string interleaved = measure(7);
  std::string expected;
  for (int pass = 0; pass < 2; ++pass) {
    // Each pass draws an order of its own from the same seed, so the expected text is built pass
    // by pass.
    for (const int k : InterleavedOrder(4, 7, pass)) expected += static_cast<char>('a' + k);
  }
  EXPECT_EQ(interleaved, expected);
  EXPECT_NE(interleaved, "abcdabcd");
  // The order of measurement must not show in the results file: after sorting, the block equals
  // that of the run in list order.
  EXPECT_EQ(ReadFileBytes(form_->BenchmarkFileName), in_order);
  EXPECT_EQ(LinesWith(diagnostics_, "random order"),
            std::vector<std::string>{"Stability: every pass measured the candidates in a random order, seed 7."});

  // The next run of the same session takes the next seed, and so another order.
  order.clear();
  RunBenchmarkAll();
  EXPECT_EQ(LinesWith(diagnostics_, "random order").back(),
            "Stability: every pass measured the candidates in a random order, seed 8.");
  expected.clear();
  for (int pass = 0; pass < 2; ++pass) {
    for (const int k : InterleavedOrder(4, 8, pass)) expected += static_cast<char>('a' + k);
  }
  std::string again;
  for (const std::string& letter : order) again += letter;
  EXPECT_EQ(again, expected);
}

// The first text has no estimate, as nothing has been timed yet, and the last has none, as nothing
// is left. Between them, ten seconds a measurement and at most three to go give less than a
// minute.
TEST_F(CommandsTest, LongCommandsShowTheirProgressWithAnEstimate) {
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInTrimAt4}});
  run_ticks_[StandInTrimAt0] = {500};
  run_ticks_[StandInTrimAt4] = {250};
  RunBenchmarkAll();  // ten seconds a candidate on the injected clock
  EXPECT_EQ(window_.progress, (std::vector<std::string>{
                                  "Benchmark All: 0 of 4 measurements",
                                  "Benchmark All: 1 of 4 measurements, less than a minute left",
                                  "Benchmark All: 2 of 4 measurements, less than a minute left",
                                  "Benchmark All: 3 of 4 measurements, less than a minute left",
                                  "Benchmark All: 4 of 4 measurements",
                              }));
  EXPECT_GE(window_.progress_ends, 1);

  window_.progress.clear();
  Run(&TMainForm::ValidateAllButtonClick);
  EXPECT_EQ(window_.progress, (std::vector<std::string>{"Validate All: 0 of 2 candidates",
                                                        "Validate All: 1 of 2 candidates, less than a minute left",
                                                        "Validate All: 2 of 2 candidates"}));
  EXPECT_EQ(window_.status_text, "Validate All Completed");

  window_.progress.clear();
  Run(&TMainForm::BenchTestButtonClick);
  // Twelve measurements and the text at the start make 13. Bench Test counts across its three runs
  // and does not start over with each.
  ASSERT_EQ(window_.progress.size(), 13u) << "three runs of two passes of two candidates";
  EXPECT_EQ(window_.progress.back(), "Bench Test: 12 of 12 measurements");
}

// Benchmark is pressed again and again for one candidate, so the machine is checked, and its
// warning given, on the first press alone. One candidate's single runs have no passes to compare,
// hence no summary.
TEST_F(CommandsTest, BenchmarkChecksOnTheFirstPressOnlyAndSumsUpNothing) {
  machine_checks_ = kOneFinding;
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}});
  run_ticks_[StandInTrimAt0] = {500};
  Run(&TMainForm::BenchmarkButtonClick);
  Run(&TMainForm::BenchmarkButtonClick);
  EXPECT_EQ(machine_check_runs_, 1);
  EXPECT_EQ(diagnostics_, std::vector<std::string>{"0: Warning: running under a hypervisor (KVM): pin it."});
  EXPECT_EQ(Lines().size(), 2u);
}

// The machine checks are advice. When they throw, the command goes on with the full result and the
// file, and shows no error.
TEST_F(CommandsTest, AFailingCheckNeverStopsACommand) {
  machine_checks_throw_ = true;
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}});
  run_ticks_[StandInTrimAt0] = {500};
  RunBenchmarkAll();
  EXPECT_TRUE(window_.errors.empty());
  EXPECT_EQ(Lines(), std::vector<std::string>{"Trim_TST_Pas_1_a\t0\t120\t100\t220"});
  EXPECT_TRUE(FileExists(form_->BenchmarkFileName));
}

// The default schedule, traced whole: every counter and gauge read with the
// candidate it was for, every window operation, progress text and
// diagnostic line, and the results file, over Benchmark All and Bench Test
// of three candidates whose runs and gauge vary. The trace was taken before
// the spread schedule was built; it must not move by one byte.
TEST_F(CommandsTest, TheDefaultScheduleStaysByteForByteAsItWas) {
  machine_checks_ = kOneFinding;
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInTrimAt4},
         {"Trim_TST_Pas_1_c", StandInTrimAt8}});
  // Lists of different lengths (5, 3 and 2) wrap round at different points, so the candidates'
  // scores keep changing against one another over the three commands and a shift in the order of
  // reads shows.
  run_ticks_[StandInTrimAt0] = {500, 510, 520, 500, 530};
  run_ticks_[StandInTrimAt4] = {250, 260, 255};
  run_ticks_[StandInTrimAt8] = {750, 700};
  // Values from 1000 to 1089 in a fixed pattern without chance, so that the drift figures vary yet
  // are the same at each execution.
  for (int i = 0; i < 400; ++i) gauge_ticks_.push_back(1000 + (i * 37) % 90);
  std::string trace;
  MainFormEnvironment env = Environment();
  const auto letter = [] { return std::string(1, static_cast<char>('a' + (CurrentFunction == StandInTrimAt4) +
                                                                      2 * (CurrentFunction == StandInTrimAt8))); };
  // Wraps the fixture's counter, kept as a copy in the capture. The read comes first, because the
  // value it delivers is part of the trace.
  env.query_counter = [&trace, &letter, counter = env.query_counter](int64_t& value) {
    const bool ok = counter(value);
    trace += "c" + letter() + std::to_string(value) + " ";
    return ok;
  };
  env.read_gauge = [&trace, &letter, gauge = env.read_gauge](int readings, int runs) {
    trace += "g" + letter() + std::to_string(readings) + "x" + std::to_string(runs) + " ";
    return gauge(readings, runs);
  };
  // The form from Start() has the untraced environment, so it is replaced, and the counter
  // frequency, the file name and the selection have to be set again.
  form_ = std::make_unique<TMainForm>(window_, std::move(env));
  form_->CounterFrequency = 1000;
  form_->BenchmarkFileName = folder_.path("Trim_1.0.0_Benchmark_Tag.txt");
  FillFunctionSelection(form_->FunctionSelectionRadioGroup);
  RunBenchmarkAll();
  Run(&TMainForm::BenchTestButtonClick);
  RunBenchmarkAll();

  trace += "\n";
  // as_const gives the fixture's own lists the same pointer type as Lines(), which returns a const
  // reference; a braced list needs one type for all its elements. The "--" keeps a line that moves
  // from one list to the next from going unnoticed.
  for (const std::vector<std::string>* list : {&std::as_const(window_.log), &std::as_const(window_.progress), &std::as_const(diagnostics_), &Lines()}) {
    for (const std::string& line : *list) trace += line + "\n";
    trace += "--\n";
  }
  trace += ReadFileBytes(form_->BenchmarkFileName);
  // FNV-1a 64 over the trace: the trace itself is printed when it moved.
  uint64_t digest = 0xcbf29ce484222325u;
  // Exclusive-or first and multiplication second is what makes it variant 1a. The cast to unsigned
  // char keeps bytes from 0x80 up from being sign-extended, which would make the digest depend on
  // the platform's char.
  for (const char c : trace) digest = (digest ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  EXPECT_EQ(digest, 12619563205958577314u) << trace.size() << " bytes:\n" << trace;
}

// --- The spread schedule (KESTREL_INTERLEAVE=runs) ---------------------------

// The candidate whose work is under way, as a letter: a, b, c, d.
std::string LetterOfCurrent(const std::vector<TrimFunction>& functions) {
  // The position in the given list becomes the letter. A function that is not in the list yields
  // the letter behind the last one, "e" for four candidates, so a stray call shows up as a
  // mismatch.
  const auto at = std::find(functions.begin(), functions.end(), CurrentFunction);
  return std::string(1, static_cast<char>('a' + (at - functions.begin())));
}

TEST_F(CommandsTest, TheSpreadScheduleRunsBothPassesRoundByRoundAndScoresTheFastestOfEach) {
  const std::vector<TrimFunction> functions = {StandInTrimAt0, StandInTrimAt4, StandInTrimAt8, StandInTrimAt12};
  schedule_ = BenchmarkSchedule::Runs;
  interleave_seed_ = 7;
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInTrimAt4},
         {"Trim_TST_Pas_1_c", StandInTrimAt8}, {"Trim_TST_Pas_1_d", StandInTrimAt12}});
  // Each child reads the counter four times (two sub-benchmarks, one run
  // each): every fourth read tells whose round it is.
  std::string order;
  int reads = 0;
  MainFormEnvironment env = Environment();
  env.query_counter = [&, counter = env.query_counter](int64_t& value) {
    // Counts reads and not changes of candidate, because two children in a row may belong to the
    // same candidate, one for each pass.
    if (reads++ % 4 == 0) order += LetterOfCurrent(functions);
    return counter(value);
  };
  int repaints_between_runs = 0;
  window_.on_repaint = [&] { ++repaints_between_runs; };
  form_ = std::make_unique<TMainForm>(window_, std::move(env));
  form_->CounterFrequency = 1000;
  form_->BenchmarkFileName = folder_.path("spread.txt");
  FillFunctionSelection(form_->FunctionSelectionRadioGroup);
  // Five children of a candidate in turn to a value, as the machine's speed
  // moves: its first five runs (rounds 1 to 3) at 500 ticks, the next five
  // at 450, then 520 and 480. Both passes have a run in every round, so both
  // meet the fast stretch of rounds 3 to 5 and score alike, where passes one
  // after the other would have scored 450 and 480.
  run_ticks_[StandInTrimAt0] = {500, 450, 520, 480};
  run_ticks_[StandInTrimAt4] = {250};
  run_ticks_[StandInTrimAt8] = {750};
  run_ticks_[StandInTrimAt12] = {400, 410};
  RunBenchmarkAll();

  std::string expected;
  for (int round = 0; round < NoOfRuns; ++round) {
    // A round has eight entries, four candidates in two passes; the remainder by 4 is the
    // candidate, whichever pass the entry belongs to. The round number takes the place that the
    // pass number has in the other schedule.
    for (const int entry : InterleavedOrder(8, 7, round)) expected += static_cast<char>('a' + entry % 4);
  }
  EXPECT_EQ(order, expected) << "each round, both passes' runs in an order of its own";
  EXPECT_TRUE(window_.errors.empty());
  // 450 ticks: 108 + 90.
  EXPECT_EQ(ReadFileBytes(form_->BenchmarkFileName), std::string(kBenchmarkHeader) +
                                                         "Trim_TST_Pas_1_b\t4\t60\t50\t110\r\n"
                                                         "Trim_TST_Pas_1_d\t" + std::string(1, AlignmentDigit(StandInTrimAt12)) +
                                                         "\t96\t80\t176\r\n"
                                                         "Trim_TST_Pas_1_a\t0\t108\t90\t198\r\n"
                                                         "Trim_TST_Pas_1_c\t8\t180\t150\t330\r\n"
                                                         "\r\n");
  EXPECT_GE(repaints_between_runs, 2 * NoOfRuns * 4) << "the window repaints after every run";
  const RunRecords records = ReadRunRecords(RunRecordPath(form_->BenchmarkFileName));
  ASSERT_EQ(records.records.size(), 1u);
  EXPECT_EQ(records.records[0].schedule, "runs");
  EXPECT_EQ(LinesWith(diagnostics_, "schedule"),
            std::vector<std::string>{"Stability: schedule: runs spread over the whole run, both passes in every round "
                                     "(KESTREL_INTERLEAVE=runs), every round in a random order, seed 7."});
  // Both passes of each candidate have the same fastest run, so each spread is 0. In a tie, the
  // first candidate is the one named.
  EXPECT_EQ(LinesWith(diagnostics_, "spread between passes over"),
            std::vector<std::string>{"Stability: spread between passes over 4 candidates: median 0.0 %, largest 0.0 % "
                                     "(Trim_TST_Pas_1_a); 0 above 1 %, 0 above 3 %."});
  // Ten rounds of eight children and the text at the start make 81. After eight children the
  // injected clock stands at 8 s, one second each, so the remaining 72 take about a minute, and
  // the text already names round 2.
  ASSERT_EQ(window_.progress.size(), 2u * NoOfRuns * 4 + 1);
  EXPECT_EQ(window_.progress[0], "Benchmark All: round 1 of 10, 0 of 80 measurements");
  EXPECT_EQ(window_.progress[8], "Benchmark All: round 2 of 10, 8 of 80 measurements, about 1 minute left");
  EXPECT_EQ(window_.progress.back(), "Benchmark All: round 10 of 10, 80 of 80 measurements");
}

TEST_F(CommandsTest, TheSpreadScheduleAddsAPassesLinesWhenItEndsInListOrder) {
  schedule_ = BenchmarkSchedule::Runs;
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInTrimAt4}});
  run_ticks_[StandInTrimAt0] = {500};
  run_ticks_[StandInTrimAt4] = {250};
  // The pane as each run ends, and once the first pass's lines are in.
  std::vector<std::size_t> pane_sizes;
  std::vector<std::string> first_lines;
  window_.on_repaint = [&] {
    pane_sizes.push_back(Lines().size());
    // Keeps the pane as it was at the first repaint with two lines, which is the one chance to see
    // the list order before the sort.
    if (first_lines.empty() && Lines().size() == 2) first_lines = Lines();
  };
  RunBenchmarkAll();
  ASSERT_GE(pane_sizes.size(), 2u * NoOfRuns + 1);
  // The first repaint, index 0, is passed over; the next twenty must all find an empty pane.
  for (std::size_t i = 0; i < 2 * NoOfRuns; ++i) EXPECT_EQ(pane_sizes[i + 1], 0u) << "no line before the rounds end";
  EXPECT_EQ(first_lines, (std::vector<std::string>{"Trim_TST_Pas_1_a\t0\t120\t100\t220", "Trim_TST_Pas_1_b\t4\t60\t50\t110"}))
      << "in list order; sorted once the pass's lines are in";
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Trim_TST_Pas_1_b\t4\t60\t50\t110", "Trim_TST_Pas_1_a\t0\t120\t100\t220"}));
  EXPECT_TRUE(LinesWith(diagnostics_, "every round in list order").size() == 1u) << "no seed: list order";

  window_.progress.clear();
  Run(&TMainForm::BenchTestButtonClick);
  // Three runs of two passes, ten rounds and two candidates make 120 measurements, and the text at
  // the start one more. The rounds are counted through as well, to 30.
  ASSERT_EQ(window_.progress.size(), 3u * 2 * NoOfRuns * 2 + 1);
  EXPECT_EQ(window_.progress.back(), "Bench Test: round 30 of 30, 120 of 120 measurements");
}

// "run" is close to "runs" and is refused all the same. The refusal comes before the caption
// changes, the priority is raised or the machine is checked, so the caption is still empty here
// where a refused priority leaves it at "Running".
TEST_F(CommandsTest, AScheduleTheWorkbenchDoesNotTakeIsRefusedBeforeAnythingRuns) {
  std::string error;
  EXPECT_FALSE(ParseSchedule("run", error));
  schedule_error_ = error;
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}});
  run_ticks_[StandInTrimAt0] = {500};
  RunBenchmarkAll();
  Run(&TMainForm::BenchTestButtonClick);
  const std::string message =
      "KESTREL_INTERLEAVE=run is no schedule: it takes 1 (each pass in a random order), runs (each candidate's runs "
      "spread over the whole run) or 0 (list order, as when unset)";
  EXPECT_EQ(window_.errors, (std::vector<std::string>{message, message}));
  EXPECT_TRUE(priorities_.empty());
  EXPECT_EQ(machine_check_runs_, 0);
  EXPECT_TRUE(sub_benches_.empty()) << "nothing measured";
  EXPECT_EQ(window_.ButtonCaption(Button::BenchmarkAll), "");
  EXPECT_FALSE(FileExists(form_->BenchmarkFileName));
  Run(&TMainForm::BenchmarkButtonClick);  // one candidate's Benchmark has no schedule
  EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(CommandsTest, TheSpreadScheduleSaysWhyACandidateFailedAtOnce) {
  // The faulting candidate's reason comes in its first round, long before
  // the rounds end.
  schedule_ = BenchmarkSchedule::Runs;
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInFaults}});
  int lines_when_said = -1;
  MainFormEnvironment env = Environment();
  env.write_diagnostic = [&](const std::string& line) {
    diagnostics_.push_back(line);
    // Notes how many lines the pane had when the reason was first given; -1 would mean that it was
    // not given at all. This function adds no count in front, so the name is looked for at the
    // very start of the line.
    if (line.rfind("Trim_TST_Pas_1_b: ", 0) == 0 && lines_when_said < 0) lines_when_said = static_cast<int>(Lines().size());
  };
  form_ = std::make_unique<TMainForm>(window_, std::move(env));
  form_->CounterFrequency = 1000;
  form_->BenchmarkFileName = folder_.path("spread.txt");
  FillFunctionSelection(form_->FunctionSelectionRadioGroup);
  RunBenchmarkAll();
  ASSERT_TRUE(window_.errors.empty()) << window_.errors[0];
  const std::vector<std::string> said = [&] {
    std::vector<std::string> found;
    for (const std::string& line : diagnostics_) {
      if (line.rfind("Trim_TST_Pas_1_b: ", 0) == 0) found.push_back(line);
    }
    return found;
  }();
  // Each pass of the candidate reports its failure once and not in each of the ten rounds.
  ASSERT_EQ(said.size(), 2u) << "once for each pass: " << ::testing::PrintToString(diagnostics_);
  EXPECT_EQ(said[0].rfind("Trim_TST_Pas_1_b: Failed sub-benchmark 1: Access violation at address 0x", 0), 0u) << said[0];
  EXPECT_EQ(lines_when_said, 0) << "said in its round, before any line";
  EXPECT_EQ(Lines().back(), "Trim_TST_Pas_1_b\tFailed\t9999\t9999\t9999");
}

// --- Slice timing (KESTREL_TIMING=slices) ------------------------------------

// The counter moves by 11 ticks a read, and by 1000 more every 50th read,
// an interruption; a run whole would take 1540 ticks and the interruptions.
TEST_F(CommandsTest, SliceTimingScoresEveryRunByItsFastestSliceInBothSchedules) {
  for (const BenchmarkSchedule schedule : {BenchmarkSchedule::List, BenchmarkSchedule::Runs}) {
    SCOPED_TRACE(ScheduleName(schedule));
    int reads = 0;
    // Slices share their boundary reads, so a run of 140 slices makes 141 reads and meets at least
    // two interruptions. The other slices take 11 ticks, and the fastest of them sets the score:
    // 11 / 3 x 420 = 1540 ticks, with the interruptions left out.
    SliceTimedBenchmarkAll(schedule, [&] { return ++reads % 50 == 0 ? 1011 : 11; });
    ASSERT_TRUE(window_.errors.empty()) << window_.errors[0];

    // 11 ticks a slice of 3 loops: 1.54 s a run, 369.6 and 308 in score units.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Trim_TST_Pas_1_a\t0\t370\t308\t678",
                                                 "Trim_TST_Pas_1_b\t4\t370\t308\t678"}));
    const RunRecords records = ReadRunRecords(RunRecordPath(form_->BenchmarkFileName));
    ASSERT_EQ(records.records.size(), 1u);
    const RunRecord& record = records.records[0];
    EXPECT_EQ(record.timing, "slices");
    ASSERT_EQ(record.measurements.size(), 4u);
    std::vector<std::string> passes;
    for (const RunMeasurement& m : record.measurements) {
      passes.push_back(m.name + " " + m.digit + " " + std::to_string(m.pass));
      // The record keeps the scores unrounded: 1.54 s give 369.6 and 308.0, where the report shows
      // 370 and 308.
      EXPECT_NEAR(m.sub1, 369.6, 1e-9);
      EXPECT_NEAR(m.sub2, 308.0, 1e-9);
    }
    // Sorted, so that the check holds for both schedules whatever order they record the
    // measurements in.
    std::sort(passes.begin(), passes.end());
    EXPECT_EQ(passes, (std::vector<std::string>{"Trim_TST_Pas_1_a 0 1", "Trim_TST_Pas_1_a 0 2", "Trim_TST_Pas_1_b 4 1",
                                                "Trim_TST_Pas_1_b 4 2"}));
    EXPECT_EQ(LinesWith(diagnostics_, "timing"),
              std::vector<std::string>{"Stability: timing: every run timed in slices of about 1 ms, its time the "
                                       "fastest slice's per loop (KESTREL_TIMING=slices)."});
  }
}

// Every child of the spread schedule under slice timing has one layout:
// its stack at one address, and the workloads at one place, the first
// string where a fresh heap puts its first block (16 bytes in, behind the
// string's 8-byte header), from a 2 MiB boundary.
TEST_F(CommandsTest, SliceTimingGivesEveryBenchmarkChildOneLayout) {
  in_process_ = false;
  schedule_ = BenchmarkSchedule::Runs;
  timing_ = BenchmarkTiming::Slices;
  Start({{"Trim_TST_Pas_1_a", StandInTellsWhere}});
  MainFormEnvironment env = Environment();
  env.sub_bench1_loops = env.sub_bench2_loops = 420;
  form_ = std::make_unique<TMainForm>(window_, std::move(env));
  // The children are real processes and cannot use the injected counter, so the form needs the
  // frequency of the platform's own.
  ASSERT_TRUE(platform::QueryPerformanceFrequency(form_->CounterFrequency));
  form_->BenchmarkFileName = folder_.path("where.txt");
  FillFunctionSelection(form_->FunctionSelectionRadioGroup);
  diagnostics_.clear();
  RunBenchmarkAll();
  ASSERT_TRUE(window_.errors.empty()) << window_.errors[0];
  const std::vector<std::string> told = LinesWith(diagnostics_, "Trim_TST_Pas_1_a: where: ");
  ASSERT_GE(told.size(), 10u) << "a child for each run; said: " << ::testing::PrintToString(diagnostics_);
  // Each line carries the addresses one child saw. Comparing the whole text with the first child's
  // checks the stack and the input together.
  for (const std::string& line : told) EXPECT_EQ(line, told[0]);
  const std::size_t at = told[0].find("input 0x");
  ASSERT_NE(at, std::string::npos) << told[0];
  // The 8 skips "input 0x", and the conversion stops at the first character that is no hexadecimal
  // digit. 24 is 16 bytes to the block and 8 for the string's header; the remainder by 2 MiB makes
  // the check independent of which boundary the heap starts at.
  EXPECT_EQ(std::stoull(told[0].substr(at + 8), nullptr, 16) % (std::size_t{2} << 20), 24u) << told[0];
}

TEST_F(CommandsTest, ASliceTheCounterDidNotMoveAcrossFailsThatCandidateAlone) {
  for (const BenchmarkSchedule schedule : {BenchmarkSchedule::List, BenchmarkSchedule::Runs}) {
    SCOPED_TRACE(ScheduleName(schedule));
    // The second candidate's counter stands still from its fifth slice on.
    int reads_of_b = 0;
    SliceTimedBenchmarkAll(schedule, [&] {
      const bool b = CurrentFunction == StandInTrimAt4;
      reads_of_b += b;
      // The first read opens slice 1 and reads 2 to 5 close slices 1 to 4, so read 6, which does
      // not move, gives slice 5 a length of 0. A slice without length would win as the fastest and
      // score 0, hence the failure.
      return b && reads_of_b >= 6 ? 0 : 11;
    });
    ASSERT_TRUE(window_.errors.empty()) << window_.errors[0];
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Trim_TST_Pas_1_a\t0\t370\t308\t678",
                                                 "Trim_TST_Pas_1_b\tFailed\t9999\t9999\t9999"}));
    const std::vector<std::string> said = LinesWith(diagnostics_, "Trim_TST_Pas_1_b: ");
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0], "Trim_TST_Pas_1_b: Failed sub-benchmark 1: " + SliceTicksError(0));
    const RunRecords records = ReadRunRecords(RunRecordPath(form_->BenchmarkFileName));
    ASSERT_EQ(records.records.size(), 1u);
    // The two that remain are the first candidate's passes 1 and 2; a failed candidate has no
    // score to record.
    ASSERT_EQ(records.records[0].measurements.size(), 2u) << "the failed candidate has none";
    for (const RunMeasurement& m : records.records[0].measurements) EXPECT_EQ(m.name, "Trim_TST_Pas_1_a");
  }
}

// Unlike the schedule, the timing also concerns the Benchmark of a single candidate, so all three
// commands refuse it, each with the parser's own text and before the priority, the checks or a
// measurement.
TEST_F(CommandsTest, ATimingTheWorkbenchDoesNotTakeIsRefusedBeforeAnythingRuns) {
  std::string error;
  EXPECT_FALSE(ParseTiming("slice", error));
  timing_error_ = error;
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}});
  run_ticks_[StandInTrimAt0] = {500};
  RunBenchmarkAll();
  Run(&TMainForm::BenchTestButtonClick);
  Run(&TMainForm::BenchmarkButtonClick);
  EXPECT_EQ(window_.errors, (std::vector<std::string>{error, error, error}));
  EXPECT_NE(error.find("slices"), std::string::npos) << error;
  EXPECT_TRUE(priorities_.empty());
  EXPECT_EQ(machine_check_runs_, 0);
  EXPECT_TRUE(sub_benches_.empty()) << "nothing measured";
  EXPECT_TRUE(Lines().empty());
  EXPECT_FALSE(FileExists(form_->BenchmarkFileName));
}

// --- Align Check, Clean, Clear, Save, Print, Optimize -------------------------

TEST_F(CommandsTest, AlignCheckOnDistinctAndOnSharedAlignments) {
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInTrimAt4},
         {"Trim_TST_Pas_1_c", StandInTrimAt8}, {"Trim_TST_Pas_1_d", StandInTrimAt12}});
  Run(&TMainForm::AlignCheckButtonClick);
  // The digit is the alignment within 16 bytes in hexadecimal, so 12 shows as C.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Trim_TST_Pas_1_a\t0", "Trim_TST_Pas_1_b\t4", "Trim_TST_Pas_1_c\t8",
                                               "Trim_TST_Pas_1_d\tC"}));
  EXPECT_EQ(window_.EditText(Edit::AlignCheck), "");
  EXPECT_EQ(window_.Colour(Edit::AlignCheck), EditColour::Green);
  Run(&TMainForm::AlignCheckButtonClick);  // eight lines for one key: the same four copies again
  EXPECT_EQ(Lines().size(), 8u);
  EXPECT_EQ(window_.Colour(Edit::AlignCheck), EditColour::Green);

  form_.reset();
  catalogue_.reset();
  // The recording starts afresh, after the form that worked with the window is gone and before the
  // next one is built.
  window_ = RecordingWindow();
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInTwinAt0},
         {"Trim_UVW_Pas_1_a", StandInTrimAt4}, {"Trim_UVW_Pas_1_b", StandInTrimAt4}});
  Run(&TMainForm::AlignCheckButtonClick);
  // Both pairs share a digit, 0 for the first key and 4 for the second, whose two names even stand
  // for one function. The edit holds the first key alone.
  EXPECT_EQ(window_.EditText(Edit::AlignCheck), "Trim_TST_Pas_1");
  EXPECT_EQ(window_.Colour(Edit::AlignCheck), EditColour::Red);
  EXPECT_EQ(CurrentFunction, &StandInTrimAt4) << "the last candidate stays selected";
}

// Clean goes by position and not by score: of the two lines for A the upper one stays. It then
// empties the spread edits, as no name repeats any longer, but does not touch the alignment edits.
TEST_F(CommandsTest, CleanKeepsFirstLinesAndEmptiesTheSpread) {
  Start({});
  AddLines({"A\t0\t1", "B\t0\t2", "A\t0\t3"});
  window_.SetEditText(Edit::AlignFunctionName1, "untouched");
  Run(&TMainForm::CleanButtonClick);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"A\t0\t1", "B\t0\t2"}));
  EXPECT_EQ(window_.EditText(Edit::FunctionName), "");
  EXPECT_EQ(window_.Colour(Edit::MaxSpreadBenchPercentage), EditColour::Normal);
  EXPECT_EQ(window_.EditText(Edit::AlignFunctionName1), "untouched");
}

// The saved file is the bare pane with CRLF line ends, without the header and the blank line that
// the commands' own files have. A path that cannot be created gives an error and leaves the pane
// as it was, so the user can try another.
TEST_F(CommandsTest, SaveWritesThePaneOrNothing) {
  Start({});
  AddLines({"A\t0\tPassed", "B\t4\t1\t2\t3"});
  window_.save_path = folder_.path("saved");
  window_.save_confirms = false;
  Run(&TMainForm::SaveButtonClick);
  EXPECT_FALSE(FileExists(window_.save_path)) << "cancelling writes nothing";
  EXPECT_EQ(window_.save_proposed_name, "Trim_1.0.0_Results_Tag.txt");
  EXPECT_EQ(window_.save_initial_folder, folder_.path());

  window_.save_confirms = true;
  Run(&TMainForm::SaveButtonClick);
  EXPECT_EQ(ReadFileBytes(window_.save_path), "A\t0\tPassed\r\nB\t4\t1\t2\t3\r\n");

  window_.save_path = folder_.path("no/such/folder/x.txt");
  Run(&TMainForm::SaveButtonClick);
  EXPECT_EQ(window_.errors,
            std::vector<std::string>{"Cannot create file \"" + window_.save_path + "\". No such file or directory"});
  EXPECT_EQ(Lines().size(), 2u);
}

TEST_F(CommandsTest, PrintClearAndOptimize) {
  Start({});
  AddLines({"A\t0\tPassed"});
  Run(&TMainForm::PrintSpeedButtonClick);
  EXPECT_EQ(window_.print_job_title, "Trim Benchmark Results");
  EXPECT_EQ(window_.printed_lines, std::vector<std::string>{"A\t0\tPassed"});
  // Without a printer the command ends with an error text instead of a print job.
  window_.has_printer = false;
  Run(&TMainForm::PrintSpeedButtonClick);
  EXPECT_EQ(window_.errors, std::vector<std::string>{"There is no default printer currently selected"});

  window_.log.clear();
  Run(&TMainForm::OptimizeBenchStabilityButtonClick);
  // The log records each window operation, so an empty one shows that this button does nothing to
  // the window; the pane keeps its line too.
  EXPECT_TRUE(window_.log.empty());
  EXPECT_EQ(Lines().size(), 1u);
  Run(&TMainForm::ClearButtonClick);
  EXPECT_TRUE(Lines().empty());
}

}  // namespace
}  // namespace kestrel
