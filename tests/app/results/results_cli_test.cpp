// The kestrel-results executable as a user runs it: exit codes and usage for
// bad arguments, help for every command, inputs that are never written, and
// Google Benchmark's own compare.py reading two exports.
#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/child_run.h"
#include "support/missing_tool.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"
#include "sysinfo/cpu_features.h"

// Passed to each spawned program, so a variable a test sets through ScopedVariable reaches the
// tool.
extern char** environ;

namespace {

using kestrel::testing::FileExists;
using kestrel::testing::ReadFileBytes;
using kestrel::testing::ScopedVariable;
using kestrel::testing::TempFolder;

// These strings build on one another; within one file they are initialised from top to bottom, so
// their order matters.
const std::string kTestData = KESTREL_RESULTS_TESTDATA;
const std::string kFixtures = kTestData + "/fixtures/";
const std::string kIntel = kFixtures + "Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M8E.txt";
const std::string kAmd = kFixtures + "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F25_M1.txt";

struct Outcome {
  // Stays -1 when the program could not be started, which no exit code can equal.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs program with args, standard output and error into files of folder.
// Standard output goes to stdout_to instead where given (a device such as
// /dev/full).
Outcome RunProgram(const TempFolder& folder, const std::string& program, const std::vector<std::string>& args,
                   const std::string& stdout_to = "") {
  const std::string out_path = stdout_to.empty() ? folder.path("stdout") : stdout_to;
  const std::string err_path = folder.path("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The files are truncated on each run, so runs may share a folder; their contents are copied
  // into the Outcome before the next run overwrites them.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // argv[0] is the program's own path. The casts only satisfy posix_spawn's signature; the strings
  // belong to the caller and outlive the call.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome outcome;
  // posix_spawn does not search PATH, so callers pass a full path.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // Follows the shell's convention for a death by signal: a segmentation fault, signal 11, gives
    // 139, so a crash cannot pass for the exit codes 1 or 2 that the tests expect.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // A device is not read back: /dev/full, for one, yields zero bytes without end.
  if (stdout_to.empty()) outcome.out = ReadFileBytes(out_path);
  outcome.err = ReadFileBytes(err_path);
  return outcome;
}

Outcome Tool(const TempFolder& folder, const std::vector<std::string>& args, const std::string& stdout_to = "") {
  return RunProgram(folder, KESTREL_RESULTS_EXE, args, stdout_to);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ResultsCli, BadArgumentsExitTwoWithTheUsageOfTheirCommand) {
  TempFolder folder("results-cli");
  // `usage` is a piece of text that standard error must contain, be it a usage line, an option's
  // name or the message itself; `why` labels the case in a failure.
  struct Case {
    const char* why;
    std::vector<std::string> args;
    const char* usage;
  } cases[] = {
      {"no command", {}, "Usage: kestrel-results"},
      {"an unknown command", {"frobnicate"}, "kestrel-results: unknown subcommand \"frobnicate\""},
      {"help is no command", {"help"}, "kestrel-results: unknown subcommand \"help\""},
      {"an unknown option before the command", {"--bogus", "show", kIntel}, "unknown option \"--bogus\""},
      {"a width that is no number", {"plot", kIntel, "--output=c.png", "--width=abc"}, "\"abc\" is not a whole number"},
      {"a width out of range", {"plot", kIntel, "--output=c.png", "--width=399"}, "399 is not from 400 to 8000"},
      {"show without a file", {"show"}, "show"},
      {"compare with one file", {"compare", kIntel}, "BASE"},
      {"one name for A against B", {"compare", kIntel, "--candidates=Trim_GYN_IA32_1_a"}, "is not two names A,B"},
      {"A against B names a candidate the files lack",
       {"compare", kIntel, "--candidates=Trim_GYN_IA32_1_a,Trim_NOPE_1"},
       "--candidates names no candidate of the files' benchmark blocks: Trim_NOPE_1"},
      {"an unknown format", {"export", "--format=xml", kIntel}, "--format"},
      {"plot without an output", {"plot", kIntel}, "--output"},
      {"an unknown switch", {"show", "--first", kIntel}, "--last"},
  };
  // The checks are EXPECTs, so one failing case does not hide those after it. The width 399 lies
  // just below the lowest one allowed, 400.
  for (const Case& c : cases) {
    const Outcome o = Tool(folder, c.args);
    EXPECT_EQ(o.status, 2) << c.why << "\n" << o.err;
    EXPECT_TRUE(Contains(o.err, c.usage)) << c.why << "\n" << o.err;
    // The complaint belongs on standard error alone, so a script reading the output does not take
    // it for data.
    EXPECT_EQ(o.out, "") << c.why;
  }
}

TEST(ResultsCli, EveryCommandHasHelpAndTheProgramItsVersion) {
  TempFolder folder("results-help");
  const Outcome version = Tool(folder, {"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "kestrel-results 1.0.0\n");
  const Outcome all = Tool(folder, {"--help"});
  EXPECT_EQ(all.status, 0);
  // Each command has to be named in the general help and also answer --help itself, with its name
  // after the program's.
  for (const char* command : {"show", "compare", "export", "plot", "system"}) {
    EXPECT_TRUE(Contains(all.out, command)) << all.out;
    const Outcome one = Tool(folder, {command, "--help"});
    EXPECT_EQ(one.status, 0) << command;
    EXPECT_TRUE(Contains(one.out, std::string("kestrel-results ") + command)) << one.out;
  }
}

TEST(ResultsCli, SystemListsEveryCheckOfThisMachine) {
  TempFolder folder("results-system");
  const Outcome o = Tool(folder, {"system"});
  EXPECT_EQ(o.status, 0) << o.err;
  // Every check has its line, also where this machine cannot answer it.
  for (const char* check : {"Hypervisor: ", "Frequency governor: ", "Frequency boost: ", "Other processors: ",
                            "SMT siblings: ", "Thread priority: ", "Optimisation: ", "Sanitizers: ",
                            "Candidate sandbox: seccomp filter "}) {
    // The check's name has to begin a line: either a newline stands before it, or rfind from
    // position 0, which can match nowhere but at the very start, finds it on the first line.
    EXPECT_TRUE(Contains(o.out, std::string("\n") + check) || o.out.rfind(check, 0) == 0) << check << "\n" << o.out;
  }
  // The processor's features beyond the results files' feature text, as
  // this process reads them.
  EXPECT_TRUE(Contains(o.out, "\nProcessor features beyond SSE3: " + kestrel::ExtendedCpuFeatureText(kestrel::ExtendedCpuFeatures()) +
                                  "\n"))
      << o.out;
}

// The schedule a benchmark would take here, or why the variable is refused.
TEST(ResultsCli, SystemNamesTheBenchmarkScheduleAndTiming) {
  TempFolder folder("results-schedule");
  {
    // Each variable lives in a block of its own, so it is gone before the next setting is tried.
    ScopedVariable runs("KESTREL_INTERLEAVE", "runs");
    const Outcome o = Tool(folder, {"system"});
    EXPECT_TRUE(Contains(o.out, "\nBenchmark schedule: runs spread over the whole run, both passes in every "
                                "round (KESTREL_INTERLEAVE=runs)\n"))
        << o.out;
  }
  {
    ScopedVariable slices("KESTREL_TIMING", "slices");
    const Outcome o = Tool(folder, {"system"});
    EXPECT_TRUE(Contains(o.out, "\nBenchmark timing: every run timed in slices of about 1 ms, its time the fastest "
                                "slice's per loop (KESTREL_TIMING=slices)\n"))
        << o.out;
  }
  // Both values are refused at once: 2 is no schedule, and "slice" lacks the last letter of
  // "slices". The command still exits 0 and explains each refusal on the line where the setting
  // would stand.
  ScopedVariable refused("KESTREL_INTERLEAVE", "2");
  ScopedVariable refused_timing("KESTREL_TIMING", "slice");
  const Outcome o = Tool(folder, {"system"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Contains(o.out, "\nBenchmark schedule: KESTREL_INTERLEAVE=2 is no schedule: it takes 1 ")) << o.out;
  EXPECT_TRUE(Contains(o.out, "\nBenchmark timing: KESTREL_TIMING=slice is no timing: it takes slices ")) << o.out;
}

TEST(ResultsCli, InputsWithoutABlockExitOne) {
  TempFolder folder("results-inputs");
  // The missing file comes first, so the output of the second one shows that the command goes on
  // after a failure and still reports it in its exit code.
  const Outcome missing = Tool(folder, {"show", folder.path("none.txt"), kIntel});
  EXPECT_EQ(missing.status, 1) << "the missing file fails the command";
  EXPECT_TRUE(Contains(missing.err, "No such file or directory")) << missing.err;
  EXPECT_TRUE(Contains(missing.out, "block 4 of 4")) << "the readable file is still shown";
  const Outcome folder_input = Tool(folder, {"export", folder.path("")});
  EXPECT_EQ(folder_input.status, 1);
  // The counterpart: the same command succeeds on a readable file, so the 1 above comes from the
  // input and not from export itself.
  EXPECT_EQ(Tool(folder, {"export", kIntel}).status, 0);
}

TEST(ResultsCli, PlotNeverWritesOverAnInput) {
  TempFolder folder("results-plot-input");
  // A results file under a .png name, so that the output's ending is not what gets the command
  // refused.
  const std::string input = folder.path("Trim_1.0.0_Benchmark_X.png");
  const std::string bytes = ReadFileBytes(kIntel);
  kestrel::testing::WriteFileBytes(input, bytes);
  const Outcome o = Tool(folder, {"plot", input, "--output=" + input});
#if KESTREL_RESULTS_HAS_PLOT
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_TRUE(Contains(o.err, "never writes over an input")) << o.err;
  // An ending the tool does not draw to is refused as a bad argument, with 2, and leaves no file
  // behind.
  const Outcome bad = Tool(folder, {"plot", kIntel, "--output=" + folder.path("chart.bmp")});
  EXPECT_EQ(bad.status, 2) << bad.err;
  EXPECT_FALSE(FileExists(folder.path("chart.bmp")));
#else
  // Without Qt Charts the same command fails with 1, since the arguments are not at fault.
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_TRUE(Contains(o.err, "built without Qt Charts")) << o.err;
#endif
  // Stands outside the #if because the input has to keep its bytes in both builds.
  EXPECT_EQ(ReadFileBytes(input), bytes);
}

TEST(ResultsCli, AFailedWriteToStandardOutputFailsTheCommand) {
  TempFolder folder("results-full");
  // A full disk: the output is cut, so the command must not report success.
  const std::vector<std::vector<std::string>> commands = {
      {"export", kIntel}, {"export", "--format=csv", kIntel}, {"show", kIntel}, {"compare", kIntel, kIntel}, {"system"}};
  // /dev/full can be opened like a file but fails each write with ENOSPC. The commands cover both
  // export formats used here, the text reports, and system, which takes no input file.
  for (const std::vector<std::string>& args : commands) {
    const Outcome o = Tool(folder, args, "/dev/full");
    EXPECT_EQ(o.status, 1) << args[0] << "\n" << o.err;
    EXPECT_TRUE(Contains(o.err, "kestrel-results: standard output: No space left on device\n")) << args[0] << o.err;
  }
}

TEST(ResultsCli, PlotWritesNoChartOfNothingAndLeavesALoopingLink) {
  TempFolder folder("results-plot-refused");
  // Tabs turned into blanks: a block with no line to draw.
  const std::string blanks = folder.path("blanks.txt");
  // The header lines have their usual form and just the candidate's row has blanks for tabs, so it
  // is the row that cannot be read as data.
  kestrel::testing::WriteFileBytes(blanks, "[d t] Running \"k\" benchmark version 1 with compiler settings: \"\".\r\n"
                                           "OS: \"o\". CPU :\"c / f\".\r\nTrim_A_Pas_1_a   8   1   2   3\r\n\r\n");
  const Outcome empty = Tool(folder, {"plot", blanks, "--output=" + folder.path("empty.png")});
  EXPECT_EQ(empty.status, 1) << empty.err;
  EXPECT_FALSE(FileExists(folder.path("empty.png")));

  const std::string loop = folder.path("loop.png");
  // The target is relative to the link's own folder, so the link points at itself and following it
  // fails with ELOOP.
  ASSERT_EQ(symlink("loop.png", loop.c_str()), 0);
  const Outcome o = Tool(folder, {"plot", kIntel, "--output=" + loop});
#if KESTREL_RESULTS_HAS_PLOT
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.err, "kestrel-results: " + loop + ": Too many levels of symbolic links\n");
#else
  EXPECT_EQ(o.status, 1) << o.err;
#endif
  // lstat looks at the link itself; stat would follow it and fail on the loop.
  struct stat info {};
  ASSERT_EQ(lstat(loop.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced by a file";
}

TEST(ResultsCli, SystemAsAnUnprivilegedUserNamesTheNiceItCanReach) {
  // Switching to another user takes root, so an ordinary run skips this test.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as nobody";
  std::string why_not;
  const std::vector<std::string> launcher = kestrel::testing::NobodyLauncher(why_not);
  if (launcher.empty()) GTEST_SKIP() << why_not;
  TempFolder folder("results-nobody");
  // The tool runs as nobody, who has to be able to enter this folder to reach the copy made below.
  ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
  // Running a copy from the opened folder does not depend on nobody being able to reach the build
  // tree.
  const std::string copy = folder.path("kestrel-results");
  kestrel::testing::WriteFileBytes(copy, ReadFileBytes(KESTREL_RESULTS_EXE));
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  // The launcher's first word is the program, looked up in /usr/bin; its other words become
  // arguments, followed by the command it is to run.
  std::vector<std::string> args(launcher.begin() + 1, launcher.end());
  args.insert(args.end(), {copy, "system"});
  const Outcome o = RunProgram(folder, "/usr/bin/" + launcher.front(), args);
  ASSERT_EQ(o.status, 0) << o.err;
  // At nice 0 with RLIMIT_NICE 0 it cannot go lower, yet was said to be
  // allowed down to nice 20.
  EXPECT_TRUE(Contains(o.out, "Thread priority: nice 0, lowest allowed nice 0")) << o.out;
  EXPECT_TRUE(Contains(o.out, "may go no lower than nice 0,")) << o.out;
  // A limit of n in RLIMIT_NICE allows nice values down to 20 - n, so a limit of 0 works out as
  // 20, one beyond the highest nice there is, 19.
  EXPECT_FALSE(Contains(o.out, "nice 20")) << o.out;
}

// The Python that has scipy, which compare.py needs: Debian's own first.
std::string PythonWithScipy(const TempFolder& folder) {
  // Returns the first interpreter that is executable and exits 0 after importing scipy, or an
  // empty string when neither does. The trial run writes its output into the given folder.
  for (const char* python : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
    if (access(python, X_OK) == 0 && RunProgram(folder, python, {"-c", "import scipy"}).status == 0) return python;
  }
  return std::string();
}

TEST(ResultsCli, GoogleBenchmarkComparePyReadsTwoExports) {
  const std::string compare_py = "/usr/share/benchmark/compare.py";
  if (!FileExists(compare_py)) KESTREL_MISSING_TOOL(compare_py << " (package libbenchmark-tools)");
  TempFolder folder("results-compare-py");
  const std::string python = PythonWithScipy(folder);
  if (python.empty()) KESTREL_MISSING_TOOL("a python3 with scipy for compare.py (package python3-scipy)");

  // Both exports have to be on disk before compare.py starts, since it takes them as two file
  // names. The tool writes JSON to standard output, which is saved here under the name used below.
  for (const auto& [input, json] : {std::pair{kIntel, "intel.json"}, std::pair{kAmd, "amd.json"}}) {
    const Outcome o = Tool(folder, {"export", "--format=json", input});
    ASSERT_EQ(o.status, 0) << o.err;
    kestrel::testing::WriteFileBytes(folder.path(json), o.out);
  }
  const Outcome o = RunProgram(folder, python, {compare_py, "--no-color", "benchmarks", folder.path("intel.json"),
                                         folder.path("amd.json")});
  ASSERT_EQ(o.status, 0) << o.err;
  // A row per repetition and aggregate, and the U test over the repetitions.
  EXPECT_TRUE(Contains(o.out, "Trim_GYN_IA32_1_a/SubBench1 ")) << o.out;
  // A row's ending tells its kind: _median is an aggregate and _pvalue the U test, while the blank
  // after SubBench1 in the check above picks a plain repetition.
  EXPECT_TRUE(Contains(o.out, "Trim_RTL_PAS_1_a/SubBench2_median")) << o.out;
  EXPECT_TRUE(Contains(o.out, "Trim_GYN_IA32_1_a/SubBench1_pvalue")) << o.out;
  EXPECT_TRUE(Contains(o.out, "U Test, Repetitions: 4 vs 4")) << o.out;
  // The candidate that failed in one block: three repetitions against four,
  // as compare counts them, and no time of 0 among them.
  EXPECT_TRUE(Contains(o.out, "Trim_MVT_SSE2_3_a/SubBench1_pvalue")) << o.out;
  // Searches from this candidate's row on, so that a count printed for an earlier candidate cannot
  // satisfy the check.
  EXPECT_TRUE(Contains(o.out.substr(o.out.find("Trim_MVT_SSE2_3_a/SubBench1_pvalue")), "Repetitions: 3 vs 4"))
      << o.out;
  EXPECT_TRUE(Contains(o.out, "OVERALL_GEOMEAN")) << o.out;
}

TEST(ResultsCli, ComparePyReadsExportsWithScoresOfZero) {
  const std::string compare_py = "/usr/share/benchmark/compare.py";
  if (!FileExists(compare_py)) KESTREL_MISSING_TOOL(compare_py << " (package libbenchmark-tools)");
  TempFolder folder("results-compare-py-zero");
  const std::string python = PythonWithScipy(folder);
  if (python.empty()) KESTREL_MISSING_TOOL("a python3 with scipy for compare.py (package python3-scipy)");
  // Candidate A scores 0 in every block: its cv was null (a TypeError in
  // compare.py) and its time of 0 took the geometric mean away.
  const std::string block = "[d t] Running \"k\" benchmark version 1 with compiler settings: \"\".\r\n"
                            "OS: \"o\". CPU :\"c / f\".\r\nA_a\t8\t0\t0\t0\r\nB_a\t8\t5\t5\t10\r\n\r\n";
  // The block is written twice to give each candidate two repetitions, without which there would
  // be no spread for a cv.
  kestrel::testing::WriteFileBytes(folder.path("r.txt"), block + block);
  const Outcome exported = Tool(folder, {"export", folder.path("r.txt")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  kestrel::testing::WriteFileBytes(folder.path("r.json"), exported.out);
  // The export is compared with itself, so both sides hold A's zeros.
  const Outcome o = RunProgram(folder, python, {compare_py, "--no-color", "benchmarks", folder.path("r.json"),
                                                folder.path("r.json")});
  ASSERT_EQ(o.status, 0) << o.err;
  // B's cv row and the overall mean have to be there although A scored 0 throughout.
  EXPECT_TRUE(Contains(o.out, "B_a/SubBench1_cv")) << o.out;
  EXPECT_TRUE(Contains(o.out, "OVERALL_GEOMEAN")) << o.out;
}

}  // namespace
