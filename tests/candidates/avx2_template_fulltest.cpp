// The AVX2 template of examples/candidates/avx2: it builds, registers its
// four copies exactly where the processor offers AVX2, and each copy passes
// the eighteen tests and the contract check.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "support/stand_in_catalogue.h"
#include "sysinfo/cpu_features.h"
#include "validation/contract_check.h"
#include "validation/validation_suite.h"

namespace kestrel {

void RegisterTrimTAVUnit();

namespace {

TEST(Avx2Template, RegistersWhereTheProcessorOffersAvx2AndPassesBothChecks) {
  const testing::ScopedCatalogue empty({});
  RegisterTrimTAVUnit();
  const std::vector<std::string> has = ExtendedCpuFeatures();
  const bool avx2 = std::find(has.begin(), has.end(), "AVX2") != has.end();
  ASSERT_EQ(FunctionList.size(), avx2 ? 4u : 0u);
  std::vector<TTestSet> data_set;
  BuildValidationDataSet(data_set);
  for (const TFunctionEntry& entry : FunctionList) {
    EXPECT_EQ(entry.Name.rfind("Trim_TAV_AVX2_1_", 0), 0u) << entry.Name;
    CurrentFunction = entry.Func;
    std::string line;
    ValidationHost host;
    host.failure_line = [&line](const std::string& text) { line = text; };
    EXPECT_EQ(FirstFailingValidationTest(data_set, host), 0) << entry.Name << ": " << line;
    const std::optional<ContractFailure> failure = RunContractCheck(entry.Func);
    EXPECT_FALSE(failure.has_value()) << entry.Name << ": " << FailureText(failure->line);
  }
  CurrentFunction = nullptr;
  ReleaseValidationStrings();
}

}  // namespace
}  // namespace kestrel
