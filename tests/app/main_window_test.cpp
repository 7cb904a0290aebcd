// The Qt main window on the offscreen platform, over a stand-in catalogue
// with the system texts and loop counts injected: the controls and their
// places, the focus order, the start-up state, caption and file names, the
// selection and the settings, Validate, the automation message, the About
// box, Save and Print.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <stdlib.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/qt/about_box.h"
#include "app/qt/main_window.h"
#include "app/qt/radio_group.h"
#include "app/qt/report_printer.h"
#include "catalogue/catalogue.h"
#include "report/run_record.h"
#include "shell/main_form.h"
#include "support/candidate_programs.h"
#include "support/missing_tool.h"
#include "support/stand_in_catalogue.h"
#include "support/temp_folder.h"
#include "dialog_catcher.h"
#include "printed_page.h"
#include "test_application.h"

namespace kestrel::app {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::ScopedCatalogue;
using testing::ScopedWorkingFolder;
using testing::StandInThrows;
using testing::StandInTrimAt0;
using testing::StandInTrimAt4;
using testing::StandInTrimAt8;
using testing::TempFolder;
using testing::WriteFileBytes;

// Names the program and the platform once for the fixture and the printing tests. Qt's offscreen
// platform needs no display server, so these tests run without X11 or Wayland.
QApplication& Application() { return TestApplication("main_window_test", "offscreen"); }

// Holds the folder, catalogue, window and form of one test. SetUp() makes the window but not the
// form, so that a test can change the catalogue or the fields below first; Create() then reads
// them through Environment(). A change to arguments_, candidate_patterns_, left_out_ or
// quick_suite_ has to come before Create() or Start().
class MainWindowTest : public ::testing::Test {
 protected:
  // The application comes first, because neither widgets nor timers work without one. The form is
  // left to Create().
  void SetUp() override {
    Application();
    dialogs_.Start();
    // The usual list: item 0 is aligned at 0, item 1 at 4 and item 2 at 8. Selection tests tell
    // the items apart by comparing CurrentFunction with these three functions.
    Catalogue({{"Trim_AAA_PAS_1_a", StandInTrimAt0},
               {"Trim_AAA_PAS_1_b", StandInTrimAt4},
               {"Trim_AAA_PAS_1_c", StandInTrimAt8}});
    window_ = std::make_unique<QtMainWindow>();
  }
  // The form holds a reference to the window, so it goes first, and the catalogue it was created
  // over goes last.
  void TearDown() override {
    form_.reset();
    window_.reset();
    catalogue_.reset();
  }

  // Replaces the whole catalogue. The reset comes first because a plain assignment would build the
  // new ScopedCatalogue before destroying the old one, and the two would exist at once. Tests that
  // need other candidates call this before Start().
  void Catalogue(std::vector<TFunctionEntry> entries) {
    catalogue_.reset();
    catalogue_ = std::make_unique<ScopedCatalogue>(std::move(entries));
  }

  // Fixed system texts make captions and file names predictable on every machine: version 1.0.0
  // with tag Yonah, for example, must give Trim_1.0.0_Results_Yonah.txt. What reaches outside the
  // test, such as ending the process or changing the thread priority, is replaced here.
  MainFormEnvironment Environment() {
    MainFormEnvironment env;
    env.os_description = [] { return std::string("Linux 6.1"); };
    env.cpu_description = [] { return std::string("Quillon 3000 MHz"); };
    env.cpu_feature_text = [] { return std::string("Intel MMX SSE SSE2"); };
    env.program_version = [] { return std::string("1.0.0"); };
    env.compiler_name = [] { return std::string("GCC-12.2.0"); };
    env.compiler_settings = [] { return std::string("R- Q- O+"); };
    env.target_name = [] { return std::string("Blended_SSE2"); };
    // This and the folder lambda read the fixture when they are called, so they depend on the
    // fixture outliving the form.
    env.target_file_tag = [this] { return tag_; };
    env.executable_name = [] { return std::string("kestrel"); };
    env.executable_folder = [this] { return folder_.path(); };
    env.short_date = [] { return std::string("12/22/2026"); };
    env.long_time = [] { return std::string("03:04:05"); };
    env.settings_path = SettingsPath();
    env.arguments = arguments_;
    env.candidate_patterns = candidate_patterns_;
    env.left_out = left_out_;
    // Records the code and returns, so the test goes on after a command that would have ended the
    // program, and the window is still there to be checked.
    env.exit_process = [this](int code) { exit_codes_.push_back(code); };
    // One loop for each sub-benchmark keeps Benchmark All short; the tests look at the texts it
    // writes and not at the timings.
    env.sub_bench1_loops = 1;
    env.sub_bench2_loops = 1;
    env.set_thread_priority = [](platform::ThreadPriority) { return true; };
    env.candidates_program = testing::FixtureProgram();
    // With quick_suite_ off the work fields stay at their default. The one test that turns it off
    // is the one that compares real verdicts.
    if (quick_suite_) env.work_fields = {{"suite", "pass"}};
    return env;
  }
  // The file lies one folder deeper than the test's own folder, so a test can prepare that folder,
  // or block it with a plain file, without touching the results files.
  std::string SettingsPath() const { return folder_.path("config/Kestrel.Ini"); }

  // Creation as the program does it, up to the event loop.
  void Create() {
    // The form is built on the window and the window is then attached to the form, so each knows
    // the other before FormCreate() runs.
    form_ = std::make_unique<TMainForm>(*window_, Environment());
    window_->Attach(*form_);
    // A failure in FormCreate() has to end as a message box while the steps after it still run:
    // AFailedStartUpShowsTheErrorAndOpensInTheStateReached expects both the box and a visible
    // window.
    form_->RunHandler([this] { form_->FormCreate(); });
    window_->CreateAboutBox();
    window_->Show();
  }
  // Creation, then the event loop until the window is on the screen (which
  // also handles a posted automation message).
  void Start() {
    // Tests that must look at the state before any event is handled call Create() alone, since the
    // wait below already runs the event loop.
    Create();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  // A new window and form over the same catalogue.
  void Renew() {
    // The form goes before the window it refers to; the assignment then destroys the old window.
    // form_ stays null until the next Create() or Start(), so one of them has to follow before the
    // form is used.
    form_.reset();
    window_ = std::make_unique<QtMainWindow>();
  }

  // Looks through all descendants by object name. The result is null when the name is unknown or
  // the widget is of another class than T.
  template <class T>
  T* Find(const char* name) const {
    // The type has to be asked for with the name: Find<QWidget> accepts whatever carries the name,
    // Find<QCheckBox> just a check box.
    return window_->findChild<T*>(name);
  }
  std::vector<std::string> Pane() const {
    std::vector<std::string> lines;
    const QString text = window_->ReportWidget()->toPlainText();
    // Splitting an empty text gives one empty string, so without this an empty pane would look
    // like a report of one blank line.
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
    return lines;
  }

  // Declared before working_folder_, which is built from its path, and so also destroyed after it.
  // Results files, settings and PDFs of a test all land in here.
  TempFolder folder_{"window"};
  ScopedWorkingFolder working_folder_{folder_.path()};  // results files go to the working folder
  // Ends up at the end of the results file names, while the caption shows the shorter target_name.
  std::string tag_ = "Blended_SSE2_Intel_F6_M13";
  // Without the program's own name: an empty list means started with no argument, and then no
  // automation message is posted.
  std::vector<std::string> arguments_;
  std::string candidate_patterns_;  // KESTREL_CANDIDATES
  std::vector<std::string> left_out_;  // what the start-up catalogue left out
  bool quick_suite_ = true;
  // The codes given to exit_process, in order; empty as long as the program has not asked to end.
  std::vector<int> exit_codes_;
  std::unique_ptr<ScopedCatalogue> catalogue_;
  std::unique_ptr<QtMainWindow> window_;
  std::unique_ptr<TMainForm> form_;
  // Polls from SetUp() on, so a modal dialog is answered even though the call that opened it has
  // not returned. Without it a test would hang in the first message box.
  DialogCatcher dialogs_;
};

// One row of the control table: the object name to look up and the text TextOf() must give for it.
// An empty text is checked as empty; a null one is skipped.
struct ControlCase {
  const char* name;
  const char* text;  // caption, title or hint; nullptr: not checked
};

// The names must match the object names letter for letter, odd spellings included. The length of
// the table counts too: the layout test takes the number of visible controls from it, so a new
// control needs a row here.
const ControlCase kControls[] = {
    {"Panel1", nullptr},
    {"SaveAsSpeedButton", "Save Results"},
    {"PrintSpeedButton", "Print Results"},
    {"AboutSpeedButton", ""},
    {"ValidateButton", "Validate"},
    {"BenchmarkButton", "Benchmark"},
    {"ShowErrorDialogCheckBox", "ShowErrorDialogCheckBox"},
    {"AlignCheckEdit", ""},
    {"AlignCheckButton", "Align Check"},
    {"OptThreadProrityEdit", ""},
    {"OptNoOfRerunsEdit", ""},
    {"OptMaxNoOfRunsScaleEdit", ""},
    {"BestPrecisionEdit", ""},
    {"OptimizeBenchStabilityButton", "Optimize Bench Stability"},
    {"ResultEdit", ""},
    {"FunctionSelectionRadioGroup", "Function Selection"},
    {"ReportRichEdit", ""},
    {"ClearButton", "Clear"},
    {"CleanButton", "Clean"},
    {"ValidateAllButton", "Validate All"},
    {"BenchmarkAllButton", "Benchmark All"},
    {"SpreadBench1Edit", ""},
    {"SpreadBench2Edit", ""},
    {"FunctionNameEdit", ""},
    {"MaxSpreadBenchPercentageEdit", ""},
    {"AlignSpreadBench1Edit", ""},
    {"AlignSpreadBench2Edit", ""},
    {"AlignMaxSpreadBenchPercentageEdit", ""},
    {"AlignFunctionName1Edit", ""},
    {"AlignFunctionName2Edit", ""},
    {"BenchTestButton", "Bench Test"},
    {"CloseBitBtn", "&Close"},
    {"StatusBar1", nullptr},
    {"Label7", "Function Name"},
    {"Label6", "Align"},
    {"Label3", "SubBench1"},
    {"Label4", "SubBench2"},
    {"Label5", "Bench"},
    {"Label8", "Benchmark 1"},
    {"Label13", "Benchmark 2"},
    {"Label17", "Function Name"},
    {"Label18", "Max Spread [%]"},
    {"Label1", "Benchmark 1"},
    {"Label9", "Benchmark 2"},
    {"Label14", "Alignment Max Spread"},
    {"Label15", "Function Name 1"},
    {"Label16", "Function Name 2"},
    {"Label2", "OptThreadPrority"},
    {"Label19", "OptNoOfReruns"},
    {"Label20", "OptMaxNoOfRunsScale"},
    {"Label12", "BestPrecision"},
};

// Gives the text a user would know the widget by, or an empty string for a class not listed, such
// as the status bar. Tool buttons are asked first because they are abstract buttons too: further
// down, SaveAsSpeedButton would return its button text and not its hint "Save Results".
QString TextOf(QWidget* widget) {
  if (auto* tool = qobject_cast<QToolButton*>(widget)) return tool->toolTip();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
  if (auto* pane = qobject_cast<QPlainTextEdit*>(widget)) return pane->toPlainText();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  return QString();
}

TEST_F(MainWindowTest, EveryControlHasItsNameAndText) {
  Start();
  for (const ControlCase& c : kControls) {
    QWidget* widget = Find<QWidget>(c.name);
    // Stops at the first missing control, since the text check would otherwise work on a null
    // pointer.
    ASSERT_NE(widget, nullptr) << c.name;
    if (c.text != nullptr) {
      EXPECT_EQ(TextOf(widget).toStdString(), c.text) << c.name;
    }
  }
  EXPECT_FALSE(Find<QLineEdit>("ResultEdit")->isVisible()) << "never shown";
}

// The controls and labels the window shows directly (not those inside a
// control, such as the panel's picture buttons or the list's items).
std::vector<QWidget*> ShownControls(QWidget* window) {
  std::vector<QWidget*> shown;
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // isVisible() is true only once the window itself is shown, so callers run Start() first.
    // isWindow() leaves out children that are windows of their own, such as dialogs.
    if (child->isVisible() && !child->isWindow()) shown.push_back(child);
  }
  return shown;
}

// Whatever the layout's figures, a control that sticks out of the window or
// lies on another one is hidden in part, and a caption wider than its
// control is cut.
TEST_F(MainWindowTest, ControlsLieInsideTheWindowAndNeverOnEachOther) {
  Start();
  const std::vector<QWidget*> shown = ShownControls(window_.get());
  // All but the hidden edit and the panel's three picture buttons.
  ASSERT_EQ(shown.size(), std::size(kControls) - 4) << "a control is missing or hidden";
  for (QWidget* a : shown) {
    // A direct child's geometry is in the window's own coordinates, and so is rect(), so the two
    // compare without any mapping.
    EXPECT_TRUE(window_->rect().contains(a->geometry())) << a->objectName().toStdString() << " sticks out";
    for (QWidget* b : shown) {
      // Comparing the pointers takes each pair once and skips a control against itself: three
      // controls give three comparisons, not nine.
      if (a < b) {
        EXPECT_FALSE(a->geometry().intersects(b->geometry()))
            << a->objectName().toStdString() << " and " << b->objectName().toStdString() << " overlap";
      }
    }
  }
  // The picture buttons are children of the panel, so their geometry is measured against the panel
  // and not against the window.
  for (QToolButton* button : Find<QWidget>("Panel1")->findChildren<QToolButton*>()) {
    EXPECT_TRUE(button->parentWidget()->rect().contains(button->geometry())) << button->objectName().toStdString();
  }
}

TEST_F(MainWindowTest, CaptionsFitTheirControls) {
  Start();
  for (QWidget* widget : ShownControls(window_.get())) {
    auto* button = qobject_cast<QPushButton*>(widget);
    auto* label = qobject_cast<QLabel*>(widget);
    if (button == nullptr && label == nullptr) continue;
    // The ampersand marks the shortcut letter and takes no room of its own: "&Close" is measured
    // as "Close".
    const QString text = button != nullptr ? button->text().remove('&') : label->text();
    // An icon shares the button's width with the caption, so its width is taken off first. With a
    // width of 75 and an icon of 16, the caption may take 59 pixels.
    const int room = button != nullptr ? widget->width() - (button->icon().isNull() ? 0 : button->iconSize().width())
                                       : widget->width();
    // Measured in the widget's own font, so the result holds for whatever font the machine
    // supplies.
    EXPECT_LE(widget->fontMetrics().horizontalAdvance(text), room) << widget->objectName().toStdString();
  }
}

// A label names the control right beneath it: the first control below the
// label's left edge starts within a line's height of the label's foot.
TEST_F(MainWindowTest, LabelsStandAboveTheirControls) {
  Start();
  const std::vector<QWidget*> shown = ShownControls(window_.get());
  for (QWidget* label : shown) {
    if (qobject_cast<QLabel*>(label) == nullptr) continue;
    const QRect place = label->geometry();
    const QWidget* beneath = nullptr;
    for (QWidget* control : shown) {
      const QRect other = control->geometry();
      // QRect::bottom() is the last row inside, top + height - 1. A label at top 10 with height 15
      // has its bottom at 24, and a control starting right under it at 25 passes. Other labels are
      // skipped, because a label cannot be what another one names.
      if (qobject_cast<QLabel*>(control) != nullptr || other.top() < place.bottom()) continue;
      // The control must span the label's left edge, with two pixels of play to the right. For a
      // label at 100, a control starting at 102 counts and one starting at 103 does not, nor does
      // one that ends at 99.
      if (other.left() > place.left() + 2 || other.right() < place.left()) continue;
      // Keeps the nearest control so far; of two at the same height the first one found stays.
      if (beneath == nullptr || other.top() < beneath->geometry().top()) beneath = control;
    }
    ASSERT_NE(beneath, nullptr) << label->objectName().toStdString() << " stands above nothing";
    // In the example of a label at 10 with height 15, the control may start as low as 39, since 39
    // - 24 is 15.
    EXPECT_LE(beneath->geometry().top() - place.bottom(), place.height())
        << label->objectName().toStdString() << " stands far above " << beneath->objectName().toStdString();
  }
}

TEST_F(MainWindowTest, EditsAndThePaneWearTheirColoursAndKinds) {
  Start();
  // Taken from the palette and not written as a number, because the tooltip colour depends on the
  // style in use. The three edits with the fixed light yellow keep it under any palette.
  const QColor info = window_->palette().color(QPalette::ToolTipBase);
  const struct {
    Edit edit;
    bool read_only;
    QColor colour;
  } edits[] = {
      {Edit::AlignCheck, true, QColor(255, 255, 225)},   {Edit::OptThreadPrority, true, QColor(255, 255, 225)},
      {Edit::BestPrecision, true, QColor(255, 255, 225)}, {Edit::SpreadBench1, false, info},
      {Edit::FunctionName, false, info},                  {Edit::MaxSpreadBenchPercentage, true, info},
      {Edit::AlignSpreadBench2, true, info},              {Edit::AlignFunctionName2, false, info},
  };
  // Both properties are checked together for a sample of edits: read-only ones and editable ones,
  // in the fixed and in the palette colour.
  for (const auto& e : edits) {
    EXPECT_EQ(window_->EditWidget(e.edit)->isReadOnly(), e.read_only) << window_->EditWidget(e.edit)->objectName().toStdString();
    EXPECT_EQ(window_->EditColourValue(e.edit), e.colour) << window_->EditWidget(e.edit)->objectName().toStdString();
  }
  // The analyses' colours, and back to each edit's own.
  window_->SetEditColour(Edit::MaxSpreadBenchPercentage, EditColour::Red);
  EXPECT_EQ(window_->EditColourValue(Edit::MaxSpreadBenchPercentage), QColor(255, 0, 0));
  // Normal has to restore the edit's own colour and not one common to all. That is why the round
  // trip is made twice, with an edit in the palette colour and with AlignCheck in its fixed one.
  window_->SetEditColour(Edit::MaxSpreadBenchPercentage, EditColour::Normal);
  EXPECT_EQ(window_->EditColourValue(Edit::MaxSpreadBenchPercentage), info);
  window_->SetEditColour(Edit::AlignCheck, EditColour::Green);
  EXPECT_EQ(window_->EditColourValue(Edit::AlignCheck), QColor(0, 128, 0));
  window_->SetEditColour(Edit::AlignCheck, EditColour::Normal);
  EXPECT_EQ(window_->EditColourValue(Edit::AlignCheck), QColor(255, 255, 225));

  QPlainTextEdit* pane = window_->ReportWidget();
  EXPECT_TRUE(pane->isReadOnly());
  EXPECT_EQ(pane->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(pane->palette().color(QPalette::Base), info);
  // Four tab stops at 110, 140, 180 and 230 points.
  const QList<QTextOption::Tab> tabs = pane->document()->defaultTextOption().tabs();
  // Stops here on another count, because tabs[3] is read below.
  ASSERT_EQ(tabs.size(), 4);
  // The layout wants pixels, and a point is 1/72 inch. At 96 dots per inch, 110 points become
  // about 146.7 pixels.
  const double pixels_per_point = pane->logicalDpiX() / 72.0;
  EXPECT_DOUBLE_EQ(tabs[0].position, 110 * pixels_per_point);
  EXPECT_DOUBLE_EQ(tabs[3].position, 230 * pixels_per_point);
}

TEST_F(MainWindowTest, TabWalksTheControlsInTheirOrder) {
  Start();
  // Without an active window there is no focus widget, and the keys below would have no receiver.
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  // The picture buttons and ResultEdit are not listed, so Tab has to pass over them.
  const std::vector<std::string> order = {
      "BenchmarkAllButton", "ValidateAllButton", "BenchmarkButton", "CloseBitBtn",
      "FunctionSelectionRadioGroup", "ValidateButton", "ShowErrorDialogCheckBox", "SpreadBench1Edit",
      "SpreadBench2Edit", "AlignMaxSpreadBenchPercentageEdit", "AlignFunctionName1Edit", "AlignFunctionName2Edit",
      "FunctionNameEdit", "MaxSpreadBenchPercentageEdit", "BenchTestButton", "ClearButton",
      "AlignSpreadBench1Edit", "AlignSpreadBench2Edit", "AlignCheckButton", "AlignCheckEdit",
      "CleanButton", "OptimizeBenchStabilityButton", "BestPrecisionEdit", "OptNoOfRerunsEdit",
      "OptMaxNoOfRunsScaleEdit", "OptThreadProrityEdit",
  };
  // Start-up must give the focus to a control by itself; nothing has been clicked yet.
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  std::vector<std::string> visited;
  // One step more than there are names: the 26 controls give 27 visits, and the last has to be the
  // first control again. Each name is noted before the key moves the focus on.
  for (std::size_t i = 0; i <= order.size(); ++i) {
    visited.push_back(QApplication::focusWidget()->objectName().toStdString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  std::vector<std::string> expected = order;
  expected.push_back(order.front());  // and round again
  EXPECT_EQ(visited, expected);
}

TEST_F(MainWindowTest, StartUpEmptiesEveryEditAndThePaneWhateverTheyHeld) {
  // The window already exists at this point but the form does not, so whatever clears these texts
  // must happen while the form starts.
  for (int edit = 0; edit < kEditCount; ++edit) window_->EditWidget(static_cast<Edit>(edit))->setText("design text");
  window_->ReportWidget()->setPlainText("design text");
  Start();
  // Goes through the enum by number, so a new edit is covered as soon as kEditCount includes it; a
  // failure prints the number.
  for (int edit = 0; edit < kEditCount; ++edit) {
    EXPECT_EQ(window_->EditWidget(static_cast<Edit>(edit))->text(), "") << edit;
  }
  EXPECT_EQ(window_->ReportWidget()->toPlainText(), "");
  EXPECT_TRUE(window_->StatusBarWidget()->currentMessage().isEmpty());
}

// The pieces come from Environment(): version, compiler and its settings, then target_name and the
// CPU features. The comparison is exact, so a collapsed space fails it.
TEST_F(MainWindowTest, CaptionKeepsThreeSpacesBeforeTheParenthesis) {
  Start();
  EXPECT_EQ(window_->windowTitle().toStdString(),
            "Kestrel for Quillon Version 1.0.0   (GCC-12.2.0 with R- Q- O+) (Blended_SSE2 : Intel MMX SSE SSE2)");
}

TEST_F(MainWindowTest, FileNamesCarryVersionAndTargetTag) {
  const struct {
    const char* tag;
    const char* validation;
    const char* benchmark;
    const char* results;
  } cases[] = {
      {"Blended_SSE2_Intel_F6_M13", "Trim_1.0.0_Validation_Blended_SSE2_Intel_F6_M13.txt",
       "Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M13.txt", "Trim_1.0.0_Results_Blended_SSE2_Intel_F6_M13.txt"},
      {"Yonah", "Trim_1.0.0_Validation_Yonah.txt", "Trim_1.0.0_Benchmark_Yonah.txt", "Trim_1.0.0_Results_Yonah.txt"},
  };
  // Each round needs a fresh form, because the names are read from a form started after tag_ was
  // changed. The first round replaces the window that SetUp() made.
  for (const auto& c : cases) {
    tag_ = c.tag;
    Renew();
    Start();
    EXPECT_EQ(form_->ValidationFileName, c.validation);
    EXPECT_EQ(form_->BenchmarkFileName, c.benchmark);
    EXPECT_EQ(form_->ResultsFileName, c.results);
  }
}

TEST_F(MainWindowTest, TheListShowsTheOrderedCatalogueWithTheFirstSelected) {
  // Given out of order on purpose, with the candidate that must come first in second place.
  Catalogue({{"Trim_ZZZ_PAS_1_a", StandInTrimAt8}, {"Trim_AAA_PAS_1_a", StandInTrimAt0}, {"Trim_MMM_PAS_1_a", StandInTrimAt4}});
  Start();
  RadioGroup* list = window_->SelectionWidget();
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->ItemText(0).toStdString(), "Trim_AAA_PAS_1_a") << "sorted by author";
  EXPECT_EQ(list->ItemText(2).toStdString(), "Trim_ZZZ_PAS_1_a");
  EXPECT_EQ(list->CheckedIndex(), 0);
  // The selected function has to follow the sorted list: it is the second entry as given, but item
  // 0 on the screen.
  EXPECT_EQ(CurrentFunction, StandInTrimAt0);
  // Column by column: two rows in the first column, the third item at the
  // top of the second.
  EXPECT_EQ(list->ItemRect(1).left(), list->ItemRect(0).left());
  // Item 1 stands below item 0 and item 2 to the right of it, so three items fill two columns
  // downwards first.
  EXPECT_GT(list->ItemRect(1).top(), list->ItemRect(0).top());
  EXPECT_GT(list->ItemRect(2).left(), list->ItemRect(0).right());
  EXPECT_EQ(list->ItemRect(2).top(), list->ItemRect(0).top());
}

TEST_F(MainWindowTest, KestrelCandidatesNarrowsTheListAndSaysWhatMatchedNothing) {
  // Two patterns separated by a comma. The bracket matches the endings a and c but not b, so two
  // of the three candidates stay; the second pattern matches nothing and has to be reported.
  candidate_patterns_ = "Trim_AAA_PAS_1_[ac],Trim_ZZZ_*";
  Start();
  RadioGroup* list = window_->SelectionWidget();
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->ItemText(1).toStdString(), "Trim_AAA_PAS_1_c");
  EXPECT_EQ(Find<QStatusBar>("StatusBar1")->currentMessage().toStdString(),
            "No candidate matches Trim_ZZZ_* of KESTREL_CANDIDATES=Trim_AAA_PAS_1_[ac],Trim_ZZZ_*");
  // As long as some candidate is left, an unmatched pattern is a note in the status bar and no
  // message box interrupts the start.
  EXPECT_TRUE(dialogs_.seen.empty());
}

// A module the start-up left out is missing from the list: the status bar
// names it and why, after the other notes, and so does the run record of
// a Validate All.
TEST_F(MainWindowTest, ModulesLeftOutAtStartUpAreNamedInTheStatusBarAndTheRunRecord) {
  candidate_patterns_ = "Trim_AAA_PAS_1_[ac],Trim_ZZZ_*";
  // The doubled backslash leaves \x1B as four plain characters in the second note, which must come
  // through unchanged both on the status bar and in the run record.
  left_out_ = {"candidate module m/trim_frk_unit.cpp is left out: its program made a forbidden call: clone",
               "candidate module m/trim_esc_unit.cpp: \"Trim_ESC_\\x1B[31mPas_1_a\", which is left out"};
  Start();
  EXPECT_EQ(Find<QStatusBar>("StatusBar1")->currentMessage().toStdString(),
            "No candidate matches Trim_ZZZ_* of KESTREL_CANDIDATES=Trim_AAA_PAS_1_[ac],Trim_ZZZ_*; " + left_out_[0] +
                "; " + left_out_[1]);
  // Calls the handler directly, as the start-up calls FormCreate(); the button itself is not under
  // test here.
  form_->RunHandler([this] { form_->ValidateAllButtonClick(); });
  const RunRecords records = ReadRunRecords(RunRecordPath(form_->ValidationFileName));
  // One command writes one record. The check also guards the index below.
  ASSERT_EQ(records.records.size(), 1u);
  EXPECT_EQ(records.records[0].left_out, left_out_);
}

TEST_F(MainWindowTest, KestrelCandidatesThatMatchNothingLeaveAnEmptyListAndRunNoCommand) {
  candidate_patterns_ = "Trim_ZZZ_*";
  // With a list to work on, these would delete the old results and run Validate All. The old file
  // written next shows whether either happened.
  arguments_ = {"-C", "-V"};
  WriteFileBytes("Trim_1.0.0_Validation_Blended_SSE2_Intel_F6_M13.txt", "old validation\r\n");
  Start();
  // Gives a posted automation message the chance to be handled before the checks, so that they do
  // not pass merely because nothing has run yet.
  QCoreApplication::processEvents();
  EXPECT_EQ(window_->SelectionWidget()->Count(), 0);
  EXPECT_EQ(CurrentFunction, nullptr);
  const std::string note = "No candidate matches KESTREL_CANDIDATES=Trim_ZZZ_*";
  EXPECT_EQ(Find<QStatusBar>("StatusBar1")->currentMessage().toStdString(), note);
  // An empty selection is serious enough for a message box as well as the status bar; compare the
  // partly matched list, where no box appears.
  EXPECT_EQ(dialogs_.seen, std::vector<std::string>{"Kestrel: " + note});
  EXPECT_EQ(ReadFileBytes(form_->ValidationFileName), "old validation\r\n") << "not even -C ran";
  EXPECT_TRUE(exit_codes_.empty());
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(MainWindowTest, ClicksAndArrowKeysSelectThroughTheListsRules) {
  Start();
  RadioGroup* list = window_->SelectionWidget();
  // ItemRect() is in the list's own coordinates, so its centre serves directly as the place to
  // click.
  QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, list->ItemRect(1).center());
  EXPECT_EQ(list->CheckedIndex(), 1);
  EXPECT_EQ(CurrentFunction, StandInTrimAt4);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(CurrentFunction, StandInTrimAt8);
  // Down on the last item neither wraps to the first nor clears the selection.
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(list->CheckedIndex(), 2) << "the last item stays selected";
  QTest::keyClick(list, Qt::Key_Up);
  // Up goes from item 2 to item 1; this time the form's copy of the index is read, which has to
  // follow the widget.
  EXPECT_EQ(form_->FunctionSelectionRadioGroup.ItemIndex(), 1);
}

TEST_F(MainWindowTest, SettingsMoveTheSelectionAndTheCheckBoxAndCloseWritesThem) {
  // With three items, 200 is cut to the last index, 2, and a ShowErrorDialog of 2 ticks the box
  // but is written back as 1. -5 becomes -1: nothing is checked, yet CurrentFunction is still the
  // first candidate. Text that is no number counts as 0 in both settings.
  const struct {
    const char* file;
    int checked;
    TrimFunction current;
    bool ticked;
    const char* written;
  } cases[] = {
      {"[Settings]\nSelectedFunction=200\nShowErrorDialog=2\n", 2, StandInTrimAt8, true,
       "[Settings]\nSelectedFunction=2\nShowErrorDialog=1\n"},
      {"[Settings]\nSelectedFunction=-5\n", -1, StandInTrimAt0, false,
       "[Settings]\nSelectedFunction=-1\nShowErrorDialog=0\n"},
      {"[Settings]\nSelectedFunction=junk\nShowErrorDialog=junk\n", 0, StandInTrimAt0, false,
       "[Settings]\nSelectedFunction=0\nShowErrorDialog=0\n"},
  };
  for (const auto& c : cases) {
    // WriteFileBytes() needs the folder to be there. With -p the command also succeeds in the
    // later rounds, when it already exists.
    ASSERT_EQ(std::system(("mkdir -p '" + folder_.path("config") + "'").c_str()), 0);
    WriteFileBytes(SettingsPath(), c.file);
    Renew();
    Start();
    EXPECT_EQ(window_->SelectionWidget()->CheckedIndex(), c.checked) << c.file;
    EXPECT_EQ(CurrentFunction, c.current) << c.file;
    EXPECT_EQ(Find<QCheckBox>("ShowErrorDialogCheckBox")->isChecked(), c.ticked) << c.file;
    // Closing is what writes the settings, so the file is compared after it and must hold the
    // corrected values, not those read.
    EXPECT_TRUE(window_->close());
    EXPECT_EQ(ReadFileBytes(SettingsPath()), c.written) << c.file;
  }
}

TEST_F(MainWindowTest, AFailedSettingsWriteShowsTheErrorAndKeepsTheWindowOpen) {
  Start();
  // Done after Start(), so that the start-up is not affected. A plain file named config makes it
  // impossible to create Kestrel.Ini beneath it.
  WriteFileBytes(folder_.path("config"), "a file where the folder should be");
  EXPECT_FALSE(window_->close());
  EXPECT_TRUE(window_->isVisible());
  ASSERT_EQ(dialogs_.seen.size(), 1u);
  EXPECT_EQ(dialogs_.seen[0], "Kestrel: Unable to write to " + SettingsPath());
  // Clears the way, so that the second close() can write; it has to succeed on the same window,
  // with nothing left over from the failure.
  ASSERT_EQ(std::remove(folder_.path("config").c_str()), 0);
  EXPECT_TRUE(window_->close()) << "closing again retries";
}

TEST_F(MainWindowTest, AFailedStartUpShowsTheErrorAndOpensInTheStateReached) {
  // Trim_BAD lacks the number the other names carry, so an empty text reaches the conversion and
  // the start-up fails with the message below.
  Catalogue({{"Trim_AAA_PAS_1_a", StandInTrimAt0}, {"Trim_BAD", StandInTrimAt4}});
  Start();
  ASSERT_EQ(dialogs_.seen.size(), 1u);
  EXPECT_EQ(dialogs_.seen[0], "Kestrel: '' is not a valid integer value");
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->SelectionWidget()->Count(), 0) << "the list was never filled";
  // The failure comes before the caption is composed, so the one from the design is still in
  // place.
  EXPECT_EQ(window_->windowTitle().toStdString(), TMainForm::kDesignCaption);
}

TEST_F(MainWindowTest, ValidateAddsTheVerdictLineOfTheSelectedCandidate) {
  quick_suite_ = false;  // the real eighteen tests, on one candidate each
  // The second candidate throws when called. That has to count as a failed validation and not end
  // the run.
  Catalogue({{"Trim_AAA_PAS_1_a", StandInTrimAt4}, {"Trim_AAA_PAS_2_a", StandInThrows}});
  Start();
  // Validates the first candidate, which is selected from the start; the second is then selected
  // and validated, so the pane has to keep both lines in that order.
  QTest::mouseClick(window_->ButtonWidget(Button::Validate), Qt::LeftButton);
  QTest::mouseClick(window_->SelectionWidget(), Qt::LeftButton, Qt::NoModifier,
                    window_->SelectionWidget()->ItemRect(1).center());
  QTest::mouseClick(window_->ButtonWidget(Button::Validate), Qt::LeftButton);
  // Each line is name, alignment digit and verdict, parted by tabs. The first digit is a plain 4,
  // but StandInThrows has no fixed alignment, so its digit is computed from the function.
  EXPECT_EQ(Pane(), (std::vector<std::string>{"Trim_AAA_PAS_1_a\t4\tPassed", "Trim_AAA_PAS_2_a\t" +
                                                                                 std::string(1, AlignmentDigit(StandInThrows)) +
                                                                                 "\tFailed"}));
  EXPECT_EQ(window_->StatusBarWidget()->currentMessage(), "Validate Completed");
  EXPECT_EQ(window_->ButtonWidget(Button::Validate)->text(), "Validate");
}

// The status bar follows a long command step by step, then says it completed.
TEST_F(MainWindowTest, TheStatusBarShowsTheProgressOfValidateAll) {
  Catalogue({{"Trim_AAA_PAS_1_a", StandInTrimAt0}, {"Trim_AAA_PAS_1_b", StandInTrimAt4}});
  Start();
  std::vector<std::string> messages;
  // Connected after Start(), so that messages from the start-up are not counted and index 0 is the
  // first one of the command.
  QObject::connect(window_->StatusBarWidget(), &QStatusBar::messageChanged,
                   [&messages](const QString& message) { messages.push_back(message.toStdString()); });
  // The click returns only when its handler has finished, so every message has been collected by
  // the next line.
  QTest::mouseClick(window_->ButtonWidget(Button::ValidateAll), Qt::LeftButton);
  // At least the steps 0, 1 and 2 and the closing message; this also guards the indexes below.
  ASSERT_GE(messages.size(), 4u);
  EXPECT_EQ(messages[0], "Validate All: 0 of 2 candidates");
  // Looks for the text at position 0 only. What follows the comma is left open, and a failure
  // prints the whole message.
  EXPECT_EQ(messages[1].rfind("Validate All: 1 of 2 candidates, ", 0), 0u) << messages[1];
  EXPECT_EQ(messages[2], "Validate All: 2 of 2 candidates");
  EXPECT_EQ(messages.back(), "Validate All Completed");
}

TEST_F(MainWindowTest, DisabledInputSwallowsClicksWithoutGreyingTheControls) {
  Start();
  window_->EnableInput(false);
  QTest::mouseClick(window_->ButtonWidget(Button::Validate), Qt::LeftButton);
  QTest::keyClick(window_->SelectionWidget(), Qt::Key_Down);
  // Input is held back without disabling the widgets, so isEnabled() must stay true; a check of
  // that flag cannot tell whether input is blocked.
  EXPECT_TRUE(window_->ButtonWidget(Button::Validate)->isEnabled()) << "drawn as usual";
  EXPECT_EQ(form_->ReportRichEdit.Count(), 0);
  EXPECT_EQ(form_->FunctionSelectionRadioGroup.ItemIndex(), 0);
  // The desktop's close button, as it reaches the native window.
  QCloseEvent close;
  // Sent to the QWindow and not to the widget, because that is the way a request from the desktop
  // comes in; calling close() on the widget would skip this path.
  QCoreApplication::sendEvent(window_->windowHandle(), &close);
  EXPECT_TRUE(window_->isVisible()) << "no close either";
  window_->EnableInput(true);
  QTest::mouseClick(window_->ButtonWidget(Button::Validate), Qt::LeftButton);
  // One line and not two: the click made while input was off was dropped, not kept for later. It
  // also shows that the same click works once input is on.
  EXPECT_EQ(form_->ReportRichEdit.Count(), 1);
}

TEST_F(MainWindowTest, ThePaneFollowsTheReportThroughSortsDeletesAndClear) {
  Start();
  form_->ReportRichEdit.Add("a\t0\t30");
  form_->ReportRichEdit.Add("b\t0\t10");
  form_->ReportRichEdit.Add("c\t0\t20");
  // Swaps the first two lines, as a sort does. The pane has to show b, a, c without being filled
  // anew by the test.
  form_->ReportRichEdit.Exchange(0, 1);
  EXPECT_EQ(Pane(), (std::vector<std::string>{"b\t0\t10", "a\t0\t30", "c\t0\t20"}));
  // Deletes the last line and later the first one, the two ends where a line break could be left
  // behind; Pane() would show it as an extra empty line.
  form_->ReportRichEdit.Delete(2);
  EXPECT_EQ(Pane(), (std::vector<std::string>{"b\t0\t10", "a\t0\t30"}));
  form_->ReportRichEdit.Delete(0);
  EXPECT_EQ(Pane(), (std::vector<std::string>{"a\t0\t30"}));
  QTest::mouseClick(window_->ButtonWidget(Button::Clear), Qt::LeftButton);
  EXPECT_EQ(Pane(), std::vector<std::string>{});
  // The first line after a clear must stand at the top, with no blank line before it.
  form_->ReportRichEdit.Add("d\t0\t40");
  EXPECT_EQ(Pane(), std::vector<std::string>{"d\t0\t40"});
}

// One start of the program with its arguments, and what must be true before and after the event
// loop handles the message.
struct AutomationCase {
  std::vector<std::string> arguments;
  bool posted;
  bool validation_kept;  // the old validation results file is still there
  bool benchmark_kept;
  bool benchmark_written;  // a new benchmark block is in the file
  // The codes passed to exit_process, in order; empty when the program stays open.
  std::vector<int> exits;
  const char* why;
};

TEST_F(MainWindowTest, TheAutomationMessageIsPostedOnceAndHandledAfterStartUp) {
  // Whether a message is posted depends only on there being an argument; what the argument means
  // is decided when the message is handled. That is why -x and B are posted and still change
  // nothing.
  const AutomationCase cases[] = {
      {{}, false, true, true, false, {}, "no argument: no message"},
      {{"-c"}, true, false, false, false, {}, "-c deletes both files and stays open"},
      {{"/B", "-V"}, true, true, false, true, {0}, "/B -V runs only Benchmark All, then ends"},
      {{"-x"}, true, true, true, false, {}, "-x: posted, and nothing happens"},
      {{"B"}, true, true, true, false, {}, "B without a hyphen or slash: nothing happens"},
  };
  for (const AutomationCase& c : cases) {
    arguments_ = c.arguments;
    exit_codes_.clear();
    // Both files are written anew for each case, since the case before may have deleted or changed
    // them.
    WriteFileBytes("Trim_1.0.0_Validation_Blended_SSE2_Intel_F6_M13.txt", "old validation\r\n");
    WriteFileBytes("Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M13.txt", "old benchmark\r\n");
    Renew();
    // Create() and not Start(), because Start() runs the event loop and the message would be
    // handled before it could be seen as pending.
    Create();
    EXPECT_EQ(window_->automation_pending(), c.posted) << c.why;
    EXPECT_TRUE(FileExists(form_->ValidationFileName)) << c.why << ": nothing runs before the event loop";
    // Handles the posted message, including the whole command it starts.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window_->automation_pending()) << c.why;
    EXPECT_EQ(ReadFileBytes(form_->ValidationFileName) == "old validation\r\n", c.validation_kept) << c.why;
    const std::string benchmark = ReadFileBytes(form_->BenchmarkFileName);
    EXPECT_EQ(benchmark == "old benchmark\r\n", c.benchmark_kept) << c.why;
    // Searches for the heading only, since the rest of the block holds measured values.
    EXPECT_EQ(benchmark.find("benchmark version 1.0.0") != std::string::npos, c.benchmark_written) << c.why;
    EXPECT_EQ(exit_codes_, c.exits) << c.why;
    EXPECT_TRUE(window_->isVisible()) << c.why;
    EXPECT_FALSE(FileExists(SettingsPath())) << c.why << ": no close, no settings";
  }
}

TEST_F(MainWindowTest, TheAboutBoxIsModalFixedAndClosesWithOk) {
  Start();
  QSize size;
  QStringList texts;
  bool ok_is_default = false;
  // Runs while the click below is still waiting in the modal dialog. It takes the place of the
  // catcher's own accept(), so it has to close the dialog itself, and it does so last, after
  // reading the size and texts.
  dialogs_.answer = [&](QWidget* dialog) {
    size = dialog->size();
    for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
    auto* ok = dialog->findChild<QPushButton*>("OKButton");
    ok_is_default = ok != nullptr && ok->isDefault();
    if (ok != nullptr) ok->click();
  };
  QTest::mouseClick(Find<QToolButton>("AboutSpeedButton"), Qt::LeftButton);
  // Dialogs other than message boxes are recorded by title alone, without a colon or text.
  EXPECT_EQ(dialogs_.seen, std::vector<std::string>{"About"});
  EXPECT_EQ(size, QSize(227, 233));
  EXPECT_TRUE(texts.contains("Product Name: Kestrel"));
  EXPECT_TRUE(texts.contains("Date: 2/2-2007"));
  EXPECT_TRUE(ok_is_default);
}

TEST_F(MainWindowTest, SaveOffersTextFilesInAnyCaseAndWritesThePane) {
  // Two files with the wanted extension in different case and one with another, there before the
  // dialog reads the folder.
  WriteFileBytes(folder_.path("lower.txt"), "");
  WriteFileBytes(folder_.path("UPPER.TXT"), "");
  WriteFileBytes(folder_.path("other.doc"), "");
  Start();
  form_->ReportRichEdit.Add("Trim_AAA_PAS_1_a\t0\tPassed");
  QStringList filters;
  QStringList listed;
  QString proposed;
  QString shown_folder;
  dialogs_.answer = [&](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    filters = dialog->nameFilters();
    shown_folder = dialog->directory().absolutePath();
    // The names listView and fileNameEdit belong to the widgets of Qt's own file dialog; a native
    // dialog would not have them.
    auto* view = dialog->findChild<QListView*>("listView");
    ASSERT_NE(view, nullptr);
    // The folder is read in the background.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= 2; }, 3000));
    // The model covers the file system as a tree, so rows are counted under the view's root index,
    // which is the folder shown.
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
      listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
    }
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    proposed = name->text();
    name->setText(QString::fromStdString(folder_.path("saved")));  // no extension is added
    // QFileDialog keeps its accept() protected, while the same virtual function is public in
    // QDialog; the cast makes it callable and still runs the file dialog's version.
    static_cast<QDialog*>(dialog)->accept();
  };
  QTest::mouseClick(Find<QToolButton>("SaveAsSpeedButton"), Qt::LeftButton);
  EXPECT_EQ(filters, QStringList{"Text files (*.txt)"});
  EXPECT_EQ(shown_folder.toStdString(), folder_.path());
  // The order in the dialog is not under test. The sort compares by character code, so capitals
  // come before small letters.
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"UPPER.TXT", "lower.txt"})) << "other.doc is not offered";
  EXPECT_EQ(proposed.toStdString(), form_->ResultsFileName);
  // The file ends each line with a carriage return and a line feed, whatever the platform.
  EXPECT_EQ(ReadFileBytes(folder_.path("saved")), "Trim_AAA_PAS_1_a\t0\tPassed\r\n");
}

TEST_F(MainWindowTest, CancellingSaveWritesNothing) {
  Start();
  // An answer is needed because the catcher would otherwise accept the dialog and so save the
  // file.
  dialogs_.answer = [](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); };
  QTest::mouseClick(Find<QToolButton>("SaveAsSpeedButton"), Qt::LeftButton);
  EXPECT_EQ(dialogs_.seen.size(), 1u);
  // The command runs in the test's own folder. It lists all entries, hidden ones too, leaves out
  // the settings folder and succeeds only if nothing remains.
  EXPECT_EQ(std::system("test -z \"$(ls -A | grep -v config)\""), 0) << "no file in the working folder";
}

TEST_F(MainWindowTest, PrintWithoutADefaultPrinterSaysSo) {
  // With a default printer the click would not lead to this message and could start a real print
  // job.
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "this machine has a default printer";
  Start();
  QTest::mouseClick(Find<QToolButton>("PrintSpeedButton"), Qt::LeftButton);
  EXPECT_EQ(dialogs_.seen, std::vector<std::string>{"Kestrel: There is no default printer currently selected"});
}

// Pages of a PDF the printer wrote.
int PdfPages(const std::string& pdf) {
  // The last part keeps out the /Type /Pages object, which groups the pages and is not one itself:
  // a file with one page holds both but must count as 1.
  const std::regex page("/Type\\s*/Page[^s]");
  return static_cast<int>(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

TEST_F(MainWindowTest, PrintingTakesAsManyPagesAsTheLinesNeed) {
  Application();
  // No lines and one line both have to give a single page, and 400 have to spread over several;
  // each count gets its own file.
  for (int count : {0, 1, 400}) {
    const std::string path = folder_.path("print") + std::to_string(count) + ".pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    std::vector<std::string> lines;
    // Five fields, so that every line uses all four tab stops.
    for (int i = 0; i < count; ++i) lines.push_back("Trim_QAB_IA32_" + std::to_string(i) + "_a\t4\t120\t130\t250");
    const int pages = PrintLines(printer, lines, WindowFont(), {110, 140, 180, 230});
    // Compares the number PrintLines() returns with the pages really found in the file, so neither
    // can be wrong unnoticed.
    EXPECT_EQ(PdfPages(ReadFileBytes(path)), pages) << count;
    if (count <= 1) {
      EXPECT_EQ(pages, 1) << count;
    } else {
      EXPECT_GT(pages, 3) << "8-point lines, about a hundred to a page";
    }
  }
}

// Tab positions handed to the layout in printer pixels were scaled by the
// printer's resolution a second time: every field after the first tab went
// past the page's right edge and was clipped away.
TEST_F(MainWindowTest, PrintedFieldsStandInThePanesColumns) {
  if (!CanReadPrintedPages()) KESTREL_MISSING_TOOL("pdftotext (package poppler-utils)");
  Application();
  // In points, the same figures as the pane's tab stops.
  const std::vector<int> stops = {110, 140, 180, 230};
  const std::vector<std::string> lines = {
      "Trim_GYN_IA32_1_a\t0\tPassed",       "Trim_QAB_IA32_18_c\tC\tFailed",
      "Trim_MVT_PAS_2_b\t4\t120\t130\t250", "Trim_RTL_PAS_1\tFailed\t9999\t9999\t9999",
      "Trim_HVN_IA32_3_d\tC",
  };
  // The two modes differ in resolution, and the columns must come out at the same places in
  // points. A position scaled by the resolution once too often shows up here.
  for (QPrinter::PrinterMode mode : {QPrinter::ScreenResolution, QPrinter::HighResolution}) {
    const std::string path = folder_.path("columns" + std::to_string(mode) + ".pdf");
    QPrinter printer(mode);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    PrintLines(printer, lines, WindowFont(), stops);
    // Adds the resolution to each failure reported from the helper, which tells the two rounds
    // apart.
    SCOPED_TRACE(printer.resolution());
    // The fields are measured from the left edge of the printable area, taken in points like the
    // stops, so the page margin does not count as a shift.
    ExpectLinesInColumns(path, lines, printer.pageLayout().paintRect(QPageLayout::Point).left(), stops);
  }
}

}  // namespace
}  // namespace kestrel::app
