// Command-line automation: which arguments match which switch, and what the
// automation message does with them over a stand-in catalogue: files
// deleted, the one command run, the immediate exit, and no settings written.
#include "shell/automation.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "benchmark/workloads.h"
#include "catalogue/selection_list.h"
#include "report/run_record.h"
#include "shell/main_form.h"
#include "support/candidate_programs.h"
#include "support/hostile_candidates.h"
#include "support/recording_window.h"
#include "support/stand_in_catalogue.h"
#include "support/temp_folder.h"

namespace kestrel {
namespace {

using namespace testing;

// One row of the switch table: the argument list to search, the letter asked for, and whether it
// should be found. The letters asked for are capitals, so a lower-case argument such as "-b" tests
// that case is ignored. `why` is the label a failing row prints.
struct SwitchCase {
  std::vector<std::string> arguments;
  char letter;
  bool found;
  const char* why;
};

const SwitchCase kSwitchCases[] = {
    {{"-b"}, 'B', true, "hyphen, lower case"},
    {{"/B"}, 'B', true, "slash, upper case"},
    {{"/b"}, 'B', true, "slash, lower case"},
    {{"-x", "-y", "/v"}, 'V', true, "found anywhere in the list"},
    {{"-bench"}, 'B', false, "more than the letter"},
    {{"--b"}, 'B', false, "two hyphens"},
    {{"B"}, 'B', false, "no hyphen or slash"},
    {{"\\B"}, 'B', false, "backslash is no switch character"},
    {{"-"}, 'B', false, "switch character alone"},
    {{""}, 'B', false, "empty argument"},
    {{"-c"}, 'B', false, "another letter"},
    {{}, 'C', false, "no arguments"},
};

TEST(FindCmdLineSwitchTest, MatchesAHyphenOrSlashAndExactlyTheLetterInEitherCase) {
  for (const SwitchCase& c : kSwitchCases) {
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    EXPECT_EQ(FindCmdLineSwitch(c.arguments, c.letter), c.found) << c.why;
  }
}

// Drives a real form with a recording window and a temporary folder. A test calls Start, then puts
// files in place if it needs them, then calls Handle, and reads the outcome from the files,
// window_ and exit_codes_.
class AutomationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The workload strings are global, so they are filled once for the suite and skipped when they
    // are already there.
    if (SubBench1Strings.empty()) FillSubBench1Strings();
    if (SubBench2Strings.empty()) FillSubBench2Strings();
  }
  static void TearDownTestSuite() { ReleaseWorkloads(); }
  void SetUp() override {
    // Two entries whose alignment digits are 0 and 4. A full validation therefore gives two lines,
    // "..._a\t0\t..." and "..._b\t4\t...", which the tests below spell out.
    catalogue_ = std::make_unique<ScopedCatalogue>(std::vector<TFunctionEntry>{
        {"Trim_AAA_PAS_1_a", StandInTrimAt0},
        {"Trim_AAA_PAS_1_b", StandInTrimAt4},
    });
  }
  void TearDown() override {
    // The form goes first, while the catalogue its list was filled from still stands.
    form_.reset();
    catalogue_.reset();
  }

  // Builds the form as if the program had been started with `arguments`. It may be called again
  // within a test: the form is replaced, but window_ and exit_codes_ keep what earlier passes
  // recorded unless the test clears them.
  void Start(std::vector<std::string> arguments, std::string schedule_error = {}, const std::string& check = "",
             const std::function<void(MainFormEnvironment&)>& change = {}) {
    MainFormEnvironment environment;
    environment.schedule_error = std::move(schedule_error);
    environment.arguments = std::move(arguments);
    environment.validation_check = check;
    environment.settings_path = folder_.path("config/Kestrel.Ini");
    // Records the code instead of ending the process, so control comes back to the handler and the
    // test can check how often and with what code it was called.
    environment.exit_process = [this](int code) { exit_codes_.push_back(code); };
    environment.set_thread_priority = [](platform::ThreadPriority) { return true; };
    environment.candidates_program = testing::FixtureProgram();
    environment.work_fields = {{"suite", "pass"}};
    environment.sub_bench1_loops = 1;
    environment.sub_bench2_loops = 1;
    environment.cpu_description = [] { return std::string("CPU"); };
    // Runs after the defaults and before the form is built, so a test can override any of the
    // environment fields above. The file names below are set on the form itself and are out of its
    // reach.
    if (change) change(environment);
    form_ = std::make_unique<TMainForm>(window_, environment);
    form_->CounterFrequency = 1000000000;
    form_->RunTimes.assign(10, 0);
    form_->ValidationFileName = folder_.path("validation.txt");
    form_->BenchmarkFileName = folder_.path("benchmark.txt");
    form_->ResultsFileName = folder_.path("results.txt");
    FillFunctionSelection(form_->FunctionSelectionRadioGroup);
  }
  void Handle() {
    // Failures are read from window_.errors afterwards; the tests do not catch them as exceptions.
    form_->RunHandler([this] { form_->HandleAutomationMessage(); });
  }

  // Needs Start first, since the names come from the form. The three texts differ, so a test can
  // tell a file left alone from one rewritten.
  void PutAllThree() {
    WriteFileBytes(form_->ValidationFileName, "old validation\r\n");
    WriteFileBytes(form_->BenchmarkFileName, "old benchmark\r\n");
    WriteFileBytes(form_->ResultsFileName, "saved report\r\n");
  }

  TempFolder folder_{"automation"};
  // Declared before form_, which reports into this same object; tests read it after the form has
  // run.
  RecordingWindow window_;
  std::unique_ptr<ScopedCatalogue> catalogue_;
  std::unique_ptr<TMainForm> form_;
  // The exit hook writes here through `this`. It is declared after form_ and so destroyed before
  // it, but TearDown has already released the form by then.
  std::vector<int> exit_codes_;
};

// A schedule or a timing the benchmark does not take fails -B -C before -C
// deletes anything.
TEST_F(AutomationTest, AnUnknownScheduleOrTimingFailsTheBenchmarkBeforeTheCleaning) {
  for (const bool timing : {false, true}) {
    const std::string error = timing ? "KESTREL_TIMING=2 is no timing" : "KESTREL_INTERLEAVE=2 is no schedule";
    // -C is named first, so files that survive show that the check precedes the cleaning whatever
    // the order of the arguments.
    Start({"-C", "-B"}, timing ? "" : error, "",
          [&](MainFormEnvironment& environment) { environment.timing_error = timing ? error : ""; });
    // The window is shared by both passes, so this drops the first pass's error and anything
    // recorded while the form was built.
    window_.errors.clear();
    PutAllThree();
    Handle();
    EXPECT_EQ(window_.errors, std::vector<std::string>{error});
    EXPECT_EQ(ReadFileBytes(form_->ValidationFileName), "old validation\r\n");
    EXPECT_EQ(ReadFileBytes(form_->BenchmarkFileName), "old benchmark\r\n");
    EXPECT_TRUE(exit_codes_.empty());
  }
}

TEST_F(AutomationTest, CleanAloneDeletesBothResultsFilesAndStaysOpen) {
  Start({"-c"});
  PutAllThree();
  for (const std::string& name : {form_->ValidationFileName, form_->BenchmarkFileName}) {
    // PutAllThree makes no run records; without these the checks that the records are gone would
    // pass even if nothing deleted them.
    WriteFileBytes(RunRecordPath(name), "{}\n");
  }
  Handle();
  EXPECT_FALSE(FileExists(form_->ValidationFileName));
  EXPECT_FALSE(FileExists(form_->BenchmarkFileName));
  EXPECT_FALSE(FileExists(RunRecordPath(form_->ValidationFileName))) << "the records go with their blocks";
  EXPECT_FALSE(FileExists(RunRecordPath(form_->BenchmarkFileName)));
  EXPECT_EQ(ReadFileBytes(form_->ResultsFileName), "saved report\r\n") << "Save's file is not a results file";
  EXPECT_TRUE(exit_codes_.empty());
  EXPECT_TRUE(form_->ReportRichEdit.Lines().empty()) << "no command ran";
}

TEST_F(AutomationTest, CleanNeverDeletesAFolderOfThatName) {
  Start({"/C"});
  // The folder is empty, which std::remove would delete, so this tells a deletion limited to files
  // from a general one.
  ASSERT_EQ(mkdir(form_->ValidationFileName.c_str(), 0700), 0);
  Handle();
  EXPECT_TRUE(FileExists(form_->ValidationFileName));
  EXPECT_TRUE(window_.errors.empty()) << "a failed deletion is ignored";
}

TEST_F(AutomationTest, CleanThenValidateWritesOnlyThisRunsBlockAndExits) {
  Start({"-C", "-V"});
  PutAllThree();
  Handle();
  const std::string file = ReadFileBytes(form_->ValidationFileName);
  EXPECT_EQ(file.find("old validation"), std::string::npos);
  // Name, tab, digit, tab, verdict for each candidate; the empty line closes the block.
  EXPECT_NE(file.find("Trim_AAA_PAS_1_a\t0\tPassed\r\nTrim_AAA_PAS_1_b\t4\tPassed\r\n\r\n"), std::string::npos)
      << file;
  EXPECT_FALSE(FileExists(form_->BenchmarkFileName));
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
}

// KESTREL_CHECK=contract -V: the verdicts of the contract check, and the
// validation results file as it was, with no record added.
TEST_F(AutomationTest, ContractCheckValidateLeavesTheResultsFile) {
  Start({"-V"}, {}, "contract");
  PutAllThree();
  Handle();
  EXPECT_EQ(form_->ReportRichEdit.Lines(),
            (std::vector<std::string>{"Trim_AAA_PAS_1_a\t0\tPassed", "Trim_AAA_PAS_1_b\t4\tPassed"}));
  EXPECT_EQ(ReadFileBytes(form_->ValidationFileName), "old validation\r\n");
  EXPECT_FALSE(FileExists(RunRecordPath(form_->ValidationFileName)));
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
}

TEST_F(AutomationTest, AnUnknownCheckRunsNoSwitch) {
  // The capital C is the point: check names are matched exactly, while switch letters match in
  // either case.
  Start({"-C", "-V"}, {}, "Contract");
  PutAllThree();
  Handle();
  EXPECT_EQ(window_.errors, std::vector<std::string>{"KESTREL_CHECK=\"Contract\" is no check: leave it unset, or set "
                                                     "it to \"suite\" (the eighteen tests), \"contract\" (the "
                                                     "contract check) or \"all\" (both)"});
  EXPECT_EQ(ReadFileBytes(form_->ValidationFileName), "old validation\r\n") << "not even -C";
  EXPECT_TRUE(form_->ReportRichEdit.Lines().empty());
  EXPECT_TRUE(exit_codes_.empty());
}

TEST_F(AutomationTest, TheWindowPaintsOnceWithoutInputBeforeTheCommand) {
  Start({"/v"});
  Handle();
  const std::vector<std::string>& log = window_.log;
  const auto shown = std::find(log.begin(), log.end(), "Show");
  ASSERT_NE(shown, log.end());
  // Guards the reads below: four entries are copied from "Show" on and a fifth is dereferenced.
  ASSERT_GE(log.end() - shown, 5);
  // Events are processed while input is disabled, so the window can paint without a click being
  // acted on before the command starts.
  EXPECT_EQ(std::vector<std::string>(shown, shown + 4),
            (std::vector<std::string>{"Show", "DisableInput", "ProcessEvents", "EnableInput"}));
  EXPECT_EQ(*(shown + 4), "Caption(ValidateAll)=Running") << "the command starts right after";
}

TEST_F(AutomationTest, BenchmarkWinsOverValidate) {
  Start({"/B", "-V"});
  Handle();
  EXPECT_TRUE(FileExists(form_->BenchmarkFileName));
  // No files were put in place here, so a validation file could come only from a second command
  // having run.
  EXPECT_FALSE(FileExists(form_->ValidationFileName));
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
}

TEST_F(AutomationTest, ArgumentsThatNameNoSwitchDoNothing) {
  // The first element names its type so that the list's element type can be deduced; the other two
  // convert to it.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-x"}, {"B"}, {"--v", "-bench"}}) {
    Start(arguments);
    PutAllThree();
    Handle();
    EXPECT_EQ(ReadFileBytes(form_->ValidationFileName), "old validation\r\n") << arguments.front();
    EXPECT_EQ(ReadFileBytes(form_->BenchmarkFileName), "old benchmark\r\n") << arguments.front();
    EXPECT_TRUE(exit_codes_.empty()) << arguments.front();
    EXPECT_FALSE(window_.shown) << arguments.front();
  }
}

TEST_F(AutomationTest, AFailedCommandShowsItsErrorAndDoesNotExit) {
  Start({"-V"});
  // The results file cannot be written: a folder has its name.
  ASSERT_EQ(mkdir(form_->ValidationFileName.c_str(), 0700), 0);
  Handle();
  EXPECT_TRUE(exit_codes_.empty());
  ASSERT_EQ(window_.errors.size(), 1u);
  EXPECT_NE(window_.errors[0].find(form_->ValidationFileName), std::string::npos) << window_.errors[0];
  // One line for each of the two catalogue entries: validation finished, and it was the writing
  // that failed.
  EXPECT_EQ(form_->ReportRichEdit.Count(), 2) << "the verdicts stay in the pane";
}

TEST_F(AutomationTest, AnAutomatedRunWritesNoSettings) {
  Start({"-B"});
  // Starting at 0 makes the final index of 1, the last of two entries, evidence that the run
  // really took place; otherwise the missing settings file would prove little.
  form_->FunctionSelectionRadioGroup.SetItemIndex(0);
  Handle();
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
  EXPECT_EQ(form_->FunctionSelectionRadioGroup.ItemIndex(), 1) << "the run walked the list";
  EXPECT_FALSE(FileExists(folder_.path("config/Kestrel.Ini")));
}

// The user closes the window while a candidate's child runs (one that would
// block for a minute): the command stops at once with no block, no error box,
// and the stopped run's own exit code.
TEST_F(AutomationTest, ARunStoppedByClosingTheWindowEndsWithItsOwnExitCode) {
  for (const char* command : {"-V", "-B"}) {
    SCOPED_TRACE(command);
    // Both are released before the new catalogue is made. Assigning directly would construct the
    // new one while the old one still stood, and destroy the old one after it.
    form_.reset();
    catalogue_.reset();
    catalogue_ = std::make_unique<ScopedCatalogue>(std::vector<TFunctionEntry>{{"Trim_BAD_Pas_1_a", HostileBlocks}});
    exit_codes_.clear();
    window_ = RecordingWindow{};
    window_.close_while_waiting = true;
    Start({"-C", command}, {}, "", [](MainFormEnvironment& environment) {
      environment.work_fields = {{"suite", "stand-in"}};
      // Far longer than the test should take, so the run ends because the window closed and not
      // because the limit was reached.
      environment.candidate_block_limit = std::chrono::seconds(60);
      environment.write_diagnostic = [](const std::string&) {};
    });
    PutAllThree();
    Handle();
    // Exactly one exit, with the stopped run's code; a further 0 from the normal end of a command
    // would fail here.
    EXPECT_EQ(exit_codes_, std::vector<int>{kStoppedRunExitCode});
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(window_.errors.empty()) << window_.errors.front();
    // -C had already deleted both files when the run was stopped, so their absence shows that no
    // block was written afterwards.
    EXPECT_FALSE(FileExists(form_->ValidationFileName));
    EXPECT_FALSE(FileExists(form_->BenchmarkFileName));
    EXPECT_EQ(ReadFileBytes(form_->ResultsFileName), "saved report\r\n");
  }
}

}  // namespace
}  // namespace kestrel
