// The checks as the workbench runs them, each in a candidate's child of the
// fixture program: KESTREL_CHECK=all's suite and contract check in one
// child, and the line a child leaves when the C library ends it. Not under
// the sanitizers: their runtime reports a bad free its own way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "shell/candidate_child.h"
#include "shell/candidate_program.h"
#include "shell/candidate_work.h"
#include "support/candidate_programs.h"

namespace kestrel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

CandidateReport RunInFixtureProgram(const WorkRequest& request) {
  CandidateRunner runner;
  runner.options = ProgramChildOptions(testing::FixtureProgram());
  return RunCandidate(runner, request);
}

TEST(CheckAll, NamesTheFailureOfEachCheck) {
  const CandidateReport report = RunInFixtureProgram(CheckAllRequest("ContractClobbersR12", false, 0));
  EXPECT_EQ(report.verdict, kVerdictFailed);
  EXPECT_THAT(report.failure_text,
              StartsWith("Failed contract check, registers or floating-point state not kept: input null (result "
                         "variable null), expected null, actual null, not kept: r12; Failed test 12 ("));
}

// The write past the result goes unseen at most lengths of the suite's test 4
// and ends the child in the C library at one; the contract check has named
// it before that.
TEST(CheckAll, TheContractCheckNamesWhatTheSuiteCannot) {
  const CandidateReport report = RunInFixtureProgram(CheckAllRequest("ContractWritesPastResult", false, 0));
  EXPECT_EQ(report.verdict, kVerdictFailed);
  EXPECT_THAT(report.failure_text,
              StartsWith("Failed contract check, wrote past the end of the result's storage, length 3, at byte 4: "
                         "input "))
      << report.failure_text;
  EXPECT_THAT(report.failure_text, ::testing::ContainsRegex("; Failed test 4 \\(random bytes appended one at a time, "
                                                            "up to 1000\\): input \".*\" \\([0-9]+ bytes, heap "
                                                            "string, count 1\\), Aborted \\(SIGABRT\\)"));
  const CandidateReport clean = RunInFixtureProgram(CheckAllRequest("StandInTrimAt0", false, 0));
  EXPECT_EQ(clean.verdict, kVerdictPassed) << clean.failure_text;
}

// The C library aborts on the candidate's bad free: the line names the case
// in progress, not only the library's own words.
TEST(CheckAll, AnAbortInTheCLibraryNamesTheCase) {
  EXPECT_EQ(RunInFixtureProgram(ContractRequest("BrokenFreesMidBlock", false, 0)).failure_text,
            "Failed contract check, fault inside the C library during the candidate's call: input null (result "
            "variable null), Aborted (SIGABRT)");
}

}  // namespace
}  // namespace kestrel
