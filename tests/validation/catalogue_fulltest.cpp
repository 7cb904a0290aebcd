// Every registered candidate, in catalogue order, passes the whole suite. One
// test case per candidate name, so new candidates are covered as they are
// registered and ctest can run the cases side by side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/registration.h"
#include "validation/validation_suite.h"

namespace kestrel {
namespace {

const std::vector<TFunctionEntry>& Catalogue() {
  static const std::vector<TFunctionEntry> catalogue = [] {
    FunctionList.clear();
    RegisterAllCandidates();
    SortFunctionList();
    return FunctionList;
  }();
  return catalogue;
}

std::vector<std::string> CandidateNames() {
  std::vector<std::string> names;
  for (const TFunctionEntry& entry : Catalogue()) names.push_back(entry.Name);
  return names;
}

class CatalogueValidation : public ::testing::TestWithParam<std::string> {};

TEST_P(CatalogueValidation, PassesAllEighteenTests) {
  TrimFunction func = nullptr;
  for (const TFunctionEntry& entry : Catalogue()) {
    if (entry.Name == GetParam()) func = entry.Func;
  }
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

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueValidation, ::testing::ValuesIn(CandidateNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
}  // namespace kestrel
