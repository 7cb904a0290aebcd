// -B with KESTREL_PROFILE=lengths: every candidate's grid timed in its own
// child of the fixture program, appended to the profile file, the benchmark
// results file left alone; a candidate that faults or hangs on a cell loses
// that cell alone, named on standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "benchmark/length_profile.h"
#include "benchmark/workloads.h"
#include "platform/file_io.h"
#include "report/length_profile_file.h"
#include "shell/automation.h"
#include "shell/main_form.h"
#include "support/broken_candidates.h"
#include "support/candidate_programs.h"
#include "support/recording_window.h"
#include "support/stand_in_catalogue.h"
#include "support/temp_folder.h"

namespace kestrel {
namespace {

using ::testing::HasSubstr;
using namespace testing;

class LengthProfileTest : public ::testing::Test {
 protected:
  void Run(std::vector<TFunctionEntry> entries, const std::string& profile, std::vector<std::string> arguments) {
    // The catalogue before goes first, so that it puts back the list it
    // found before the new one is installed.
    form_.reset();
    // Assigning the new catalogue straight over the old one would construct it before the old one
    // is destroyed, so the old one must go first.
    catalogue_.reset();
    catalogue_ = std::make_unique<ScopedCatalogue>(std::move(entries));
    MainFormEnvironment environment;
    environment.arguments = std::move(arguments);
    environment.profile = profile;
    environment.settings_path = folder_.path("config/Kestrel.Ini");
    // Exit codes are recorded instead of ending the test process, so the checks after the run
    // still take place.
    environment.exit_process = [this](int code) { exit_codes_.push_back(code); };
    environment.set_thread_priority = [](platform::ThreadPriority) { return true; };
    environment.candidates_program = FixtureProgram();
    // A fixed time makes the run column of every row predictable.
    environment.iso_time = [] { return std::string("2027-01-04T06:00:00+00:00"); };
    environment.write_diagnostic = [this](const std::string& line) { diagnostics_.push_back(line); };
    form_ = std::make_unique<TMainForm>(window_, environment);
    form_->CounterFrequency = 1000000000;
    // The tests look for the profile in the same folder, under this name with Profile for
    // Benchmark and csv for txt.
    form_->BenchmarkFileName = folder_.path("Trim_1.0.0_Benchmark_Tag.txt");
    form_->ValidationFileName = folder_.path("Trim_1.0.0_Validation_Tag.txt");
    FillFunctionSelection(form_->FunctionSelectionRadioGroup);
    form_->RunHandler([this] { form_->HandleAutomationMessage(); });
  }
  std::vector<ProfileRow> Rows() {
    std::vector<ProfileRow> rows;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_TRUE(ReadProfileFile(folder_.path("Trim_1.0.0_Profile_Tag.csv"), rows, warnings, error)) << error;
    // The message is evaluated only when the check fails, so warnings[0] is never read from an
    // empty list.
    EXPECT_TRUE(warnings.empty()) << warnings[0];
    return rows;
  }

  TempFolder folder_{"length-profile"};
  RecordingWindow window_;
  // Members are destroyed in reverse order, so the form goes before this catalogue and before the
  // window it was given.
  std::unique_ptr<ScopedCatalogue> catalogue_;
  std::unique_ptr<TMainForm> form_;
  std::vector<int> exit_codes_;
  std::vector<std::string> diagnostics_;
};

TEST_F(LengthProfileTest, EveryCellOfEveryCandidateAppendedAndTheResultsFileLeftAlone) {
  WriteFileBytes(folder_.path("Trim_1.0.0_Benchmark_Tag.txt"), "old benchmark\r\n");
  Run({{"Trim_AAA_PAS_1_a", StandInTrimAt0}, {"Trim_AAA_PAS_1_b", StandInTrimAt4}}, "lengths", {"-B"});
  EXPECT_TRUE(window_.errors.empty()) << window_.errors[0];
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
  std::string benchmark;
  ASSERT_TRUE(platform::ReadWholeFile(folder_.path("Trim_1.0.0_Benchmark_Tag.txt"), benchmark));
  EXPECT_EQ(benchmark, "old benchmark\r\n");
  std::vector<ProfileRow> rows = Rows();
  // Two candidates with one row for each grid cell; the assertion also guards rows[0] and
  // rows.back() below.
  ASSERT_EQ(rows.size(), 2 * ProfileGrid().size());
  EXPECT_EQ(rows[0].run, "2027-01-04T06:00:00+00:00");
  EXPECT_EQ(rows[0].candidate, "Trim_AAA_PAS_1_a");
  EXPECT_EQ(rows[0].digit, '0');
  EXPECT_EQ(rows.back().candidate, "Trim_AAA_PAS_1_b");
  EXPECT_EQ(rows.back().digit, '4');
  EXPECT_EQ(rows.back().length, kProfileLongest);
  EXPECT_EQ(rows.back().shape, "blank");
  EXPECT_TRUE(rows.back().shared);
  // A later run appends its rows under the same header.
  Run({{"Trim_AAA_PAS_1_a", StandInTrimAt0}}, "lengths", {"-B"});
  // The folder outlives the first Run, so one more candidate brings two grids of rows to three.
  EXPECT_EQ(Rows().size(), 3 * ProfileGrid().size());
}

TEST_F(LengthProfileTest, AFaultOrAHangLosesItsCellAlone) {
  // The first candidate reads address 0x10 when a 64-byte input ends in a blank; the second loops
  // forever on 4096 bytes with blanks at 0, 2048 and 4095.
  Run({{"Trim_AAA_PAS_1_a", BrokenFaultsAt64}, {"Trim_AAA_PAS_1_b", BrokenHangsOnLongBlanks}}, "lengths", {"-B"});
  EXPECT_TRUE(window_.errors.empty()) << window_.errors[0];
  const std::vector<ProfileRow> rows = Rows();
  // 64 bytes ending in a blank: back, both and blank, shared or not.
  EXPECT_EQ(rows.size(), 2 * ProfileGrid().size() - 6 - 2);
  // The count alone could hide a wrong cell lost in place of a right one, so each remaining row is
  // checked too.
  for (const ProfileRow& row : rows) {
    const bool faults = row.candidate == "Trim_AAA_PAS_1_a" && row.length == 64 && row.shape != "none" &&
                        row.shape != "front";
    const bool hangs = row.candidate == "Trim_AAA_PAS_1_b" && row.length == 4096 && row.shape == "blank";
    EXPECT_FALSE(faults || hangs) << row.candidate << " " << row.length << " " << row.shape;
  }
  // Joined into one text, so that the checks depend neither on the order of the lines nor on their
  // number.
  std::string all;
  for (const std::string& line : diagnostics_) all += line + "\n";
  EXPECT_THAT(all, HasSubstr("Trim_AAA_PAS_1_a: Failed length profile, cell length 64, back, unshared: Access "
                             "violation at address"));
  EXPECT_THAT(all, HasSubstr("Trim_AAA_PAS_1_b: Failed length profile, cell length 4096, blank, unshared: Candidate "
                             "process used up its"));
  // The shared cell is named as well as the unshared one, which shows that the first hang did not
  // end the candidate's profile.
  EXPECT_THAT(all, HasSubstr("Trim_AAA_PAS_1_b: Failed length profile, cell length 4096, blank, shared: "));
}

TEST_F(LengthProfileTest, AnUnknownValueRunsAndDeletesNothing) {
  WriteFileBytes(folder_.path("Trim_1.0.0_Benchmark_Tag.txt"), "old benchmark\r\n");
  // The value is one letter short of "lengths", and -C stands before -B, so the refusal has to
  // come before either switch acts.
  Run({{"Trim_AAA_PAS_1_a", StandInTrimAt0}}, "length", {"-C", "-B"});
  EXPECT_EQ(window_.errors, std::vector<std::string>{"KESTREL_PROFILE=\"length\" is no profile: leave it unset, or "
                                                     "set it to \"lengths\" (the length profile)"});
  std::string benchmark;
  EXPECT_TRUE(platform::ReadWholeFile(folder_.path("Trim_1.0.0_Benchmark_Tag.txt"), benchmark));
  // The buffer is only reused here; what counts is that the read fails because no profile file was
  // made.
  EXPECT_FALSE(platform::ReadWholeFile(folder_.path("Trim_1.0.0_Profile_Tag.csv"), benchmark));
}

}  // namespace
}  // namespace kestrel
