// What Print says when the print server cannot vouch for the job: a server
// that keeps no job history forgets a job once it is handed to the
// printer, and a queue whose policy refuses cancelling keeps a job that
// waited too long. Both on a real private CUPS server set up that way.
#include <QPrinterInfo>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/qt/main_window.h"
#include "app/qt/report_printer.h"
#include "private_cups_server.h"
#include "support/missing_tool.h"
#include "test_application.h"

namespace kestrel::app {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kQueue = "KestrelPDF";
constexpr const char* kJobTitle = "Trim Benchmark Results";
const std::vector<std::string> kReport = {"Trim_GYN_IA32_1_a\t0\tPassed", "Trim_QAB_IA32_2_a\t4\tPassed"};
const std::vector<int> kTabPoints = {110, 140, 180, 230};

// Finished jobs are forgotten at once, and the "no-cancel" policy lets
// nobody cancel a job.
constexpr const char* kSettings = R"(PreserveJobHistory No
<Policy no-cancel>
  <Limit Cancel-Job>
    AuthType Default
    Require user no-such-user
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)";

class PrintQueueAnswersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new PrivateCupsServer(kSettings); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (server_->NeedsRoot()) GTEST_SKIP() << server_->Unavailable();
    if (!server_->Unavailable().empty()) KESTREL_MISSING_TOOL("a private CUPS server: " << server_->Unavailable());
    TestApplication("print_queue_answers_test", "offscreen");
    server_->RemoveQueues();
    server_->RemovePrintedFiles();
    server_->AddPdfQueue(kQueue);
  }

  // Print's error, or "" when it reports success.
  static std::string PrintError(std::chrono::milliseconds wait, const std::function<void()>& while_waiting = {}) {
    try {
      PrintOn(DefaultPrinter(), kReport, kJobTitle, WindowFont(), kTabPoints, wait, while_waiting);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "";
  }

  static PrivateCupsServer* server_;
};

PrivateCupsServer* PrintQueueAnswersTest::server_ = nullptr;

// It was "the job is no longer in the queue", as if it had been lost.
TEST_F(PrintQueueAnswersTest, AJobTheServerForgetsMayHavePrinted) {
  EXPECT_EQ(PrintError(kPrintJobWait),
            "Unable to print on KestrelPDF: the job has left the queue and the print server keeps no record of how "
            "it ended; it may have printed");
  EXPECT_EQ(server_->PrintedFiles().size(), 1u) << "and so it had";
}

// It said "it has been cancelled" whatever the server answered.
TEST_F(PrintQueueAnswersTest, ACancelTheQueueRefusesIsNotReportedAsDone) {
  server_->Must({"lpadmin", "-p", kQueue, "-o", "job-hold-until-default=indefinite", "-o",
                 "printer-op-policy=no-cancel"});
  const std::string error = PrintError(std::chrono::milliseconds(1500));
  EXPECT_THAT(error, StartsWith("Unable to print on KestrelPDF: the job did not finish within 1.5 seconds; "
                                "it could not be cancelled ("));
  EXPECT_THAT(error, EndsWith(") and may still print"));
  std::string jobs;
  server_->Run({"lpstat", "-o"}, &jobs);
  EXPECT_THAT(jobs, HasSubstr(kQueue)) << "the job is still there, as the message says";
  server_->RemoveQueues();  // takes the held job with it
}

// One look that found no server was "the job is no longer in the queue",
// though the job waits in the spool for the server to come back. Last in
// this program: the server is gone afterwards.
TEST_F(PrintQueueAnswersTest, AServerThatStopsAnsweringMayStillPrint) {
  server_->Must({"lpadmin", "-p", kQueue, "-o", "job-hold-until-default=indefinite"});
  int looks_after_the_end = -1;
  const std::string error = PrintError(std::chrono::seconds(5), [&] {
    if (looks_after_the_end < 0) server_->Kill();
    ++looks_after_the_end;
  });
  EXPECT_THAT(error, StartsWith("Unable to print on KestrelPDF: the print server did not say what became of the job "
                                "within 5 seconds ("));
  EXPECT_THAT(error, EndsWith("); it may still print"));
  EXPECT_GE(looks_after_the_end, 1) << "a silent server is asked again";
}

}  // namespace
}  // namespace kestrel::app
