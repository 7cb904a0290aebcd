// The contract check against candidates that each commit one fault the
// eighteen tests pass, and the line it writes for a failure.
#include "validation/contract_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "catalogue/catalogue.h"
#include "support/broken_candidates.h"
#include "validation/validation_suite.h"

namespace kestrel {
namespace {

// While it lives, LeakSanitizer does not report what is allocated.
class LeaksAllowed {
 public:
  // LeakSanitizer counts these calls per thread and lets them nest, so each disable needs one
  // matching enable. Tying the pair to an object's lifetime gives that even when an exception
  // leaves the scope.
  LeaksAllowed() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
  }
  ~LeaksAllowed() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
  // A copy would run the destructor's enable a second time without a disable of its own.
  LeaksAllowed(const LeaksAllowed&) = delete;
  LeaksAllowed& operator=(const LeaksAllowed&) = delete;
};

using testing::ContractBreaker;
using testing::ContractBreakers;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;

TEST(ContractCheck, ReferencePassesEveryCase) {
  EXPECT_EQ(RunContractCheck(ReferenceTrim), std::nullopt);
  // The exact count pins the size of the case set: adding or dropping a case changes it, and this
  // number has to follow.
  EXPECT_EQ(ContractCaseCount(), 2998324);
}

class ContractBreakerTest : public ::testing::TestWithParam<ContractBreaker> {};

TEST_P(ContractBreakerTest, CaughtByItsCase) {
  const ContractBreaker& fixture = GetParam();
  const std::optional<ContractFailure> failure = RunContractCheck(fixture.func);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->check, fixture.caught_by) << FailureText(failure->line);
  EXPECT_EQ(failure->length, fixture.length) << FailureText(failure->line);
  if (fixture.check_text != nullptr) {
    EXPECT_THAT(FailureText(failure->line), ::testing::StartsWith(std::string("Failed ") + fixture.check_text));
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ContractBreakerTest, ::testing::ValuesIn(ContractBreakers()),
                         [](const auto& fixture) { return std::string(fixture.param.name); });

// The fixtures whose fault the eighteen tests miss (an illegal instruction
// faults in every test).
std::vector<ContractBreaker> SuiteMissers() {
  std::vector<ContractBreaker> missers;
  for (const ContractBreaker& fixture : ContractBreakers()) {
    if (fixture.passes_suite && fixture.caught_by != std::string(kContractIllegalInstruction)) {
      missers.push_back(fixture);
    }
  }
  return missers;
}

class SuiteMisserTest : public ::testing::TestWithParam<ContractBreaker> {};

// The point of the check: none of these faults fails the eighteen tests.
// The leaks are real: a leak checker is told to let them be.
TEST_P(SuiteMisserTest, PassesTheSuite) {
  const ContractBreaker& fixture = GetParam();
  std::vector<TTestSet> data_set;
  BuildValidationDataSet(data_set);
  CurrentFunction = fixture.func;
  {
    const LeaksAllowed allowed;
    EXPECT_EQ(FirstFailingValidationTest(data_set, ValidationHost{}), 0);
  }
  ReleaseValidationStrings();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SuiteMisserTest, ::testing::ValuesIn(SuiteMissers()),
                         [](const auto& fixture) { return std::string(fixture.param.name); });

// Golden lines: what an author reads on standard error.
TEST(ContractCheck, FailureLines) {
  // Dereferences the optional without a test, so it may only be given candidates that the check
  // rejects.
  const auto text = [](TrimFunction func) { return FailureText(RunContractCheck(func)->line); };
  // The excess is one block in this line and the next: 2 counted against 1 expected for a one-byte
  // result, then 1 against 0 for a null result.
  EXPECT_EQ(text(BrokenLeaksOnCopy),
            "Failed contract check, leak: input \"\\x22\" (1 byte: 0 blank, 1 body, 0 blank, header right after an "
            "inaccessible page, count 1; result variable holding its own earlier result, count 1), expected "
            "\"\\x22\" (1 byte), actual \"\\x22\" (1 byte), 2 string blocks more alive after the call than before, "
            "1 expected");
  EXPECT_EQ(text(BrokenLeaksOnEmpty),
            "Failed contract check, leak: input null (result variable holding its own earlier result, count 1), "
            "expected null, actual null, 1 string blocks more alive after the call than before, 0 expected");
  // Addresses differ between runs, so this line is matched by pattern. The four backslashes reach
  // the regular expression as two, which match the one backslash of the printed \x08.
  EXPECT_THAT(text(BrokenLoadsBackward),
              ContainsRegex("^Failed contract check, read before the header: input \"\\\\x08\" \\(1 byte: 1 blank, "
                            "0 body, 0 blank, header right after an inaccessible page, count 1; result variable "
                            "null\\), expected null, Access violation at address 0x[0-9A-F]+ reading address "
                            "0x[0-9A-F]+$"));
  // Needs a processor without XOP. What the processor does have varies by machine, hence the open
  // .+ before the fixed ending.
  EXPECT_THAT(text(BrokenUsesXop),
              ContainsRegex("^Failed contract check, illegal instruction: input null \\(result variable null\\), "
                            "expected null, Illegal instruction at address 0x[0-9A-F]+: an instruction of XOP, "
                            "which this processor lacks; this processor has .+ beyond SSE3$"));
}

}  // namespace
}  // namespace kestrel
