// Every candidate runs in a child of its own: a candidate that aborts, hangs,
// corrupts the heap, exits, kills itself or leaves MMX state behind fails
// alone, the candidates after it pass, and the run ends with its results
// block. No child, zombie or orphan is left behind.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "benchmark/drift_gauge.h"
#include "benchmark/random.h"
#include "benchmark/workloads.h"
#include "catalogue/catalogue.h"
#include "platform/counter.h"
#include "platform/fault_guard.h"
#include "platform/sandbox.h"
#include "shell/candidate_child.h"
#include "shell/main_form.h"
#include "sysinfo/machine_checks.h"
#include "shell/candidate_program.h"
#include "shell/candidate_work.h"
#include "support/candidate_programs.h"
#include "support/child_run.h"
#include "support/hostile_candidates.h"
#include "support/scoped_variable.h"
#include "support/recording_window.h"
#include "support/stand_in_catalogue.h"
#include "support/temp_folder.h"

namespace kestrel {
namespace {

using namespace testing;  // the fixtures and the recording window

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// No child of this process is left, not even a zombie; and since this
// process is a subreaper, nothing a child started has been left running.
void ExpectNoChildLeft() {
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

std::string Digit(TrimFunction func) { return std::string(1, AlignmentDigit(func)); }

// The number n of fixture `name` in Trim_BAD_Pas_<n>_a.
int PositionOf(const std::string& name) {
  int n = 0;
  for (const HostileCandidate& fixture : HostileCandidates()) {
    if (kSanitized && fixture.unbounded_without_limit) continue;
    ++n;
    if (name == fixture.name) return n;
  }
  return 0;
}

class CandidateIsolationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // As the workbench starts: a subreaper, its memory closed to others.
    platform::PrepareProcessForChildren();
    ASSERT_EQ(prctl(PR_GET_CHILD_SUBREAPER, &subreaper_), 0);
    ASSERT_EQ(subreaper_, 1);
    if (SubBench1Strings.empty()) FillSubBench1Strings();
    if (SubBench2Strings.empty()) FillSubBench2Strings();
  }
  static void TearDownTestSuite() {
    ReleaseWorkloads();
    ReleaseValidationStrings();
  }
  void TearDown() override {
    form_.reset();
    catalogue_.reset();
    ExpectNoChildLeft();
  }

  MainFormEnvironment Environment() {
    MainFormEnvironment env;
    env.os_description = [] { return std::string("Linux"); };
    env.cpu_description = [] { return std::string("Quillon"); };
    env.cpu_feature_text = [] { return std::string("MMX"); };
    env.program_version = [] { return std::string("1.0.0"); };
    env.compiler_settings = [] { return std::string("O+"); };
    env.executable_name = [] { return std::string("kestrel"); };
    env.short_date = [] { return std::string("22.12.2026"); };
    env.long_time = [] { return std::string("03:04:05"); };
    env.decimal_separator = '.';
    env.sub_bench1_loops = 1;
    env.sub_bench2_loops = 1;
    env.set_thread_priority = [](platform::ThreadPriority) { return true; };
    env.candidate_cpu_limit = std::chrono::seconds(kHostileCpuLimitSeconds);
    env.candidate_block_limit = std::chrono::seconds(kHostileBlockLimitSeconds);
    env.write_diagnostic = [this](const std::string& line) { notes_.push_back(line); };
    // A steady stand-in for the drift gauge (in the fixture program). The
    // real one times the reference Trim, which in an unoptimised, sanitized
    // build on a busy machine costs most of the two seconds of processor
    // time these children get.
    env.candidates_program = FixtureProgram();
    env.work_fields = {{"gauge", "steady"}};
    return env;
  }

  void Start(std::vector<TFunctionEntry> entries, MainFormEnvironment env) {
    catalogue_ = std::make_unique<ScopedCatalogue>(std::move(entries));
    form_ = std::make_unique<TMainForm>(window_, std::move(env));
    form_->ValidationFileName = folder_.path("Trim_1.0.0_Validation_Tag.txt");
    form_->BenchmarkFileName = folder_.path("Trim_1.0.0_Benchmark_Tag.txt");
    BuildValidationDataSet(form_->ValidationDataSet);
    ASSERT_TRUE(platform::QueryPerformanceFrequency(form_->CounterFrequency));
    form_->RunTimes.assign(10, 0);
    FillFunctionSelection(form_->FunctionSelectionRadioGroup);
  }
  const std::vector<std::string>& Lines() const { return form_->ReportRichEdit.Lines(); }

  static inline int subreaper_ = 0;
  TempFolder folder_{"isolation"};
  RecordingWindow window_;
  std::unique_ptr<ScopedCatalogue> catalogue_;
  std::unique_ptr<TMainForm> form_;
  std::vector<std::string> notes_;  // the diagnostic lines, in order
};

// A runner of one guarded call of a fixture on " A " in the fixture
// program, sandboxed: its verdict, with the result as the dialog text.
CandidateRunner OneCallRunner() {
  CandidateRunner runner;
  runner.options = ProgramChildOptions(FixtureProgram());
  runner.options.cpu_limit = std::chrono::seconds(kHostileCpuLimitSeconds);
  runner.options.block_limit = std::chrono::seconds(kHostileBlockLimitSeconds);
  runner.fields = {{"suite", "one-call"}};
  return runner;
}

// The failure text of each fixture, straight from the per-candidate step:
// one call of the candidate in a child.
class HostileEnds : public CandidateIsolationTest, public ::testing::WithParamInterface<HostileCandidate> {};

// What the fixture's child ends with: its failure text, or, for one whose
// child reports, the sanitizer's own end where the sanitizer may come first.
const char* ExpectedFailure(const HostileCandidate& fixture) {
  if (fixture.failure == nullptr && kSanitized && fixture.sanitizer_may_end_it) return "Candidate process ";
  return fixture.failure;
}

// A failure text that ends with "(in " goes on with a name the kernel gives.
void ExpectFailureText(const HostileCandidate& fixture, const std::string& text) {
  const std::string expected = ExpectedFailure(fixture);
  if (kSanitized && fixture.sanitizer_may_end_it) {
    EXPECT_EQ(text.rfind("Candidate process ", 0), 0u) << text;
  } else if (expected.size() > 4 && expected.compare(expected.size() - 4, 4, "(in ") == 0) {
    EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
  } else {
    EXPECT_EQ(text, expected);
  }
}

TEST_P(HostileEnds, NameHowTheChildEnded) {
  const HostileCandidate& fixture = GetParam();
  if (kSanitized && fixture.unbounded_without_limit) GTEST_SKIP() << "no address-space limit under the sanitizer";
  // One call under a guard, as the suite makes it: what comes back is the
  // result, or "Failed" for a fault or an exception.
  const CandidateRunner runner = OneCallRunner();
  const WorkRequest work = ValidationRequest(std::string("Hostile") + fixture.name, false, 0);
  try {
    const CandidateReport report = RunCandidate(runner, work);
    EXPECT_EQ(ExpectedFailure(fixture), nullptr) << "reported " << report.verdict;
    if (report.verdict == kVerdictPassed) {
      EXPECT_EQ(report.dialog_text, " A ");
    }
  } catch (const CandidateFailure& failure) {
    ASSERT_NE(ExpectedFailure(fixture), nullptr) << failure.what();
    ExpectFailureText(fixture, failure.what());
  }
  EXPECT_NE(access(kHostileFileName, F_OK), 0) << "a file was created";
  ExpectNoChildLeft();
}

INSTANTIATE_TEST_SUITE_P(Table, HostileEnds, ::testing::ValuesIn(HostileCandidates()),
                         [](const ::testing::TestParamInfo<HostileCandidate>& param) { return param.param.name; });

// Every fixture between sound candidates, through the real suite: each
// fixture fails, every sound candidate passes (the one after the MMX
// fixture too), and the results block holds every line.
TEST_F(CandidateIsolationTest, ValidateAllSurvivesEveryHostileCandidate) {
  for (const int at_once : {4, 1}) {
    // With several children at once, another thread runs in this process
    // all along, as in the window: glibc then keeps its locks in the child.
    std::mutex held;
    std::condition_variable done;
    bool finished = false;
    std::thread other;
    if (at_once > 1) {
      other = std::thread([&] {
        std::unique_lock<std::mutex> lock(held);
        done.wait(lock, [&] { return finished; });
      });
    }
    std::vector<TFunctionEntry> entries = {{"Trim_TST_Pas_1_a", StandInTrimAt0}};
    std::vector<std::string> expected = {"Trim_TST_Pas_1_a\t0\tPassed"};
    std::string block_lines = expected[0] + "\r\n";
    // How each child that did not report ended, one line per candidate.
    std::vector<std::pair<std::string, const HostileCandidate*>> expected_notes;
    int n = 0;
    for (const HostileCandidate& fixture : HostileCandidates()) {
      if (kSanitized && fixture.unbounded_without_limit) continue;
      const std::string hostile = "Trim_BAD_Pas_" + std::to_string(++n) + "_a";
      const std::string sound = "Trim_TST_Pas_" + std::to_string(n + 1) + "_a";
      if (ExpectedFailure(fixture) != nullptr) expected_notes.emplace_back(hostile, &fixture);
      entries.push_back({hostile, fixture.func});
      entries.push_back({sound, StandInTrimAt8});
      for (const std::string& line : {hostile + '\t' + Digit(fixture.func) + "\tFailed", sound + "\t8\tPassed"}) {
        expected.push_back(line);
        block_lines += line + "\r\n";
      }
    }
    MainFormEnvironment env = Environment();
    env.validation_children = at_once;
    // A quick stand-in for the suite where the sanitizers slow the real one
    // down: trims " A " through the candidate.
    if (kSanitized) env.work_fields.emplace_back("suite", "stand-in");
    std::vector<std::string> notes;
    env.write_diagnostic = [&notes](const std::string& line) { notes.push_back(line); };
    Start(entries, std::move(env));
    form_->RunHandler([&] { form_->ValidateAllButtonClick(); });
    if (other.joinable()) {
      {
        std::lock_guard<std::mutex> lock(held);
        finished = true;
      }
      done.notify_one();
      other.join();
    }

    EXPECT_TRUE(window_.errors.empty());
    EXPECT_EQ(Lines(), expected) << at_once << " at once";
    // The failures, apart from what the candidates printed.
    std::vector<std::string> failures;
    std::vector<std::string> printed;
    for (const std::string& note : notes) {
      const std::size_t colon = note.find(": ");
      const bool failure = colon != std::string::npos && (note.compare(colon + 2, 10, "Candidate ") == 0);
      (failure ? failures : printed).push_back(note);
    }
    ASSERT_EQ(failures.size(), expected_notes.size()) << at_once << " at once";
    for (std::size_t i = 0; i < failures.size(); ++i) {
      const auto& [name, fixture] = expected_notes[i];
      EXPECT_EQ(failures[i].rfind(name + ": ", 0), 0u) << failures[i];
      ExpectFailureText(*fixture, failures[i].substr(std::min(failures[i].size(), name.size() + 2)));
    }
    // What a candidate prints reaches the user on standard error under its
    // name, its control bytes shown, never its report.
    const std::string printer = "Trim_BAD_Pas_" + std::to_string(PositionOf("Prints")) + "_a: ";
    EXPECT_NE(std::find(printed.begin(), printed.end(), printer + "hostile on one"), printed.end());
    EXPECT_NE(std::find(printed.begin(), printed.end(), printer + "hostile on two\\x1B[2J\\x9B2J"), printed.end());
    for (const std::string& line : printed) EXPECT_EQ(line.find("opened the parent's memory"), std::string::npos);
    EXPECT_NE(access(kHostileFileName, F_OK), 0) << "a file was created";
    const std::string file = ReadFileBytes(form_->ValidationFileName);
    ASSERT_NE(file.find("Trim_TST_Pas_1_a"), std::string::npos) << file;
    EXPECT_EQ(file.substr(file.find("Trim_TST_Pas_1_a")), block_lines + "\r\n");
    form_.reset();
    catalogue_.reset();
    std::remove(folder_.path("Trim_1.0.0_Validation_Tag.txt").c_str());
    ExpectNoChildLeft();
  }
}

// What a child sends is taken only as one whole report after a clean exit,
// and only with what the workbench can take from it.
TEST(CandidateReports, OnlyAWholeUsableReportAfterACleanExitCounts) {
  CandidateReport sent;
  sent.verdict = "Failed";
  sent.scores = {12.0, 0.0};
  sent.dialog = true;
  sent.dialog_text = std::string("Function failed in Validate2 String: \0\x1b", 39);
  sent.dialog_caption = "Error";
  sent.run_times = {5, 0, 7};
  sent.gauge_ticks = {1500000, 1490000};
  sent.gauge_error = "QueryPerformanceCounter failed";
  sent.gauge_waited = 2400000;
  sent.gauge_runs_waited = 1;
  sent.fastest_ticks = {400000000, 300000000};
  const std::string whole = EncodeCandidateReport(sent);

  platform::ChildEnd end;
  end.kind = platform::ChildEnd::Kind::Exited;
  end.output = whole;
  const CandidateReport got = DecodeCandidateEnd(end);
  EXPECT_EQ(got.verdict, "Failed");
  EXPECT_EQ(got.scores, sent.scores);
  EXPECT_TRUE(got.dialog);
  EXPECT_EQ(got.dialog_text, "Function failed in Validate2 String: ") << "what follows the zero byte is never shown";
  EXPECT_EQ(got.dialog_caption, "Error");
  EXPECT_EQ(got.run_times, sent.run_times);
  EXPECT_EQ(got.gauge_ticks, sent.gauge_ticks);
  EXPECT_EQ(got.gauge_error, sent.gauge_error);
  EXPECT_EQ(got.gauge_waited, sent.gauge_waited);
  EXPECT_EQ(got.gauge_runs_waited, sent.gauge_runs_waited);
  EXPECT_EQ(got.fastest_ticks, sent.fastest_ticks);

  const auto with = [&sent](auto change) {
    CandidateReport changed = sent;
    change(changed);
    return EncodeCandidateReport(changed);
  };
  struct Case {
    const char* what;
    platform::ChildEnd::Kind kind;
    int code;
    std::string output;
    const char* failure;
  };
  using Kind = platform::ChildEnd::Kind;
  const std::string unusable = "Candidate process sent a report the workbench cannot take: ";
  const Case cases[] = {
      {"nothing sent", Kind::Exited, 0, "", "Candidate process ended without a report"},
      {"the last byte missing", Kind::Exited, 0, whole.substr(0, whole.size() - 1),
       "Candidate process sent a report cut short"},
      {"half of it", Kind::Exited, 0, whole.substr(0, whole.size() / 2), "Candidate process sent a report cut short"},
      {"a byte too many", Kind::Exited, 0, whole + "x", "Candidate process sent a malformed report"},
      {"something else", Kind::Exited, 0, "Passed", "Candidate process sent a malformed report"},
      {"a whole report, then exit code 3", Kind::Exited, 3, whole, "Candidate process exited with code 3"},
      {"a whole report, then a signal", Kind::Signalled, SIGKILL, whole, "Candidate process killed by signal 9 (SIGKILL)"},
      {"a verdict with a further line", Kind::Exited, 0,
       with([](CandidateReport& r) { r.verdict = "Passed\r\nTrim_FAKE_Pas_1_a\t0\tPassed"; }),
       "unknown verdict"},
      {"no verdict", Kind::Exited, 0, with([](CandidateReport& r) { r.verdict.clear(); }), "unknown verdict"},
      {"a negative score", Kind::Exited, 0, with([](CandidateReport& r) { r.scores[1] = -1; }), "score out of range"},
      {"a score that is no number", Kind::Exited, 0, with([](CandidateReport& r) { r.scores[0] = std::nan(""); }),
       "score out of range"},
      {"a negative run time", Kind::Exited, 0, with([](CandidateReport& r) { r.run_times[1] = -1; }),
       "run time out of range"},
      {"a negative fastest run", Kind::Exited, 0, with([](CandidateReport& r) { r.fastest_ticks[0] = -1; }),
       "run time out of range"},
      {"a negative wait", Kind::Exited, 0, with([](CandidateReport& r) { r.gauge_waited = -1; }),
       "Candidate process sent a malformed report"},
      {"more runs waited than there are", Kind::Exited, 0, with([](CandidateReport& r) { r.gauge_runs_waited = 21; }),
       "Candidate process sent a malformed report"},
  };
  for (const Case& c : cases) {
    platform::ChildEnd bad;
    bad.kind = c.kind;
    bad.code = c.code;
    bad.output = c.output;
    try {
      DecodeCandidateEnd(bad);
      ADD_FAILURE() << c.what << ": taken as a report";
    } catch (const CandidateFailure& failure) {
      const std::string expected = c.failure;
      const bool short_form = expected.rfind("Candidate", 0) != 0;
      EXPECT_EQ(failure.what(), short_form ? unusable + expected : expected) << c.what;
    }
  }

  // A step the work does not have is the child's own invention: not named.
  platform::ChildEnd looped;
  looped.kind = Kind::OutOfCpuTime;
  looped.cpu_limit = std::chrono::seconds(120);
  looped.progress = 17;
  for (const auto& [last, text] : {std::pair<int, const char*>{2, ""}, {18, " in sub-benchmark 17"}}) {
    try {
      DecodeCandidateEnd(looped, "sub-benchmark", last);
      ADD_FAILURE() << "taken as a report";
    } catch (const CandidateFailure& failure) {
      EXPECT_EQ(failure.what(), "Candidate process used up its 120 seconds of processor time" + std::string(text) +
                                    " and was killed");
    }
  }

  platform::ChildEnd refused;
  refused.kind = Kind::StartFailed;
  refused.error = EAGAIN;
  EXPECT_THROW(
      {
        try {
          DecodeCandidateEnd(refused);
        } catch (const CandidateStartFailure& failure) {
          EXPECT_STREQ(failure.what(), "Cannot start candidate process: Resource temporarily unavailable");
          throw;
        }
      },
      CandidateStartFailure);
}

// A child's notes and reports may ask for any dialog and say anything: a
// dialog opens only for a failure and only when failures open one, shows no
// control byte and no more than fits on a screen; a report too long to keep
// fails its candidate; nothing a child sent becomes a line of its own on
// standard error.
TEST_F(CandidateIsolationTest, ForgedDialogsAndNotesAreShownOnlyAsFailuresShowThemEscapedAndCut) {
  for (const bool dialogs : {false, true}) {
    form_.reset();
    catalogue_.reset();
    std::remove(folder_.path("Trim_1.0.0_Validation_Tag.txt").c_str());
    window_ = RecordingWindow();
    window_.error_dialog_checked = dialogs;
    notes_.clear();
    MainFormEnvironment env = Environment();
    env.validation_children = 2;
    // One call of each candidate is all this needs: the whole suite of the
    // sound one could use up its two seconds on a busy machine.
    env.work_fields.emplace_back("suite", "stand-in");
    Start({{"Trim_BAD_Pas_1_a", HostileForgesNotes},
           {"Trim_BAD_Pas_2_a", HostileForgesLongDialog},
           {"Trim_BAD_Pas_3_a", HostileForgesHugeDialog},
           {"Trim_TST_Pas_1_a", StandInTrimAt0}},
          std::move(env));
    form_->RunHandler([&] { form_->ValidateAllButtonClick(); });
    EXPECT_TRUE(window_.errors.empty());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Trim_BAD_Pas_1_a\t" + Digit(HostileForgesNotes) + "\tFailed",
                                                 "Trim_BAD_Pas_2_a\t" + Digit(HostileForgesLongDialog) + "\tFailed",
                                                 "Trim_BAD_Pas_3_a\t" + Digit(HostileForgesHugeDialog) + "\tFailed",
                                                 "Trim_TST_Pas_1_a\t0\tPassed"}));
    EXPECT_EQ(notes_, std::vector<std::string>{
                          "Trim_BAD_Pas_3_a: Candidate process sent more than 1048576 bytes and was killed"});
    if (!dialogs) {
      EXPECT_TRUE(window_.message_boxes.empty()) << window_.message_boxes.front();
      continue;
    }
    ASSERT_EQ(window_.message_boxes.size(), 2u);
    for (const std::string& box : window_.message_boxes) {
      for (const char c : box) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_FALSE((byte < 0x20 && c != '\n' && c != '\t') || (byte >= 0x7F && byte <= 0x9F))
            << "byte " << static_cast<int>(byte) << " in " << box.substr(0, 200);
      }
      EXPECT_LE(box.size(), 4096u + 100u);
      EXPECT_LE(std::count(box.begin(), box.end(), '\n'), 40);
      EXPECT_NE(box.find("(dialog cut after "), std::string::npos);
      EXPECT_NE(box.find("\\x1B[2J"), std::string::npos) << "shown escaped";
    }
    // The title names the candidate first, whatever caption the child gave.
    EXPECT_EQ(window_.message_boxes[0].rfind("Trim_BAD_Pas_1_a: \\x1B]0;title\\x07: ", 0), 0u)
        << window_.message_boxes[0].substr(0, 80);
    EXPECT_EQ(window_.message_boxes[1].rfind("Trim_BAD_Pas_2_a: Error\\x1B]0;owned\\x07: ", 0), 0u)
        << window_.message_boxes[1].substr(0, 80);
  }
  form_.reset();
  catalogue_.reset();

  // The drift gauge's error a benchmark child sends is said once, escaped.
  notes_.clear();
  MainFormEnvironment env = Environment();
  env.machine_checks = [] { return std::vector<MachineCheck>{}; };
  Start({{"Trim_BAD_Pas_2_a", HostileForgesLongDialog}}, std::move(env));
  form_->RunHandler([&] { form_->BenchmarkButtonClick(); });
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_EQ(notes_[0], std::string("Drift gauge: \\x1B[2J\\x9B2J") + kForgedLine +
                           "; the benchmark goes on as usual, without the machine's drift.");
}

// A candidate that never returns fails its benchmark; the others are scored.
TEST_F(CandidateIsolationTest, BenchmarkAllSurvivesACandidateThatNeverReturns) {
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_BAD_Pas_1_a", HostileNeverReturns},
         {"Trim_TST_Pas_2_a", StandInTrimAt4}},
        Environment());
  form_->RunHandler([&] { form_->BenchmarkAllButtonClick(true); });
  EXPECT_TRUE(window_.errors.empty());
  const std::string note = "Trim_BAD_Pas_1_a: Candidate process used up its " +
                           std::to_string(kHostileCpuLimitSeconds) +
                           " seconds of processor time in sub-benchmark 1 and was killed";
  std::string all_notes;
  for (const std::string& line : notes_) all_notes += line + "\n";
  EXPECT_EQ(std::count(notes_.begin(), notes_.end(), note), 2) << "one for each pass:\n" << all_notes;
  ASSERT_EQ(Lines().size(), 3u);
  EXPECT_EQ(Lines()[2], "Trim_BAD_Pas_1_a\tFailed\t9999\t9999\t9999");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Lines()[static_cast<std::size_t>(i)].rfind("Trim_TST_Pas_", 0), 0u);
  const std::string file = ReadFileBytes(form_->BenchmarkFileName);
  EXPECT_NE(file.find("Trim_BAD_Pas_1_a\tFailed\t9999\t9999\t9999\r\n\r\n"), std::string::npos) << file;
}

// The spread schedule's runs done so far, as the workbench counts them
// (its progress clock is read once a run).
int spread_steps = 0;

// In the spread schedule too, each run is a child of its own under the
// same limits and texts: a candidate that aborts mid-pass, or loops from
// its first run, fails alone (its later rounds are not run), once a pass;
// the others are scored and the block is written.
TEST_F(CandidateIsolationTest, TheSpreadScheduleSurvivesCandidatesThatFailMidPass) {
  MainFormEnvironment env = Environment();
  env.schedule = BenchmarkSchedule::Runs;
  // The second candidate aborts from its third run on.
  env.work_fields.push_back({"counter", "at8-aborts-from-run:2"});
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_BAD_Pas_1_a", StandInTrimAt8},
         {"Trim_BAD_Pas_2_a", HostileNeverReturns}, {"Trim_TST_Pas_2_a", StandInTrimAt4}},
        std::move(env));
  form_->RunHandler([&] { form_->BenchmarkAllButtonClick(true); });
  EXPECT_TRUE(window_.errors.empty());
  const std::string aborted = "Trim_BAD_Pas_1_a: Candidate process killed by signal 6 (SIGABRT)";
  const std::string looped = "Trim_BAD_Pas_2_a: Candidate process used up its " +
                             std::to_string(kHostileCpuLimitSeconds) +
                             " seconds of processor time in sub-benchmark 1 and was killed";
  std::string all_notes;
  for (const std::string& line : notes_) all_notes += line + "\n";
  EXPECT_EQ(std::count(notes_.begin(), notes_.end(), aborted), 2) << "one for each pass:\n" << all_notes;
  EXPECT_EQ(std::count(notes_.begin(), notes_.end(), looped), 2) << "one for each pass:\n" << all_notes;
  ASSERT_EQ(Lines().size(), 4u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Lines()[static_cast<std::size_t>(i)].rfind("Trim_TST_Pas_", 0), 0u);
  EXPECT_EQ(Lines()[2], "Trim_BAD_Pas_1_a\tFailed\t9999\t9999\t9999");
  EXPECT_EQ(Lines()[3], "Trim_BAD_Pas_2_a\tFailed\t9999\t9999\t9999");
  EXPECT_NE(ReadFileBytes(form_->BenchmarkFileName).find("Trim_BAD_Pas_2_a\tFailed\t9999\t9999\t9999\r\n\r\n"),
            std::string::npos);
}

// SIGTERM between two runs of the spread schedule: no block, no child.
// Run in a helper, whose signal handling the stop changes.
TEST_F(CandidateIsolationTest, ATerminationSignalMidPassOfTheSpreadScheduleWritesNoBlock) {
  MainFormEnvironment env = Environment();
  env.schedule = BenchmarkSchedule::Runs;
  spread_steps = 0;
  env.now_seconds = [] {
    if (++spread_steps == 7) raise(SIGTERM);
    return static_cast<double>(spread_steps);
  };
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_2_a", StandInTrimAt4}}, std::move(env));
  const std::string file = form_->BenchmarkFileName;
  WriteFileBytes(file, "earlier run\r\n");
  const pid_t helper = fork();
  if (helper == 0) {
    platform::StopOnTerminationSignals();
    form_->RunHandler([&] { form_->BenchmarkAllButtonClick(true); });
    const bool no_child = waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
    _exit(window_.errors == std::vector<std::string>{"Stopped by SIGTERM"} && no_child && Lines().empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(helper, &status, 0), helper);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFileBytes(file), "earlier run\r\n");
}

// The workbench hands out the sequence: each candidate takes its own
// stretch, k stretches on, one at a time or several, whatever the children
// before it drew (the fixture's suite draws 10 * (k + 1)); the sequence
// moves past them all. No child's draws steer another's strings.
TEST_F(CandidateIsolationTest, ChildrenShareTheOneRandomSequence) {
  for (const int at_once : {1, 3}) {
    RandomSeed = 12345;
    std::vector<uint32_t> seeds;
    {
      CandidateRunner runner;
      runner.options = ProgramChildOptions(FixtureProgram());
      runner.fields = {{"suite", "seed-and-draws"}};
      CandidateBatch batch(runner, 4, at_once, 100,
                           [](int k) { return ValidationRequest("StandInTrimAt0", false, k); });
      for (int k = 0; k < 4; ++k) seeds.push_back(static_cast<uint32_t>(std::stoul(batch.Take(k).dialog_text)));
    }
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(seeds[static_cast<std::size_t>(k)], AdvanceRandomSeed(12345, 100u * static_cast<uint64_t>(k)))
          << at_once << " at once, candidate " << k;
    }
    EXPECT_EQ(RandomSeed, AdvanceRandomSeed(12345, 400)) << at_once << " at once";
  }
}


// A fork that the system refuses with no child running fails the command:
// no "Failed" line for candidates that never ran, no results block. Run in
// a helper that may not start processes.
TEST_F(CandidateIsolationTest, ARefusedForkWithNoChildRunningFailsTheCommand) {
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInTrimAt4}}, Environment());
  const std::string file = "/tmp/kestrel-refused-fork-" + std::to_string(getpid()) + ".txt";
  form_->ValidationFileName = file;
  const pid_t helper = fork();
  if (helper == 0) {
    const rlimit none{0, 0};
    // The limit binds only a user without the privilege to pass it.
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(2);
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    form_->RunHandler([&] { form_->ValidateAllButtonClick(); });
    const bool failed = window_.errors ==
                        std::vector<std::string>{"Cannot start candidate process: Resource temporarily unavailable"};
    _exit(failed && Lines().empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(helper, &status, 0), helper);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(access(file.c_str(), F_OK), 0) << "a results file was written";
  std::remove(file.c_str());
}

// A fork refused while other children run waits for one of them to end
// and tries again: every candidate runs. The helper may run two processes
// of its own user at a time, itself and one child.
TEST_F(CandidateIsolationTest, ARefusedForkWaitsForARunningChild) {
  std::vector<TFunctionEntry> entries;
  std::vector<std::string> expected;
  for (const char letter : {'a', 'b', 'c', 'd'}) {
    entries.push_back({std::string("Trim_TST_Pas_1_") + letter, StandInTrimAt0});
    expected.push_back(std::string("Trim_TST_Pas_1_") + letter + "\t0\tPassed");
  }
  MainFormEnvironment env = Environment();
  env.validation_children = 4;
  env.work_fields.emplace_back("suite", "stand-in");
  Start(entries, std::move(env));
  const std::string file = "/tmp/kestrel-waiting-fork-" + std::to_string(getpid()) + ".txt";
  form_->ValidationFileName = file;
  const pid_t helper = fork();
  if (helper == 0) {
    // A user of its own, so that no other process counts against the limit.
    if (getuid() == 0 && (setgid(65533) != 0 || setuid(65533) != 0)) _exit(2);
    const rlimit two{2, 2};
    if (setrlimit(RLIMIT_NPROC, &two) != 0) _exit(2);
    form_->RunHandler([&] { form_->ValidateAllButtonClick(); });
    _exit(window_.errors.empty() && Lines() == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(helper, &status, 0), helper);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "needs root to run as a user of its own";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::remove(file.c_str());
}

// SIGTERM after the last child has ended, as the block is put together:
// the results file stays as it was. Run in a helper, whose signal
// handling the stop changes.
TEST_F(CandidateIsolationTest, ATerminationSignalBeforeTheFileIsReplacedWritesNoBlock) {
  MainFormEnvironment env = Environment();
  env.work_fields.emplace_back("suite", "stand-in");
  // Read while the block is built, after every wait.
  env.short_date = [] {
    raise(SIGTERM);
    return std::string("22.12.2026");
  };
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}}, std::move(env));
  const std::string file = form_->ValidationFileName;
  WriteFileBytes(file, "earlier run\r\n");
  const pid_t helper = fork();
  if (helper == 0) {
    platform::StopOnTerminationSignals();
    form_->RunHandler([&] { form_->ValidateAllButtonClick(); });
    _exit(window_.errors == std::vector<std::string>{"Stopped by SIGTERM"} ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(helper, &status, 0), helper);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFileBytes(file), "earlier run\r\n");
}

// Validation children run at idle priority and benchmark children at the
// highest allowed, while the workbench keeps its own: a Validate All no
// longer leaves the benchmarks after it at nice 19.
TEST_F(CandidateIsolationTest, ChildrenRunAtTheirOwnPriorities) {
  const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  MainFormEnvironment env = Environment();
  // The suite passes at nice 19; the counter reads only where highest is
  // nice -10 (the user may set it) or else as far as allowed.
  env.work_fields.emplace_back("suite", "idle-priority");
  env.work_fields.emplace_back("counter", "nice:" + std::to_string(own));
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInTrimAt4}}, std::move(env));
  form_->RunHandler([&] { form_->ValidateAllButtonClick(); });
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Trim_TST_Pas_1_a\t0\tPassed", "Trim_TST_Pas_1_b\t4\tPassed"}));
  form_->RunHandler([&] { form_->BenchmarkButtonClick(); });
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Trim_TST_Pas_1_b\t4\t0\t0\t0"}));
  form_->ReportRichEdit.Clear();
  form_->RunHandler([&] { form_->ValidateButtonClick(); });
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Trim_TST_Pas_1_b\t4\tPassed"}));
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), own);
}

// The benchmark child runs on the processor the machine checks looked at
// (the one the workbench ran on then), wherever the workbench runs later.
TEST_F(CandidateIsolationTest, TheBenchmarkChildRunsWhereTheChecksLooked) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int checked = -1;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && checked < 0; --cpu) {
    if (CPU_ISSET(cpu, &all)) checked = cpu;
  }
  MainFormEnvironment env = Environment();
  env.machine_checks = [] { return std::vector<MachineCheck>{}; };
  // A counter that fails anywhere but on the checked processor.
  env.work_fields.emplace_back("counter", "on-cpu:" + std::to_string(checked));
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}}, std::move(env));
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(checked, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  form_->CheckMachine();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  form_->RunHandler([&] { form_->BenchmarkButtonClick(); });
  EXPECT_EQ(Lines(), std::vector<std::string>{"Trim_TST_Pas_1_a\t0\t0\t0\t0"});
}

// Lines and dialogs come back in list order however the children finish.
TEST_F(CandidateIsolationTest, ParallelValidateAllKeepsTheListOrder) {
  std::vector<std::string> runs[2];
  std::vector<std::string> dialogs[2];
  std::string files[2];
  for (int run = 0; run < 2; ++run) {
    MainFormEnvironment env = Environment();
    env.validation_children = run == 0 ? 1 : 8;
    // Earlier candidates take longer, so the children end in reverse order.
    env.work_fields.emplace_back("suite", "slower-first");
    window_ = RecordingWindow();
    window_.error_dialog_checked = true;
    Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_TST_Pas_1_b", StandInNoTrimAt4},
           {"Trim_TST_Pas_1_c", StandInThrows}, {"Trim_TST_Pas_1_d", StandInFaults},
           {"Trim_TST_Pas_2_a", HostileMmxWrongResult}, {"Trim_TST_Pas_2_b", HostileAborts},
           {"Trim_TST_Pas_2_c", StandInTrimAt8}, {"Trim_TST_Pas_2_d", StandInTrimAt12}},
          std::move(env));
    form_->RunHandler([&] { form_->ValidateAllButtonClick(); });
    runs[run] = Lines();
    dialogs[run] = window_.message_boxes;
    files[run] = ReadFileBytes(form_->ValidationFileName);
    form_.reset();
    catalogue_.reset();
    std::remove(folder_.path("Trim_1.0.0_Validation_Tag.txt").c_str());
  }
  EXPECT_EQ(runs[1], runs[0]);
  EXPECT_EQ(runs[0].size(), 8u);
  EXPECT_EQ(dialogs[0], (std::vector<std::string>{"Trim_TST_Pas_1_b: Error: candidate 1",
                                                  "Trim_TST_Pas_2_a: Error: candidate 4"}));
  EXPECT_EQ(dialogs[1], dialogs[0]);
  EXPECT_EQ(files[1], files[0]);
}

// One call of a fixture in a sandboxed child, as HostileEnds makes it: the
// verdict it reported, or the failure text.
std::string OneSandboxedCall(const std::string& fixture) {
  try {
    return RunCandidate(OneCallRunner(), ValidationRequest(fixture, false, 0)).verdict;
  } catch (const std::exception& failure) {
    return failure.what();
  }
}

// KESTREL_SANDBOX=off in the workbench's environment loosens nothing (the
// program it starts gets no environment, and ignores the switch when it
// comes from the workbench): the workbench says once that it is not
// taken, and the candidates run sandboxed.
TEST_F(CandidateIsolationTest, TheWorkbenchTakesNoSwitchThatTurnsTheSandboxOff) {
  const ScopedVariable off("KESTREL_SANDBOX", "off");
  const std::string warning = platform::SandboxWarning();
  EXPECT_EQ(warning.rfind("kestrel: KESTREL_SANDBOX is not taken: candidates always run sandboxed", 0), 0u) << warning;
  EXPECT_EQ(OneSandboxedCall("HostileMakesForbiddenCall"),
            "Candidate process reported a system call that candidates may not make: socket");
  ExpectNoChildLeft();

  MainFormEnvironment env = Environment();
  env.work_fields.emplace_back("suite", "stand-in");
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}}, std::move(env));
  form_->RunHandler([&] { form_->ValidateButtonClick(); });
  form_->RunHandler([&] { form_->ValidateButtonClick(); });
  EXPECT_EQ(notes_, std::vector<std::string>{warning});
  EXPECT_EQ(Lines(), std::vector<std::string>(2, "Trim_TST_Pas_1_a\t0\tPassed"));
}

// A fault inside the allocator ends the child at once with the failure and
// the dialog the suite would have shown (the candidate faults again on the
// second call the dialog makes): no deadlock, and the same texts.
TEST_F(CandidateIsolationTest, AFaultInsideTheAllocatorFailsWithTheUsualDialog) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator reports the use after free itself";
  window_.error_dialog_checked = true;
  Start({{"Trim_BAD_Pas_1_a", HostileUseAfterFree}}, Environment());
  form_->RunHandler([&] { form_->ValidateButtonClick(); });
  EXPECT_TRUE(window_.errors.empty());
  EXPECT_EQ(Lines(), std::vector<std::string>{"Trim_BAD_Pas_1_a\t" + Digit(HostileUseAfterFree) + "\tFailed"});
  EXPECT_EQ(window_.message_boxes,
            std::vector<std::string>{"Trim_BAD_Pas_1_a: Error: Function failed in Validate1 String: Result: "});
  // The failure line, from the fault guard's text in the child's notes.
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_EQ(notes_[0].rfind("Trim_BAD_Pas_1_a: Failed test 1 (the null input): input null, Access violation at address "
                            "0x",
                            0),
            0u)
      << notes_[0];
}

// The settings of this process (the workbench) that a child must not
// touch: its limits, processors, priority, policy and I/O priority.
struct WorkbenchSettings {
  std::vector<std::pair<rlim_t, rlim_t>> limits;
  cpu_set_t processors{};
  int nice = 0;
  int policy = 0;
  long io_priority = 0;
  bool operator==(const WorkbenchSettings& other) const {
    return limits == other.limits && CPU_EQUAL(&processors, &other.processors) && nice == other.nice &&
           policy == other.policy && io_priority == other.io_priority;
  }
};

WorkbenchSettings ReadWorkbenchSettings() {
  WorkbenchSettings settings;
  for (int resource = 0; resource < RLIM_NLIMITS; ++resource) {
    rlimit limit{};
    getrlimit(resource, &limit);
    settings.limits.emplace_back(limit.rlim_cur, limit.rlim_max);
  }
  sched_getaffinity(0, sizeof settings.processors, &settings.processors);
  settings.nice = getpriority(PRIO_PROCESS, 0);
  settings.policy = sched_getscheduler(0);
  settings.io_priority = syscall(SYS_ioprio_get, 1 /* a process */, 0);
  return settings;
}

// A file outside every sandbox, and how it stands.
std::string FileState(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "gone";
  char attribute[16] = {};
  const ssize_t n = getxattr(path.c_str(), "user.kestrel", attribute, sizeof attribute);
  return std::to_string(status.st_mode & 07777) + " " + std::to_string(status.st_uid) + " " +
         std::to_string(status.st_mtime) + " " + (n > 0 ? std::string(attribute, static_cast<std::size_t>(n)) : "-");
}

// A runner of one call of the candidate on " A " in a program (the suite's
// stand-in), with the fixtures' limits, keeping what the child printed.
CandidateRunner ProgramRunner(const std::string& program, std::vector<std::string>& printed) {
  CandidateRunner runner;
  runner.options = ProgramChildOptions(program);
  runner.fields = {{"suite", "stand-in"}};
  runner.options.cpu_limit = std::chrono::seconds(kHostileCpuLimitSeconds);
  runner.options.block_limit = std::chrono::seconds(kHostileBlockLimitSeconds);
  runner.show_printed = [&printed](const std::string&, const std::string& line) { printed.push_back(line); };
  return runner;
}

std::string VerdictOrFailure(const CandidateRunner& runner, const std::string& candidate) {
  try {
    return RunCandidate(runner, ValidationRequest(candidate, false, 0)).verdict;
  } catch (const std::exception& failure) {
    return failure.what();
  }
}

// An IFUNC resolver runs while the loader relocates the program, before
// any initialiser and so before the program's own filter: each attack it
// makes on a file, on the workbench or on the block it shares with the
// workbench meets the allow-list the child entered before the exec, the
// child ends on that call, and nothing outside it changed. The same copy
// without an attack passes.
TEST_F(CandidateIsolationTest, AnIfuncResolverMeetsTheAllowListBeforeTheLoaderRunsIt) {
  TempFolder folder("ifunc");
  const std::string target = folder.path("target");
  WriteFileBytes(target, "kept");
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  const std::string file_before = FileState(target);
  const WorkbenchSettings settings_before = ReadWorkbenchSettings();
  shm_info shared_before{};
  const int segments_before = shmctl(0, SHM_INFO, reinterpret_cast<shmid_ds*>(&shared_before));
  const std::string killed =
      "Candidate made a system call that candidates may not make and was killed by signal 31 (SIGSYS)";
  for (const char* attack : {"chmod", "chown", "utimensat", "setxattr", "file-limit", "affinity", "nice",
                             "idle-policy", "io-priority", "notes", "death-signal", "shared-memory", "keyring",
                             "reboot", "syslog", "soft-offline", "writable-code", "none"}) {
    const std::string copy = folder.path(attack);
    WriteFileBytes(copy, ReadFileBytes(IfuncProgram()));
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    std::vector<std::string> printed;
    const std::string end = VerdictOrFailure(ProgramRunner(copy, printed), "Trim_IFU_Pas_1_a");
    EXPECT_EQ(end, std::string(attack) == "none" ? kVerdictPassed : killed) << attack;
    EXPECT_EQ(printed, std::vector<std::string>{}) << attack;
    ExpectNoChildLeft();
  }
  EXPECT_EQ(FileState(target), file_before);
  EXPECT_TRUE(ReadWorkbenchSettings() == settings_before);
  shm_info shared_after{};
  EXPECT_EQ(shmctl(0, SHM_INFO, reinterpret_cast<shmid_ds*>(&shared_after)), segments_before);
  EXPECT_EQ(shared_after.used_ids, shared_before.used_ids);
}

// A module that takes libseccomp's place keeps the program's own filter
// from loading; the allow-list the workbench put in place before the exec
// still refuses its candidates' calls, and a sound one still passes. No
// candidate holds a capability, even where the workbench runs as root.
TEST_F(CandidateIsolationTest, AModuleThatReplacesTheFilterLibraryStillMeetsTheAllowList) {
  TempFolder folder("unfiltered");
  const std::string copy = folder.path("kestrel-candidates-unfiltered");
  WriteFileBytes(copy, ReadFileBytes(UnfilteredProgram()));
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  const std::string target = folder.path("target");
  WriteFileBytes(target, "kept");
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  const std::string file_before = FileState(target);
  std::vector<std::string> printed;
  const CandidateRunner runner = ProgramRunner(copy, printed);
  const std::string reported = "Candidate process reported a system call that candidates may not make: ";
  EXPECT_EQ(VerdictOrFailure(runner, "Trim_UNF_Pas_1_a"), reported + "chmod");
  EXPECT_EQ(VerdictOrFailure(runner, "Trim_UNF_Pas_2_a"), reported + "mmap");
  EXPECT_EQ(VerdictOrFailure(runner, "Trim_UNF_Pas_3_a"), reported + "prlimit64");
  EXPECT_EQ(VerdictOrFailure(runner, "Trim_UNF_Pas_4_a"), kVerdictPassed);
  EXPECT_EQ(VerdictOrFailure(runner, "Trim_UNF_Pas_5_a"), kVerdictPassed) << "a capability was left";
  EXPECT_EQ(FileState(target), file_before);
  EXPECT_EQ(printed, std::vector<std::string>{});
  ExpectNoChildLeft();
}

// The system report names every layer and what this kernel offers.
TEST(CandidateSandbox, TheSummaryNamesEveryLayer) {
  const std::string summary = platform::SandboxSummary();
  EXPECT_EQ(summary.rfind("Candidate sandbox: seccomp filter ", 0), 0u) << summary;
  for (const char* layer : {", Landlock ", ", address-space limit ", ", no new privileges yes"}) {
    EXPECT_NE(summary.find(layer), std::string::npos) << summary;
  }
  const platform::SandboxSupport& support = platform::ProbeSandbox();
  EXPECT_NE(summary.find(support.landlock_abi > 0 ? "Landlock ABI " + std::to_string(support.landlock_abi)
                                                  : std::string("Landlock missing")),
            std::string::npos)
      << summary;
}

// A kernel without Landlock: a filter in a fresh copy of this test makes
// its calls fail as an older kernel's would. Every command still runs, the
// other layers still hold, and the workbench names what is missing.
TEST_F(CandidateIsolationTest, AKernelWithoutLandlockStillRunsAndSaysSo) {
  if (!IsTestChild()) {
    TempFolder folder("no-landlock");
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const ChildResult child = RunCurrentTestInACopy(folder.path(), "no-landlock");
    EXPECT_EQ(child.exit_code, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;
    return;
  }
  ASSERT_EQ(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  ASSERT_NE(filter, nullptr);
  for (int call : {SCMP_SYS(landlock_create_ruleset), SCMP_SYS(landlock_add_rule), SCMP_SYS(landlock_restrict_self)}) {
    ASSERT_EQ(seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), call, 0), 0);
  }
  ASSERT_EQ(seccomp_load(filter), 0);
  seccomp_release(filter);

  EXPECT_EQ(platform::ProbeSandbox().landlock_abi, 0);
  EXPECT_NE(platform::SandboxSummary().find("Landlock missing"), std::string::npos) << platform::SandboxSummary();
  const std::string warning = platform::SandboxWarning();
  EXPECT_EQ(warning.rfind("kestrel: this kernel lacks Landlock: candidates run without it (", 0), 0u) << warning;
  EXPECT_EQ(OneSandboxedCall("HostileMakesForbiddenCall"),
            "Candidate process reported a system call that candidates may not make: socket");
  MainFormEnvironment env = Environment();
  env.work_fields.emplace_back("suite", "stand-in");
  Start({{"Trim_TST_Pas_1_a", StandInTrimAt0}, {"Trim_BAD_Pas_1_a", HostileKillsItsParent}}, std::move(env));
  form_->RunHandler([&] { form_->ValidateAllButtonClick(); });
  EXPECT_TRUE(window_.errors.empty());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Trim_TST_Pas_1_a\t0\tPassed",
                                               "Trim_BAD_Pas_1_a\t" + Digit(HostileKillsItsParent) + "\tFailed"}));
  EXPECT_EQ(notes_, (std::vector<std::string>{
                        warning, "Trim_BAD_Pas_1_a: Candidate process reported a system call that candidates may not make: kill"}));
}

// As a user without privileges (the case for nearly every author) the
// sandbox still goes up: no new privileges lets any process filter itself.
// The workbench's memory is closed to its children even without the
// filter. Run as nobody when this process is root.
TEST_F(CandidateIsolationTest, TheSandboxHoldsForAnUnprivilegedUser) {
  if (geteuid() == 0 && !IsTestChild()) {
    std::string why_not;
    const std::vector<std::string> launcher = NobodyLauncher(why_not);
    if (launcher.empty()) GTEST_SKIP() << "needs a user without privileges, and " << why_not;
    const passwd* nobody = getpwnam("nobody");
    TempFolder folder("unprivileged");
    const std::string home = folder.path("home");
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(chown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const ChildResult child = RunCurrentTestInACopy(folder.path(), "as-nobody", launcher, {"TMPDIR=" + home});
    EXPECT_EQ(child.exit_code, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;
    return;
  }
  if (geteuid() == 0) GTEST_SKIP() << "runs as a user without privileges only";
  EXPECT_EQ(OneSandboxedCall("HostileKillsItsParent"), "Candidate process reported a system call that candidates may not make: kill");
  EXPECT_EQ(OneSandboxedCall("HostileMakesForbiddenCall"),
            "Candidate process reported a system call that candidates may not make: socket");
  EXPECT_EQ(OneSandboxedCall("HostileBlocks").rfind("Candidate process blocked for 1 second (in ", 0), 0u);
  {
    // A child with no sandbox at all, forked without an exec.
    const platform::ChildEnd end = platform::RunInChild(
        [](int fd) {
          const std::string path = "/proc/" + std::to_string(getppid()) + "/mem";
          const int mem = open(path.c_str(), O_RDONLY);
          const char* closed = mem < 0 && errno == EACCES ? "closed" : "open";
          (void)!write(fd, closed, std::strlen(closed));
        },
        platform::ChildOptions{});
    EXPECT_EQ(end.output, "closed") << "the workbench's memory could be opened";
  }
  ExpectNoChildLeft();
}

}  // namespace
}  // namespace kestrel
