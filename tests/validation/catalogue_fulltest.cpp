// Every registered candidate, in catalogue order, passes the whole suite and
// the contract check. One
// test case per candidate name, so new candidates are covered as they are
// registered and ctest can run the cases side by side.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "support/shipped_catalogue.h"
#include "validation/contract_check.h"
#include "validation/validation_suite.h"

namespace kestrel {
namespace {

class CatalogueValidation : public ::testing::TestWithParam<std::string> {};

TEST_P(CatalogueValidation, PassesAllEighteenTests) {
  const TrimFunction func = testing::ShippedCandidate(GetParam());
  ASSERT_NE(func, nullptr);
  std::vector<TTestSet> data_set;
  BuildValidationDataSet(data_set);
  std::vector<std::string> shown;
  const ValidationHost host{[] { return true; },
                            [&](const std::string& text, const std::string&) { shown.push_back(text); }};
  CurrentFunction = func;
  EXPECT_EQ(FirstFailingValidationTest(data_set, host), 0);
  EXPECT_TRUE(shown.empty()) << shown.front();
  ReleaseValidationStrings();
}

TEST_P(CatalogueValidation, PassesTheContractCheck) {
  const TrimFunction func = testing::ShippedCandidate(GetParam());
  ASSERT_NE(func, nullptr);
  const std::optional<ContractFailure> failure = RunContractCheck(func);
  EXPECT_FALSE(failure.has_value()) << FailureText(failure->line);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueValidation, ::testing::ValuesIn(testing::ShippedCandidateNames()),
                         testing::CandidateTestName);

}  // namespace
}  // namespace kestrel
