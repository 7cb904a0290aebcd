// Print through a real print queue: a private CUPS server whose default
// printer is a cups-pdf queue, the window's Print button or the Print
// code behind it, and the pages read back from the PDF that cups-pdf
// wrote. Also the queues that refuse, lose or never finish the job.
#include <QPrinterInfo>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/qt/main_window.h"
#include "app/qt/report_printer.h"
#include "dialog_catcher.h"
#include "printed_page.h"
#include "private_cups_server.h"
#include "shell/main_form.h"
#include "support/candidate_programs.h"
#include "support/missing_tool.h"
#include "support/stand_in_catalogue.h"
#include "support/temp_folder.h"
#include "test_application.h"

namespace kestrel::app {
namespace {

using ::testing::HasSubstr;
using testing::ScopedCatalogue;
using testing::ScopedWorkingFolder;
using testing::StandInTrimAt0;
using testing::TempFolder;

constexpr const char* kQueue = "KestrelPDF";
constexpr const char* kJobTitle = "Trim Benchmark Results";
const std::vector<int> kTabPoints = {110, 140, 180, 230};

// Lines of every form the commands write, names of different widths.
std::vector<std::string> FixtureReport(int count) {
  struct Form {
    const char* before_number;
    const char* after_number;
  };
  const Form forms[] = {{"Trim_QAB_IA32_", "_a\t4\t120\t130\t250"},
                        {"Trim_GYN_IA32_", "_c\t8\tPassed"},
                        {"Trim_MVT_PAS_", "_b\tFailed\t9999\t9999\t9999"},
                        {"Trim_HVN_IA32_", "_d\tC"}};
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    const Form& form = forms[i % 4];
    lines.push_back(form.before_number + std::to_string(i + 1) + form.after_number);
  }
  return lines;
}

class PrintQueueTest : public ::testing::Test {
 protected:
  // One server for the program: it has to be in place before the process
  // first asks for a printer.
  static void SetUpTestSuite() { server_ = new PrivateCupsServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (server_->NeedsRoot()) GTEST_SKIP() << server_->Unavailable();
    if (!server_->Unavailable().empty()) KESTREL_MISSING_TOOL("a private CUPS server: " << server_->Unavailable());
    if (!CanReadPrintedPages()) KESTREL_MISSING_TOOL("pdftotext (package poppler-utils)");
    TestApplication("print_queue_test", "offscreen");
    dialogs_.Start();
    server_->RemoveQueues();
    server_->RemovePrintedFiles();
    server_->AddPdfQueue(kQueue);
  }
  void TearDown() override {
    form_.reset();
    window_.reset();
  }

  // The window as the program makes it, over one stand-in candidate whose
  // validation passes.
  void StartWindow() {
    window_ = std::make_unique<QtMainWindow>();
    MainFormEnvironment environment = MainFormEnvironment::Real({});
    environment.settings_path = folder_.path("Kestrel.Ini");
    environment.candidates_program = testing::FixtureProgram();
    environment.work_fields = {{"suite", "pass"}};
    form_ = std::make_unique<TMainForm>(*window_, environment);
    window_->Attach(*form_);
    form_->RunHandler([this] { form_->FormCreate(); });
    window_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void ClickPrint() {
    QTest::mouseClick(window_->findChild<QToolButton*>("PrintSpeedButton"), Qt::LeftButton);
  }

  // Where the first field of every printed line starts, in points.
  static double PrintableLeft() {
    QPrinter printer(DefaultPrinter(), QPrinter::HighResolution);
    return printer.pageLayout().paintRect(QPageLayout::Point).left();
  }
  // Jobs the queue still holds, which could come out later.
  std::string WaitingJobs() const {
    std::string jobs;
    server_->Run({"lpstat", "-o"}, &jobs);
    return jobs;
  }

  static PrivateCupsServer* server_;
  TempFolder folder_{"print"};
  ScopedWorkingFolder working_folder_{folder_.path()};
  ScopedCatalogue catalogue_{{{"Trim_GYN_IA32_1_a", StandInTrimAt0}}};
  std::unique_ptr<QtMainWindow> window_;
  std::unique_ptr<TMainForm> form_;
  DialogCatcher dialogs_;
};

PrivateCupsServer* PrintQueueTest::server_ = nullptr;

// The printer's resolution scaled the tab stops a second time and left
// "Trim_GYN_IA32_1_a" alone on the page: the digit and "Passed" went past
// its right edge.
TEST_F(PrintQueueTest, ValidateThenPrintPutsEveryFieldInItsColumn) {
  StartWindow();
  QTest::mouseClick(window_->ButtonWidget(Button::Validate), Qt::LeftButton);
  const std::vector<std::string> pane = form_->ReportRichEdit.Lines();
  ASSERT_EQ(pane, std::vector<std::string>{"Trim_GYN_IA32_1_a\t0\tPassed"});
  ClickPrint();
  EXPECT_EQ(dialogs_.seen, std::vector<std::string>{});
  const std::vector<std::string> printed = server_->PrintedFiles();
  ASSERT_EQ(printed.size(), 1u) << "one job";
  EXPECT_THAT(printed[0], HasSubstr("Trim_Benchmark_Results")) << "cups-pdf names the file after the job";
  EXPECT_EQ(ExpectLinesInColumns(printed[0], pane, PrintableLeft(), kTabPoints), 1);
  EXPECT_EQ(WaitingJobs(), "");
}

// The queue's pages are the very pages a PDF printout of the same report
// makes, on as many pages as the report needs.
TEST_F(PrintQueueTest, ALongReportComesOutOnAsManyPagesAsItNeeds) {
  StartWindow();
  const std::vector<std::string> report = FixtureReport(300);
  for (const std::string& line : report) form_->ReportRichEdit.Add(line);
  ClickPrint();
  EXPECT_EQ(dialogs_.seen, std::vector<std::string>{});
  const std::vector<std::string> printed = server_->PrintedFiles();
  ASSERT_EQ(printed.size(), 1u) << "one job";
  const int pages = ExpectLinesInColumns(printed[0], report, PrintableLeft(), kTabPoints);
  EXPECT_GT(pages, 2) << "8-point lines, about a hundred to a page";

  const std::string reference = folder_.path("reference.pdf");
  EXPECT_EQ(PrintPdfFor(DefaultPrinter(), QString::fromStdString(reference), report, kJobTitle, WindowFont(),
                        kTabPoints),
            pages);
  ExpectSamePages(printed[0], reference);
}

struct RefusalCase {
  const char* what;
  std::vector<std::vector<std::string>> commands;  // run on the server before Print
  const char* message;                             // in the error box
};

const RefusalCase kRefusals[] = {
    {"a queue that rejects jobs", {{"cupsreject", kQueue}}, "Unable to print on KestrelPDF: "},
    {"a stopped queue, which would hold the job", {{"cupsdisable", kQueue}},
     "Unable to print on KestrelPDF: the printer is stopped"},
    {"no default printer", {{"lpadmin", "-x", kQueue}}, "There is no default printer currently selected"},
};

TEST_F(PrintQueueTest, AQueueThatWillNotPrintIsAnErrorAndLeavesThePaneAlone) {
  StartWindow();
  const std::vector<std::string> report = FixtureReport(5);
  for (const std::string& line : report) form_->ReportRichEdit.Add(line);
  for (const RefusalCase& refusal : kRefusals) {
    SCOPED_TRACE(refusal.what);
    server_->RemoveQueues();
    server_->AddPdfQueue(kQueue);
    for (const std::vector<std::string>& command : refusal.commands) server_->Must(command);
    dialogs_.seen.clear();
    ClickPrint();
    ASSERT_EQ(dialogs_.seen.size(), 1u);
    EXPECT_THAT(dialogs_.seen[0], HasSubstr(std::string("Kestrel: ") + refusal.message));
    EXPECT_EQ(form_->ReportRichEdit.Lines(), report);
    EXPECT_EQ(WaitingJobs(), "") << "nothing left to come out later";
  }
  EXPECT_EQ(server_->PrintedFiles(), std::vector<std::string>{});
}

TEST_F(PrintQueueTest, APrinterRemovedBetweenTheCheckAndTheJobIsAnError) {
  const QPrinterInfo printer = DefaultPrinter();
  server_->Must({"lpadmin", "-x", kQueue});
  try {
    PrintOn(printer, FixtureReport(3), kJobTitle, WindowFont(), kTabPoints, kPrintJobWait, nullptr);
    ADD_FAILURE() << "printed on a printer that is gone";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("Unable to print on KestrelPDF: "));
  }
}

TEST_F(PrintQueueTest, AJobThatNeverCompletesIsCancelledAfterTheWait) {
  // The queue holds every job until someone releases it.
  server_->Must({"lpadmin", "-p", kQueue, "-o", "job-hold-until-default=indefinite"});
  int looks = 0;
  try {
    PrintOn(DefaultPrinter(), FixtureReport(3), kJobTitle, WindowFont(), kTabPoints, std::chrono::milliseconds(1500),
            [&looks] { ++looks; });
    ADD_FAILURE() << "a held job counted as printed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "Unable to print on KestrelPDF: the job did not finish within 1.5 seconds; it has been cancelled");
  }
  EXPECT_GT(looks, 1) << "the window is kept painted while Print waits";
  EXPECT_EQ(WaitingJobs(), "") << "the held job is gone from the queue";
  server_->Must({"lpadmin", "-p", kQueue, "-o", "job-hold-until-default=no-hold"});
  EXPECT_EQ(server_->PrintedFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrel::app
