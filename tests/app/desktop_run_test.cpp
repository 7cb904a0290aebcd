// kestrel -C -V started the way a user starts it on a desktop: on an X
// server of its own, under openbox, which reparents and maps the window
// itself some time after the program has shown it. Screenshots taken from
// outside, through the X server, while the run is under way must show the
// report pane with verdict lines on it (a run that starts before the window
// is exposed paints into nothing). Whatever the desktop does, no window
// manager, one that never maps the window, a display that goes away, the
// run goes on to its end, exits with 0 and leaves its results file. Closed
// by the user while it runs, the run stops: no block, no candidate's process
// left, and an exit code that says it did not complete.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop.h"
#include "shell/candidate_program.h"
#include "shell/main_form.h"
#include "shell/work_request.h"
#include "support/missing_tool.h"
#include "support/processes.h"
#include "support/temp_folder.h"

namespace kestrel::testing {
namespace {

using namespace std::chrono_literals;

// A few candidates end a run too soon for a screenshot to be sure of a
// verdict on the screen before the program ends; the cases that look for
// verdicts, or whose display ends, take more, so that the run is surely
// still under way when a loaded machine's manager gets round to mapping the
// window, when a screenshot is taken, or when the display goes.
constexpr const char* kFewCandidates = "KESTREL_CANDIDATES=Trim_RTL_*";
constexpr const char* kMoreCandidates = "KESTREL_CANDIDATES=Trim_RTL_*,Trim_HVN_*";
constexpr const char* kAllCandidates = "KESTREL_CANDIDATES=Trim_*";
constexpr auto kRunBound = 600s;
constexpr auto kLookStep = 100ms;

// The report pane's place in the main window's client area, and what its
// frame and scroll bars take from it.
constexpr ScreenRect kReportPane{463, 73, 386, 512};
constexpr int kFrame = 3;
constexpr int kScrollBar = 20;
// Columns without ink between two tab-separated fields, at the least; the
// glyphs of one field stand much closer.
constexpr int kFieldGap = 10;
// Rows of a line of text, at the least: the underscores below a line may
// stand apart from it by one empty row, and are no line of their own.
constexpr int kLineHeight = 5;

int Luminance(std::uint32_t pixel) {
  return (299 * static_cast<int>((pixel >> 16) & 0xFF) + 587 * static_cast<int>((pixel >> 8) & 0xFF) +
          114 * static_cast<int>(pixel & 0xFF)) /
         1000;
}

// The lines in the report pane's pixels that look like validation verdicts:
// on the pane's light background, a band of rows with ink in three separate
// runs, the three fields (name, alignment digit, verdict) at their tab
// stops. An unpainted, black window shows none, and nor does an empty pane.
int VerdictLines(const Screenshot& pane) {
  std::map<std::uint32_t, int> counts;
  for (std::uint32_t pixel : pane.pixels) ++counts[pixel];
  const std::uint32_t background =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  if (Luminance(background) < 128) return 0;
  const int right = pane.width - kScrollBar;
  const int bottom = pane.height - kScrollBar;
  auto ink = [&](int x, int y) { return Luminance(background) - Luminance(pane.at(x, y)) > 96; };
  auto row_has_ink = [&](int y) {
    for (int x = kFrame; x < right; ++x) {
      if (ink(x, y)) return true;
    }
    return false;
  };
  int lines = 0;
  for (int y = kFrame; y < bottom;) {
    while (y < bottom && !row_has_ink(y)) ++y;
    const int top = y;
    while (y < bottom && row_has_ink(y)) ++y;
    if (y == top) break;
    if (y - top < kLineHeight) continue;
    int runs = 0;
    int gap = kFieldGap;
    for (int x = kFrame; x < right; ++x) {
      bool column = false;
      for (int row = top; row < y && !column; ++row) column = ink(x, row);
      if (!column) {
        ++gap;
        continue;
      }
      if (gap >= kFieldGap) ++runs;
      gap = 0;
    }
    if (runs == 3) ++lines;
  }
  return lines;
}

// The working folder holds one validation results file with one block: the
// run line, the system line, the verdict lines and an empty line, CR LF.
void ExpectOneValidationBlock(const std::string& folder) {
  const std::regex name("Trim_.+_Validation_.+\\.txt");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    if (std::regex_match(file, name)) files.push_back(file);
  }
  ASSERT_EQ(files.size(), 1u) << "validation results files in " << folder;
  const std::string text = ReadFileBytes(folder + "/" + files[0]);
  ASSERT_TRUE(text.ends_with("\r\n\r\n")) << text;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 4u) << text;
  EXPECT_NE(lines[0].find("validation version"), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("OS: ")) << lines[1];
  const std::regex verdict("Trim_\\S+\t[0-9A-F]\tPassed\r");
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], verdict)) << lines[i];
  EXPECT_EQ(lines.back(), "\r");
}

enum class Manager { None, Openbox, StoppedOpenbox };
enum class DisplayEnd { Never, AfterTheFirstVerdict, OnceACandidateRuns };

struct DesktopCase {
  const char* name;
  Manager manager;
  DisplayEnd display_end;  // when the X server goes away while the run is under way
  bool verdicts_seen;      // the window shows verdict lines while the run is under way
  const char* candidates = kFewCandidates;
};

// True once a process descended from `kestrel` works on a candidate: the
// run is past the window's wait for its expose and under way. (The
// catalogue request at the start is no work.)
bool ACandidateRuns(pid_t kestrel) {
  for (const ProcessEntry& process : DescendantsOf(kestrel)) {
    if (std::find(process.argv.begin(), process.argv.end(), kWorkSwitch) != process.argv.end()) return true;
  }
  return false;
}

const DesktopCase kDesktops[] = {
    // openbox reparents the window and maps it itself, after the program
    // has shown it.
    {"UnderAWindowManager", Manager::Openbox, DisplayEnd::Never, true, kMoreCandidates},
    // A bare server maps the window at once.
    {"WithoutAWindowManager", Manager::None, DisplayEnd::Never, true, kMoreCandidates},
    // openbox stopped: it still takes the map requests and never maps the
    // window, which never reaches the screen.
    {"UnderAManagerThatNeverMapsTheWindow", Manager::StoppedOpenbox, DisplayEnd::Never, false},
    // The repaints go to a broken connection.
    {"WhenTheDisplayGoesAwayDuringTheRun", Manager::Openbox, DisplayEnd::AfterTheFirstVerdict, true, kMoreCandidates},
    // A window that was never exposed looks for its expose at every
    // repaint, on a connection that is broken now.
    {"WhenTheDisplayGoesAwayBeforeTheWindowIsMapped", Manager::StoppedOpenbox, DisplayEnd::OnceACandidateRuns, false,
     kMoreCandidates},
};

void PrintTo(const DesktopCase& desktop, std::ostream* out) { *out << desktop.name; }

// A run's folders: its working folder, an empty configuration folder (so
// that no user's choices, such as error dialogs, take part) and its log.
struct RunFolders {
  explicit RunFolders(const char* name)
      : folder(name), work(folder.path("work")), config(folder.path("config")), log(folder.path("kestrel.log")) {
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(config);
  }
  TempFolder folder;
  const std::string work, config, log;
};

// kestrel -C -V in the run's working folder, on the server's display.
std::unique_ptr<ChildProcess> StartValidateAll(const XServer& server, const RunFolders& run, const char* candidates) {
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{KESTREL_PROGRAM, "-C", "-V"},
      std::vector<std::string>{"DISPLAY=" + server.display(), "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb",
                               "XDG_CONFIG_HOME=" + run.config, candidates},
      run.work, run.log);
}

class DesktopRunTest : public ::testing::TestWithParam<DesktopCase> {};

TEST_P(DesktopRunTest, TheRunShowsItsVerdictsAndWritesItsResults) {
  const DesktopCase& c = GetParam();
  const bool managed = c.manager != Manager::None;
  if (FindProgram("Xvfb").empty()) KESTREL_MISSING_TOOL("Xvfb (package xvfb)");
  if (managed && FindProgram("openbox").empty()) {
    KESTREL_MISSING_TOOL("openbox (package openbox)");
  }
  RunFolders run("desktop-run");
  XServer server(run.folder.path());
  // openbox's settings come from the empty folder too.
  if (managed) server.StartWindowManager(run.folder.path(), {"XDG_CONFIG_HOME=" + run.config});
  if (c.manager == Manager::StoppedOpenbox) server.window_manager()->Signal(SIGSTOP);

  const std::unique_ptr<ChildProcess> started = StartValidateAll(server, run, c.candidates);
  ChildProcess& kestrel = *started;
  int most_verdicts = 0;
  bool display_gone_mid_run = false;
  Screenshot last;
  const auto deadline = std::chrono::steady_clock::now() + kRunBound;
  while (kestrel.Running() && std::chrono::steady_clock::now() < deadline) {
    if (!display_gone_mid_run) {
      if (std::optional<ScreenRect> window = server.FindWindow(kestrel.pid(), TMainForm::kDesignCaption)) {
        const ScreenRect pane{window->x + kReportPane.x, window->y + kReportPane.y, kReportPane.width,
                              kReportPane.height};
        std::optional<Screenshot> shot = server.Grab(pane);
        // Only what was on the screen before the run ended counts.
        if (shot && kestrel.Running()) {
          most_verdicts = std::max(most_verdicts, VerdictLines(*shot));
          last = std::move(*shot);
        }
      }
      const bool display_ends =
          (c.display_end == DisplayEnd::AfterTheFirstVerdict && most_verdicts > 0) ||
          (c.display_end == DisplayEnd::OnceACandidateRuns && ACandidateRuns(kestrel.pid()));
      if (display_ends && kestrel.Running()) {
        server.Kill();
        display_gone_mid_run = true;
      }
    }
    std::this_thread::sleep_for(kLookStep);
  }
  const std::optional<int> code = kestrel.Wait(0ms);
  ASSERT_TRUE(code.has_value()) << "the run did not end within " << kRunBound.count() << " s";
  EXPECT_EQ(*code, 0) << ReadFileBytes(run.log);
  if (c.verdicts_seen) {
    const std::string picture = std::string(c.name) + "_report_pane.ppm";
    EXPECT_GE(most_verdicts, 1) << "no screenshot showed a verdict line in the report pane; the last one is in "
                                << std::filesystem::absolute(picture).string() << (last.Save(picture) ? "" : " (unsaved)");
  } else {
    EXPECT_EQ(most_verdicts, 0) << "the window was not expected on the screen";
  }
  if (c.display_end != DisplayEnd::Never) {
    EXPECT_TRUE(display_gone_mid_run) << "the run ended before the display went away";
  }
  ExpectOneValidationBlock(run.work);
}

// Processes of the candidates' program that this test started, through the
// run: none may outlive a stopped run. Other runs on the machine are none of
// its business. The test is their subreaper, so one left behind by the run
// still descends from it.
int CandidateProcesses() {
  int found = 0;
  for (const ProcessEntry& process : DescendantsOf(getpid())) {
    // Each module's program: kestrel-candidates-<author>.
    if (ProgramName(process).rfind(kCandidatesProgramName, 0) == 0) ++found;
  }
  return found;
}

TEST(DesktopCloseTest, ClosingTheWindowStopsTheRunWithAFailingExitCode) {
  if (FindProgram("Xvfb").empty()) KESTREL_MISSING_TOOL("Xvfb (package xvfb)");
  BecomeSubreaper();
  RunFolders run("desktop-close");
  XServer server(run.folder.path());
  // The whole catalogue: the run is surely still under way when it is closed.
  const std::unique_ptr<ChildProcess> started = StartValidateAll(server, run, kAllCandidates);
  ChildProcess& kestrel = *started;
  // Closed once a verdict is on the screen, and again while it goes on: a
  // busy machine may keep the window from its wait for a while.
  bool verdict_seen = false;
  int closes = 0;
  const auto deadline = std::chrono::steady_clock::now() + kRunBound;
  while (kestrel.Running() && std::chrono::steady_clock::now() < deadline) {
    if (std::optional<ScreenRect> window = server.FindWindow(kestrel.pid(), TMainForm::kDesignCaption)) {
      if (!verdict_seen) {
        const ScreenRect pane{window->x + kReportPane.x, window->y + kReportPane.y, kReportPane.width,
                              kReportPane.height};
        std::optional<Screenshot> shot = server.Grab(pane);
        verdict_seen = shot && VerdictLines(*shot) > 0;
      }
      if (verdict_seen && server.Close(window->window)) ++closes;
    }
    std::this_thread::sleep_for(verdict_seen ? 500ms : kLookStep);
  }
  const std::optional<int> code = kestrel.Wait(0ms);
  ASSERT_TRUE(code.has_value()) << "the run did not end within " << kRunBound.count() << " s";
  ASSERT_GT(closes, 0) << "the run ended before its window was closed: " << ReadFileBytes(run.log);
  EXPECT_EQ(*code, kStoppedRunExitCode) << ReadFileBytes(run.log);
  EXPECT_NE(ReadFileBytes(run.log).find("kestrel: Stopped: the window was closed before the run ended; no results block "
                                    "was written"),
            std::string::npos)
      << ReadFileBytes(run.log);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(run.work)) files.push_back(entry.path().filename());
  EXPECT_TRUE(files.empty()) << "the stopped run left " << files.front();
  EXPECT_TRUE(std::filesystem::exists(run.config + "/Kestrel.Ini")) << "closing the window saves the settings";
  // A child killed on the way out may take a moment to go.
  const auto gone_by = std::chrono::steady_clock::now() + 5s;
  while (CandidateProcesses() > 0 && std::chrono::steady_clock::now() < gone_by) std::this_thread::sleep_for(kLookStep);
  EXPECT_EQ(CandidateProcesses(), 0) << "a candidate's process outlived the run";
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopRunTest, ::testing::ValuesIn(kDesktops),
                         [](const ::testing::TestParamInfo<DesktopCase>& desktop) { return desktop.param.name; });

}  // namespace
}  // namespace kestrel::testing
