// Whole suite runs of the broken candidates: each runs through every test
// before the one meant for its fault and stops there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "support/broken_candidates.h"
#include "validation/validation_suite.h"

namespace kestrel {
namespace {

using testing::BrokenCandidate;
using testing::BrokenCandidates;
using testing::Caught;

// Runs when the test parameters are generated, before any test body, and passes on only the
// fixtures marked as stopping the whole suite at their own test.
std::vector<BrokenCandidate> StoppingThere() {
  std::vector<BrokenCandidate> fixtures;
  for (const BrokenCandidate& fixture : BrokenCandidates()) {
    if (fixture.suite_stops_there) fixtures.push_back(fixture);
  }
  return fixtures;
}

class BrokenCandidateSuite : public ::testing::TestWithParam<BrokenCandidate> {};

TEST_P(BrokenCandidateSuite, StopsAtItsTest) {
  const BrokenCandidate& fixture = GetParam();
  std::vector<TTestSet> data_set;
  BuildValidationDataSet(data_set);
  std::vector<std::string> shown;
  // Answering true asks for the dialog, so that a failure report reaches shown.
  const ValidationHost host{[] { return true; },
                            [&](const std::string& text, const std::string&) { shown.push_back(text); }};
  CurrentFunction = fixture.func;
  if (fixture.how == Caught::kLeavesSuite) {
    // The exception itself is the outcome here: no test number comes back, and no report may have
    // been shown on the way out.
    EXPECT_ANY_THROW(FirstFailingValidationTest(data_set, host));
    EXPECT_TRUE(shown.empty());
  } else {
    // The returned number is that of the first failing test, so equality also proves that the
    // tests before it passed.
    EXPECT_EQ(FirstFailingValidationTest(data_set, host), fixture.caught_by);
    if (fixture.how == Caught::kReport) {
      EXPECT_EQ(shown, std::vector<std::string>{fixture.message});
    } else {
      EXPECT_TRUE(shown.empty());
    }
  }
  ReleaseValidationStrings();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BrokenCandidateSuite, ::testing::ValuesIn(StoppingThere()),
                         [](const ::testing::TestParamInfo<BrokenCandidate>& param) { return param.param.name; });

}  // namespace
}  // namespace kestrel
