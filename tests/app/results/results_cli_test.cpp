// The kestrel-results executable as a user runs it: exit codes and usage for
// bad arguments, help for every command, inputs that are never written, and
// Google Benchmark's own compare.py reading two exports.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

extern char** environ;

namespace {

using kestrel::testing::FileExists;
using kestrel::testing::ReadFileBytes;
using kestrel::testing::TempFolder;

const std::string kTestData = KESTREL_RESULTS_TESTDATA;
const std::string kFixtures = kTestData + "/fixtures/";
const std::string kIntel = kFixtures + "Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M8E.txt";
const std::string kAmd = kFixtures + "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F25_M1.txt";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs program with args, standard output and error into files of folder.
Outcome RunProgram(const TempFolder& folder, const std::string& program, const std::vector<std::string>& args) {
  const std::string out_path = folder.path("stdout"), err_path = folder.path("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome outcome;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  outcome.out = ReadFileBytes(out_path);
  outcome.err = ReadFileBytes(err_path);
  return outcome;
}

Outcome Tool(const TempFolder& folder, const std::vector<std::string>& args) {
  return RunProgram(folder, KESTREL_RESULTS_EXE, args);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ResultsCli, BadArgumentsExitTwoWithTheUsageOfTheirCommand) {
  TempFolder folder("results-cli");
  struct Case {
    const char* why;
    std::vector<std::string> args;
    const char* usage;
  } cases[] = {
      {"no command", {}, "Usage: kestrel-results"},
      {"an unknown command", {"frobnicate"}, "Usage: kestrel-results"},
      {"show without a file", {"show"}, "show"},
      {"compare with one file", {"compare", kIntel}, "BASE"},
      {"an unknown format", {"export", "--format=xml", kIntel}, "--format"},
      {"plot without an output", {"plot", kIntel}, "--output"},
      {"an unknown switch", {"show", "--first", kIntel}, "--last"},
  };
  for (const Case& c : cases) {
    const Outcome o = Tool(folder, c.args);
    EXPECT_EQ(o.status, 2) << c.why << "\n" << o.err;
    EXPECT_TRUE(Contains(o.err, c.usage)) << c.why << "\n" << o.err;
    EXPECT_EQ(o.out, "") << c.why;
  }
}

TEST(ResultsCli, EveryCommandHasHelp) {
  TempFolder folder("results-help");
  const Outcome all = Tool(folder, {"--help"});
  EXPECT_EQ(all.status, 0);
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
    EXPECT_TRUE(Contains(o.out, std::string("\n") + check) || o.out.rfind(check, 0) == 0) << check << "\n" << o.out;
  }
}

TEST(ResultsCli, InputsWithoutABlockExitOne) {
  TempFolder folder("results-inputs");
  const Outcome missing = Tool(folder, {"show", folder.path("none.txt"), kIntel});
  EXPECT_EQ(missing.status, 1) << "the missing file fails the command";
  EXPECT_TRUE(Contains(missing.err, "No such file or directory")) << missing.err;
  EXPECT_TRUE(Contains(missing.out, "block 4 of 4")) << "the readable file is still shown";
  const Outcome folder_input = Tool(folder, {"export", folder.path("")});
  EXPECT_EQ(folder_input.status, 1);
  EXPECT_EQ(Tool(folder, {"export", kIntel}).status, 0);
}

TEST(ResultsCli, PlotNeverWritesOverAnInput) {
  TempFolder folder("results-plot-input");
  const std::string input = folder.path("Trim_1.0.0_Benchmark_X.png");
  const std::string bytes = ReadFileBytes(kIntel);
  kestrel::testing::WriteFileBytes(input, bytes);
  const Outcome o = Tool(folder, {"plot", input, "--output=" + input});
#if KESTREL_RESULTS_HAS_PLOT
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_TRUE(Contains(o.err, "never writes over an input")) << o.err;
  const Outcome bad = Tool(folder, {"plot", kIntel, "--output=" + folder.path("chart.bmp")});
  EXPECT_EQ(bad.status, 2) << bad.err;
  EXPECT_FALSE(FileExists(folder.path("chart.bmp")));
#else
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_TRUE(Contains(o.err, "built without Qt Charts")) << o.err;
#endif
  EXPECT_EQ(ReadFileBytes(input), bytes);
}

// The Python that has scipy, which compare.py needs: Debian's own first.
std::string PythonWithScipy(const TempFolder& folder) {
  for (const char* python : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
    if (access(python, X_OK) == 0 && RunProgram(folder, python, {"-c", "import scipy"}).status == 0) return python;
  }
  return std::string();
}

TEST(ResultsCli, GoogleBenchmarkComparePyReadsTwoExports) {
  const std::string compare_py = "/usr/share/benchmark/compare.py";
  if (!FileExists(compare_py)) GTEST_SKIP() << compare_py << " is missing (Debian package libbenchmark-tools)";
  TempFolder folder("results-compare-py");
  const std::string python = PythonWithScipy(folder);
  if (python.empty()) GTEST_SKIP() << "no python3 with scipy for compare.py (Debian package python3-scipy)";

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
  EXPECT_TRUE(Contains(o.out, "Trim_RTL_PAS_1_a/SubBench2_median")) << o.out;
  EXPECT_TRUE(Contains(o.out, "Trim_GYN_IA32_1_a/SubBench1_pvalue")) << o.out;
  EXPECT_TRUE(Contains(o.out, "U Test, Repetitions: 4 vs 4")) << o.out;
}

}  // namespace
