// The settings file as the main window reads and writes it: defaults and
// clamping for whatever the file holds, both keys written at every close,
// the rest of the file kept, and a failed write that keeps the window open.
#include "shell/settings.h"

#include <stdlib.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "benchmark/workloads.h"
#include "catalogue/catalogue.h"
#include "catalogue/selection_list.h"
#include "shell/main_form.h"
#include "support/recording_window.h"
#include "support/stand_in_catalogue.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"
#include "validation/validation_suite.h"

namespace kestrel {
namespace {

using namespace testing;

// Most tests call LoadSettings and SaveSettings directly on form_, which never goes through
// FormCreate. Tests about start-up and closing get a second form from Create(), and it shares
// window_, path_ and the registered candidates with form_.
class SettingsTest : public ::testing::Test {
 protected:
  // What the program releases at its end, after tests that start a window.
  static void TearDownTestSuite() {
    ReleaseWorkloads();
    ReleaseValidationStrings();
  }

  // The candidates have to be registered before the list is filled, because FillFunctionSelection
  // gets only the list and takes its entries from the registry. Filling it also makes the first
  // entry the current candidate, which some tests rely on.
  void SetUp() override {
    // Four candidates, the first at offset 0, so the first entry is known.
    catalogue_ = std::make_unique<ScopedCatalogue>(std::vector<TFunctionEntry>{
        {"Trim_AAA_PAS_1_a", StandInTrimAt0},
        {"Trim_AAA_PAS_1_b", StandInTrimAt4},
        {"Trim_AAA_PAS_1_c", StandInTrimAt8},
        {"Trim_AAA_PAS_1_d", StandInTrimAt12},
    });
    MainFormEnvironment environment;
    environment.settings_path = path_;
    form_ = std::make_unique<TMainForm>(window_, environment);
    FillFunctionSelection(form_->FunctionSelectionRadioGroup);
  }
  // The form goes first, so it never outlives the candidates its list was filled from.
  void TearDown() override {
    form_.reset();
    catalogue_.reset();
  }

  int Index() const { return form_->FunctionSelectionRadioGroup.ItemIndex(); }

  // A window started for real over the fixture's catalogue; `fail` may break
  // the environment first.
  std::unique_ptr<TMainForm> Create(const std::function<void(MainFormEnvironment&)>& fail = {}) {
    // path_ is read at the time of the call, so a test can point it elsewhere first. FormCreate
    // runs inside RunHandler, which turns an exception into an entry in window_.errors, so a
    // failed start-up still returns a form that can be closed.
    MainFormEnvironment environment;
    environment.settings_path = path_;
    if (fail) fail(environment);
    auto form = std::make_unique<TMainForm>(window_, environment);
    form->RunHandler([&form] { form->FormCreate(); });
    return form;
  }

  TempFolder folder_{"settings"};
  // Initialised from folder_, so it must stay declared after it.
  std::string path_ = folder_.path("Kestrel.Ini");
  RecordingWindow window_;
  std::unique_ptr<ScopedCatalogue> catalogue_;
  std::unique_ptr<TMainForm> form_;
};

// One settings file and the state expected after loading it; index is the list position, with -1
// for no selection.
struct LoadCase {
  const char* file;  // nullptr: no file at all
  int index;
  bool ticked;
  const char* why;
};

// With four candidates the valid indexes are -1 to 3. A number that fits an int is clamped into
// that range, so 200 gives 3 and -5 gives -1. 99999999999999 does not fit, so it counts as
// unreadable and gives the default 0, not the last entry.
const LoadCase kLoadCases[] = {
    {nullptr, 0, false, "no file: the defaults"},
    {"[Settings]\nSelectedFunction=2\nShowErrorDialog=1\n", 2, true, "both keys"},
    {"[settings]\nselectedfunction=3\nshowerrordialog=1\n", 3, true, "names in another case"},
    {"[Settings]\nSelectedFunction=0x2\n", 2, false, "hexadecimal index"},
    {"[Settings]\nSelectedFunction=200\n", 3, false, "too large: the last entry"},
    {"[Settings]\nSelectedFunction=2147483647\n", 3, false, "largest integer: the last entry"},
    {"[Settings]\nSelectedFunction=-5\n", -1, false, "below -1: nothing selected"},
    {"[Settings]\nSelectedFunction=99999999999999\n", 0, false, "huge: unreadable, the default"},
    {"[Settings]\nSelectedFunction=two\nShowErrorDialog=yes\n", 0, false, "garbage: the defaults"},
    {"[Settings]\nSelectedFunction=\nShowErrorDialog=\n", 0, false, "empty values: the defaults"},
    {"[Other]\nSelectedFunction=2\nShowErrorDialog=1\n", 0, false, "keys outside the section"},
    {"[Settings]\nShowErrorDialog=2\n", 0, true, "any value but 0 ticks"},
    {"\x01\xff\xfe garbage\n=\n[\n[]\n[Settings]\nSelectedFunction=1\n", 1, false, "binary junk before"},
};

TEST_F(SettingsTest, LoadGivesDefaultsAndClampsWhateverTheFileHolds) {
  for (const LoadCase& c : kLoadCases) {
    // Clears the previous case's file, so that the case without one really finds none. The result
    // is ignored because the first pass has nothing to remove.
    std::remove(path_.c_str());
    if (c.file != nullptr) WriteFileBytes(path_, c.file);
    // Start away from the expected state, so that a load that does nothing
    // shows.
    form_->FunctionSelectionRadioGroup.SetItemIndex(c.index == 1 ? 2 : 1);
    window_.SetShowErrorDialogChecked(!c.ticked);
    LoadSettings(*form_, path_);
    EXPECT_EQ(Index(), c.index) << c.why;
    EXPECT_EQ(window_.ShowErrorDialogChecked(), c.ticked) << c.why;
  }
}

// The stored -5 is clamped to -1, which clears the selection in the list but does not clear
// CurrentFunction, so there is still a candidate to run.
TEST_F(SettingsTest, ANegativeIndexLeavesTheCurrentCandidateOnTheFirstEntry) {
  WriteFileBytes(path_, "[Settings]\nSelectedFunction=-5\n");
  ASSERT_EQ(CurrentFunction, StandInTrimAt0);
  LoadSettings(*form_, path_);
  EXPECT_EQ(Index(), -1);
  EXPECT_EQ(CurrentFunction, StandInTrimAt0);
}

// 200 is clamped to 3, and CurrentFunction must follow the list to that fourth entry rather than
// stay on the first one set up by the fixture.
TEST_F(SettingsTest, AStoredIndexRepointsTheCurrentCandidate) {
  WriteFileBytes(path_, "[Settings]\nSelectedFunction=200\n");
  LoadSettings(*form_, path_);
  EXPECT_EQ(CurrentFunction, StandInTrimAt12);
}

TEST_F(SettingsTest, LoadNeverCreatesTheFile) {
  LoadSettings(*form_, path_);
  EXPECT_FALSE(FileExists(path_));
}

// ShowErrorDialog=2 loads as ticked and is written back as 1 on its own line. SelectedFunction is
// missing from [Settings], so it is added after that section's last key, before the blank line.
// The key of the same name under [Other] is neither read nor changed.
TEST_F(SettingsTest, SaveWritesBothKeysAndKeepsEverythingElse) {
  WriteFileBytes(path_,
                 "; my notes\n"
                 "[Settings]\n"
                 "ShowErrorDialog=2\n"
                 "Colour=blue\n"
                 "\n"
                 "[Other]\n"
                 "SelectedFunction=77\n");
  LoadSettings(*form_, path_);
  ASSERT_TRUE(window_.ShowErrorDialogChecked());
  form_->FunctionSelectionRadioGroup.SetItemIndex(2);
  SaveSettings(*form_, path_);
  EXPECT_EQ(ReadFileBytes(path_),
            "; my notes\n"
            "[Settings]\n"
            "ShowErrorDialog=1\n"
            "Colour=blue\n"
            "SelectedFunction=2\n"
            "\n"
            "[Other]\n"
            "SelectedFunction=77\n");
}

TEST_F(SettingsTest, NothingSelectedIsWrittenAsMinusOne) {
  // -1 is stored as it is, not replaced by the default 0, so an empty selection differs from a
  // missing key.
  form_->FunctionSelectionRadioGroup.SetItemIndex(-1);
  SaveSettings(*form_, path_);
  EXPECT_EQ(ReadFileBytes(path_), "[Settings]\nSelectedFunction=-1\nShowErrorDialog=0\n");
}

// A plain file stands where the settings folder should be, so the path can be neither read nor
// created, whatever the user's rights. Loading treats that as a missing file and reports nothing;
// only the save at closing fails.
TEST_F(SettingsTest, AFailedCloseKeepsTheResultsAndClosingAgainRetries) {
  WriteFileBytes(folder_.path("blocked"), "a file where the folder should be");
  path_ = folder_.path("blocked/Kestrel.Ini");
  const std::unique_ptr<TMainForm> form = Create();
  ASSERT_TRUE(window_.errors.empty());
  form->ResultsFileLines = {"kept"};
  try {
    // Called without RunHandler, so the exception reaches the test instead of ending up in
    // window_.errors.
    form->FormClose();
    FAIL() << "the close should fail";
  } catch (const std::exception& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + path_);
  }
  // The results are cleared only once the settings are saved, so a failed close loses nothing.
  EXPECT_EQ(form->ResultsFileLines, std::vector<std::string>{"kept"});

  // With the file gone, the second close creates the missing folder itself and writes the defaults
  // that start-up had loaded.
  ASSERT_EQ(std::remove(folder_.path("blocked").c_str()), 0);
  form->FormClose();
  EXPECT_TRUE(form->ResultsFileLines.empty());
  EXPECT_EQ(ReadFileBytes(path_), "[Settings]\nSelectedFunction=0\nShowErrorDialog=0\n");
}

// A start-up that stops before the settings are loaded holds no choice of
// the user's: closing that window leaves the stored values alone.
TEST_F(SettingsTest, AStartUpThatFailedBeforeLoadingWritesNothingOnClose) {
  // Both values differ from the defaults 0 and 0, so a save made after the failed start-up would
  // show in the file.
  const std::string stored = "[Settings]\nSelectedFunction=2\nShowErrorDialog=1\n";
  // The first case breaks only its own environment. The second adds an entry to the shared
  // registry, and nothing in the loop takes it out again, so it has to stay last.
  struct Case {
    const char* why;
    std::function<void(MainFormEnvironment&)> fail;
    const char* message;
  } cases[] = {
      {"the counter frequency cannot be read",
       [](MainFormEnvironment& environment) { environment.query_frequency = [](int64_t&) { return false; }; },
       "QueryPerformanceFrequency failed"},
      {"the registry cannot be ordered",
       [](MainFormEnvironment&) { RegisterFunction("Trim_AAA_PAS_bad_a", StandInTrimAt0); },
       "'bad' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(path_, stored);
    // All the forms report to the same window_, so without this the second case would still see
    // the first one's message.
    window_.errors.clear();
    const std::unique_ptr<TMainForm> form = Create(c.fail);
    EXPECT_EQ(window_.errors, std::vector<std::string>{c.message}) << c.why;
    EXPECT_EQ(form->FunctionSelectionRadioGroup.Count(), 0) << c.why << ": the list stays empty";
    form->FormClose();
    EXPECT_EQ(ReadFileBytes(path_), stored) << c.why;
  }
}

// XDG_CONFIG_HOME is used as it stands when it holds an absolute path. Otherwise the folder is
// .config under HOME, which stays set for all three blocks.
TEST(SettingsFilePathTest, TheUsersConfigurationFolder) {
  ScopedVariable home("HOME", "/home/someone");
  {
    ScopedVariable config("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(SettingsFilePath(), "/srv/config/Kestrel.Ini");
  }
  {
    ScopedVariable config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(SettingsFilePath(), "/home/someone/.config/Kestrel.Ini");
  }
  {
    // A relative folder would move with the working directory.
    ScopedVariable config("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(SettingsFilePath(), "/home/someone/.config/Kestrel.Ini");
  }
}

}  // namespace
}  // namespace kestrel
