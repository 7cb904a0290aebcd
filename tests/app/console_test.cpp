// The front end for machines without a display, over a stand-in catalogue:
// report lines on standard output as they come, message boxes and errors on
// standard error, and exit codes that tell a script what happened.
#include "app/console_window.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "benchmark/timing.h"
#include "benchmark/workloads.h"
#include "report/run_record.h"
#include "shell/work_request.h"
#include "support/candidate_programs.h"
#include "support/processes.h"
#include "support/stand_in_catalogue.h"
#include "sysinfo/machine_checks.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"
#include "validation/validation_suite.h"

namespace kestrel::app {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::ScopedCatalogue;
using testing::ScopedWorkingFolder;
using testing::StandInThrows;
using testing::StandInTrimAt0;
using testing::StandInTrimAt4;
using testing::TempFolder;
using testing::WriteFileBytes;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    err_ = std::tmpfile();
  }
  void TearDown() override {
    // What the program releases at its end.
    ReleaseWorkloads();
    ReleaseValidationStrings();
    std::fclose(out_);
    std::fclose(err_);
  }

  MainFormEnvironment Environment(std::vector<std::string> arguments) {
    MainFormEnvironment env;
    env.os_description = [] { return std::string("Linux"); };
    env.cpu_description = [] { return std::string("CPU"); };
    env.cpu_feature_text = [] { return std::string("Intel"); };
    env.program_version = [] { return std::string("1.0.0"); };
    env.compiler_settings = [] { return std::string("R- Q- O+"); };
    env.target_file_tag = [this] { return tag_; };
    env.executable_name = [] { return std::string("kestrel"); };
    env.short_date = [] { return std::string("12/22/26"); };
    env.long_time = [] { return std::string("03:04:05"); };
    env.settings_path = folder_.path("config/Kestrel.Ini");
    env.arguments = std::move(arguments);
    env.set_thread_priority = [](platform::ThreadPriority) { return true; };
    // The candidates run in the fixture program, whose stand-in suite fails
    // StandInThrows alone, with a dialog where one is asked for.
    env.candidates_program = testing::FixtureProgram();
    env.work_fields = {{"suite", "fails-the-thrower"}};
    env.sub_bench1_loops = 1;
    env.sub_bench2_loops = 1;
    return env;
  }
  int Run(std::vector<std::string> arguments, ConsoleReason reason = ConsoleReason::NoDisplay) {
    MainFormEnvironment environment = Environment(std::move(arguments));
    environment.candidate_patterns = candidate_patterns_;
    return RunConsole(std::move(environment), reason, out_, err_);
  }
  static std::string Read(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
  }
  std::string ValidationFile() const { return "Trim_1.0.0_Validation_" + tag_ + ".txt"; }

  TempFolder folder_{"console"};
  ScopedWorkingFolder working_folder_{folder_.path()};  // results files go to the working folder
  std::string tag_ = "Yonah";
  std::string candidate_patterns_;  // KESTREL_CANDIDATES
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  ScopedCatalogue catalogue_{{{"Trim_AAA_PAS_1_a", StandInTrimAt0},
                              {"Trim_AAA_PAS_1_b", StandInThrows},
                              {"Trim_AAA_PAS_1_c", StandInTrimAt4}}};
};

TEST_F(ConsoleTest, WithoutASwitchItSaysWhatRunsHeadlessAndFails) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"-x"}, {"B"}}) {
    EXPECT_EQ(Run(arguments), 2);
  }
  const std::string err = Read(err_);
  EXPECT_NE(err.find("the window needs a display"), std::string::npos) << err;
  for (const char* sw : {"-C", "-V", "-B"}) EXPECT_NE(err.find(sw), std::string::npos) << sw;
  EXPECT_EQ(Read(out_), "");
  EXPECT_FALSE(FileExists(ValidationFile()));
}

TEST_F(ConsoleTest, ValidateAllPrintsEachVerdictAndEndsWithZero) {
  ASSERT_EQ(Run({"-V"}), 0);
  EXPECT_EQ(Read(out_), "Trim_AAA_PAS_1_a\t0\tPassed\nTrim_AAA_PAS_1_b\t" +
                            std::string(1, AlignmentDigit(StandInThrows)) + "\tFailed\nTrim_AAA_PAS_1_c\t4\tPassed\n");
  EXPECT_NE(ReadFileBytes(ValidationFile()).find("Trim_AAA_PAS_1_c\t4\tPassed\r\n\r\n"), std::string::npos);
  EXPECT_FALSE(FileExists(folder_.path("config/Kestrel.Ini"))) << "an automated run writes no settings";
}

TEST_F(ConsoleTest, MessageBoxesGoToStandardErrorAndReturnAtOnce) {
  ASSERT_EQ(std::system(("mkdir -p '" + folder_.path("config") + "' && " +
                         "printf '[Settings]\\nShowErrorDialog=1\\n' > '" + folder_.path("config/Kestrel.Ini") + "'")
                            .c_str()),
            0);
  ASSERT_EQ(Run({"/v"}), 0);
  // The box's first line names the candidate before the child's caption.
  EXPECT_EQ(Read(err_), "Trim_AAA_PAS_1_b: Validation: Test 1 failed\n");
}

// Whatever a box or an error holds reaches the terminal with no control
// byte as itself, 8-bit ones too, and no line of a box can pass for a line
// of the run.
TEST_F(ConsoleTest, BoxesAndErrorsReachTheTerminalEscapedAndIndented) {
  ConsoleWindow window(out_, err_);
  window.MessageBox("Function failed\nTrim_RTL_Pas_1_a: Candidate process killed\x9b" "2J\x1b[2J", "Error\x1b]0;t\x07");
  window.ShowError("the file\x9b" "2J\nkestrel: was written");
  EXPECT_EQ(Read(err_),
            "Error\\x1B]0;t\\x07: Function failed\n  Trim_RTL_Pas_1_a: Candidate process killed\\x9B2J\\x1B[2J\n"
            "kestrel: the file\\x9B2J\n  kestrel: was written\n");
}

TEST_F(ConsoleTest, BenchmarkLinesAppearAsTheyAreAdded) {
  ASSERT_EQ(Run({"-b"}), 0);
  const std::string out = Read(out_);
  // Two passes over three candidates: six lines printed, whatever the pane
  // keeps after sorting and removing repeats.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6) << out;
  EXPECT_NE(out.find("Trim_AAA_PAS_1_b\tFailed\t9999\t9999\t9999\n"), std::string::npos) << out;
}

// Over the real machine checks: what they find is on standard error before
// the first report line, and the stability summary after the last.
TEST_F(ConsoleTest, BenchmarkAllSaysHowFarItCanBeTrusted) {
  ASSERT_EQ(RunConsole(Environment({"-B"}), ConsoleReason::NoDisplay, out_, out_), 0);
  const std::string text = Read(out_);
  std::printf("%s", text.c_str());
  const std::size_t first_line = text.find("Trim_AAA_PAS_1_");
  const std::size_t summary = text.find("Stability: ");
  ASSERT_NE(first_line, std::string::npos) << text;
  EXPECT_GT(summary, text.rfind("Trim_AAA_PAS_1_b\tFailed")) << text;
  const std::size_t last_warning = text.rfind("Warning: ");
  if (last_warning != std::string::npos) {
    EXPECT_LT(last_warning, first_line) << text;
  }
  if (CheckHypervisor(HardwareCpuid()).warns()) {
    EXPECT_EQ(text.rfind("Warning: running under a hypervisor", 0), 0u) << text;
  }
}

// What a terminal was sent: standard error on a real pseudo-terminal, raw,
// so that the bytes arrive as written.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    slave_ = fdopen(slave, "w");
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~PseudoTerminal() {
    if (slave_ != nullptr) std::fclose(slave_);
    if (master_ >= 0) close(master_);
  }
  std::FILE* slave() const { return slave_; }
  // Everything sent so far.
  std::string Drain() {
    std::fflush(slave_);
    char buffer[4096];
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) sent_.append(buffer, static_cast<std::size_t>(n));
    return sent_;
  }

 private:
  int master_ = -1;
  std::FILE* slave_ = nullptr;
  std::string sent_;
};

// Progress goes to standard error as one line rewritten in place, only when
// standard error is a terminal; report lines on standard output stay clean.
TEST_F(ConsoleTest, ProgressIsRewrittenInPlaceOnATerminalAndAbsentElsewhere) {
  PseudoTerminal terminal;
  ASSERT_NE(terminal.slave(), nullptr) << "no pseudo-terminal";
  ASSERT_TRUE(isatty(fileno(terminal.slave())));
  ASSERT_EQ(RunConsole(Environment({"-V"}), ConsoleReason::NoDisplay, out_, terminal.slave()), 0);
  const std::string shown = terminal.Drain();
  for (const char* step : {"\r\x1b[KValidate All: 0 of 3 candidates", "\r\x1b[KValidate All: 1 of 3 candidates, ",
                           "\r\x1b[KValidate All: 3 of 3 candidates"}) {
    EXPECT_NE(shown.find(step), std::string::npos) << step << " in " << shown;
  }
  EXPECT_EQ(shown.find('\n'), std::string::npos) << "no line of its own: " << shown;
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << "the line is taken off at the end";
  EXPECT_EQ(Read(out_).find("Validate All"), std::string::npos);

  // Benchmark All likewise, by measurements; its findings and summary stand
  // on lines of their own, the progress line taken off before them.
  ASSERT_EQ(RunConsole(Environment({"-B"}), ConsoleReason::NoDisplay, out_, terminal.slave()), 0);
  const std::string benchmark = terminal.Drain().substr(shown.size());
  EXPECT_NE(benchmark.find("\r\x1b[KBenchmark All: 6 of 6 measurements"), std::string::npos) << benchmark;
  EXPECT_NE(benchmark.find("\r\x1b[KStability: "), std::string::npos) << benchmark;

  // Report lines to the same terminal: the progress line makes way for each
  // and comes back under it.
  const std::size_t before = terminal.Drain().size();
  ASSERT_EQ(RunConsole(Environment({"-V"}), ConsoleReason::NoDisplay, terminal.slave(), terminal.slave()), 0);
  const std::string both = terminal.Drain().substr(before);
  EXPECT_NE(both.find("Validate All: 0 of 3 candidates\r\x1b[KTrim_AAA_PAS_1_a\t0\tPassed\n\r\x1b[KValidate All: 0 of 3"),
            std::string::npos)
      << both;

  // Standard error into a file: not one byte of progress.
  ASSERT_EQ(Run({"-V"}), 0);
  const std::string err = Read(err_);
  EXPECT_EQ(err.find("Validate All"), std::string::npos) << err;
  EXPECT_EQ(err.find('\r'), std::string::npos) << err;
}

// KESTREL_PROGRESS_FILE: the progress line as the file's one line, kept
// current through the run, also when standard error is no terminal; a file
// that cannot be written changes nothing of the run.
TEST_F(ConsoleTest, AProgressFileHoldsTheLatestProgressLine) {
  const std::string progress = folder_.path("progress");
  {
    testing::ScopedVariable variable("KESTREL_PROGRESS_FILE", progress.c_str());
    ASSERT_EQ(Run({"-B"}), 0);
  }
  const std::string line = ReadFileBytes(progress);
  EXPECT_EQ(line.rfind("Benchmark All: 6 of 6 measurements", 0), 0u) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  EXPECT_TRUE(line.ends_with('\n')) << line;
  EXPECT_EQ(Read(err_).find("Benchmark All:"), std::string::npos);

  testing::ScopedVariable unwritable("KESTREL_PROGRESS_FILE", folder_.path("missing/progress").c_str());
  EXPECT_EQ(Run({"-V"}), 0);
}

TEST_F(ConsoleTest, CleanAloneDeletesTheFilesAndEndsWithZero) {
  WriteFileBytes(ValidationFile(), "old");
  WriteFileBytes("Trim_1.0.0_Benchmark_Yonah.txt", "old");
  EXPECT_EQ(Run({"-C"}), 0);
  EXPECT_FALSE(FileExists(ValidationFile()));
  EXPECT_FALSE(FileExists("Trim_1.0.0_Benchmark_Yonah.txt"));
}

TEST_F(ConsoleTest, AnErrorThatWouldLeaveTheWindowOpenEndsWithItsMessage) {
  // The results file cannot be written: its folder does not exist.
  tag_ = "missing/folder";
  EXPECT_EQ(Run({"-V"}), 1);
  const std::string err = Read(err_);
  EXPECT_EQ(err.rfind("kestrel: ", 0), 0u) << err;
  EXPECT_NE(err.find(ValidationFile()), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // What was in the pane has been printed already.
  EXPECT_NE(Read(out_).find("Trim_AAA_PAS_1_c\t4\tPassed\n"), std::string::npos);
}

TEST_F(ConsoleTest, AFailedStartUpEndsWithItsMessage) {
  ScopedCatalogue broken({{"Trim_BAD", StandInTrimAt0}, {"Trim_AAA_PAS_1_a", StandInTrimAt0}});
  EXPECT_EQ(Run({"-V"}), 1);
  EXPECT_EQ(Read(err_), "kestrel: '' is not a valid integer value\n");
  EXPECT_FALSE(FileExists(ValidationFile())) << "the command never ran";
}

// DISPLAY names a display that no server answers: only -V and -B have
// something to do without the window; anything else, -C alone included,
// needed the window and ends with 1 before touching a file.
TEST_F(ConsoleTest, ASilentDisplayRunsOnlyValidateOrBenchmarkOnTheConsole) {
  const std::string display = "DISPLAY=\":97\"";
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    const char* message;
  } cases[] = {
      {{}, 1, "kestrel: cannot open the window: no display answers at DISPLAY=\":97\".\n"},
      {{"-C"}, 1, "kestrel: cannot open the window: no display answers at DISPLAY=\":97\".\n"},
      {{"-C", "/v"}, 0, "kestrel: no display answers at DISPLAY=\":97\"; running on the console.\n"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(ValidationFile(), "old");
    std::rewind(err_);
    EXPECT_EQ(RunConsoleForSilentDisplay(Environment(c.arguments), display, out_, err_), c.exit_code);
    EXPECT_EQ(Read(err_).rfind(c.message, 0), 0u) << c.message;
    const bool validated = c.exit_code == 0;
    EXPECT_EQ(ReadFileBytes(ValidationFile()).find("Trim_AAA_PAS_1_c\t4\tPassed") != std::string::npos, validated);
    if (!validated) {
      EXPECT_EQ(ReadFileBytes(ValidationFile()), "old") << "nothing was deleted";
    }
  }
}

TEST_F(ConsoleTest, KestrelCandidatesNarrowsTheRunAndNamesPatternsThatMatchedNothing) {
  candidate_patterns_ = "Trim_AAA_PAS_1_[ac], Trim_ZZZ_*";
  ASSERT_EQ(Run({"-V"}), 0);
  EXPECT_EQ(Read(out_), "Trim_AAA_PAS_1_a\t0\tPassed\nTrim_AAA_PAS_1_c\t4\tPassed\n");
  EXPECT_EQ(Read(err_), "kestrel: No candidate matches Trim_ZZZ_* of KESTREL_CANDIDATES=Trim_AAA_PAS_1_[ac], Trim_ZZZ_*\n");
  const std::string file = ReadFileBytes(ValidationFile());
  EXPECT_NE(file.find("\r\nTrim_AAA_PAS_1_a\t0\tPassed\r\nTrim_AAA_PAS_1_c\t4\tPassed\r\n\r\n"), std::string::npos)
      << "recorded as any other run:\n" << file;
}

TEST_F(ConsoleTest, KestrelCandidatesThatMatchNothingFailEveryCommandWithTheirMessage) {
  candidate_patterns_ = "Trim_ZZZ_*,Trim_aaa_*";
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-C", "-V"}, {"-B"}, {"-C"}}) {
    WriteFileBytes(ValidationFile(), "old");
    EXPECT_EQ(Run(arguments), 1) << arguments[0];
    EXPECT_EQ(ReadFileBytes(ValidationFile()), "old") << arguments[0] << ": nothing ran";
  }
  const std::string message = "kestrel: No candidate matches KESTREL_CANDIDATES=Trim_ZZZ_*,Trim_aaa_*\n";
  EXPECT_EQ(Read(err_), message + message + message);
  EXPECT_EQ(Read(out_), "");
}

// True once a process descended from `run` works on a candidate.
bool ACandidatesChildRuns(pid_t run) {
  for (const testing::ProcessEntry& process : testing::DescendantsOf(run)) {
    if (std::find(process.argv.begin(), process.argv.end(), kWorkSwitch) != process.argv.end()) return true;
  }
  return false;
}

// Ctrl-C or SIGTERM while a candidate's child runs: the child goes, no
// results file or run record is written, and the exit code tells which
// signal stopped it. The test process is a subreaper, so a child left
// running would come here.
TEST_F(ConsoleTest, ATerminationSignalStopsTheRunAndItsChildren) {
  testing::BecomeSubreaper();
  for (const bool benchmark : {false, true}) {
    for (const int signal : {SIGINT, SIGTERM}) {
      const pid_t console = fork();
      if (console == 0) {
        MainFormEnvironment env = Environment({"-C", benchmark ? "-B" : "-V"});
        // Asleep, as the sandbox lets a child be: the signal comes first.
        env.work_fields = {{"suite", "sleeps"}};
        if (benchmark) {
          // Runs of seconds, each in slices, spread over the whole run.
          env.sub_bench1_loops = SubBench1NoOfLoops;
          env.sub_bench2_loops = SubBench2NoOfLoops;
          env.timing = BenchmarkTiming::Slices;
          env.schedule = BenchmarkSchedule::Runs;
          env.machine_checks = [] { return std::vector<MachineCheck>{}; };
          env.candidate_patterns = "Trim_AAA_PAS_1_a";
        }
        _exit(RunConsole(std::move(env), ConsoleReason::NoDisplay, out_, err_));
      }
      // The signal comes once the candidate's child is there, so that the
      // child's end is part of what is tested.
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!ACandidatesChildRuns(console) && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const bool child_seen = ACandidatesChildRuns(console);
      kill(console, signal);
      int status = 0;
      ASSERT_EQ(waitpid(console, &status, 0), console);
      ASSERT_TRUE(child_seen) << "no candidate's child within 60 s";
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
      EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a child of the console run was left";
      const std::string file = benchmark ? "Trim_1.0.0_Benchmark_" + tag_ + ".txt" : ValidationFile();
      EXPECT_FALSE(FileExists(file)) << file;
      EXPECT_FALSE(FileExists(RunRecordPath(file))) << file;
    }
  }
  const std::string err = Read(err_);
  const std::string stops = "kestrel: Stopped by SIGINT\nkestrel: Stopped by SIGTERM\n";
  EXPECT_EQ(err, stops + stops);
}

TEST_F(ConsoleTest, ABuildWithoutTheWindowSaysSo) {
  EXPECT_EQ(Run({}, ConsoleReason::NoWindowBuilt), 2);
  EXPECT_NE(Read(err_).find("this build has no window"), std::string::npos);
}

}  // namespace
}  // namespace kestrel::app
