// Every broken candidate is caught by the test meant for its fault, with the
// right report (or none, or the exception that leaves the suite), and leaves
// the data set and the harness's floating-point controls as they were.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include <cstdint>
#include <map>
#include <regex>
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

// The length is passed explicitly, so a zero byte inside the string is copied rather than ending
// it.
std::string Text(CountedString s) { return std::string(StringChars(s), static_cast<std::size_t>(StringLength(s))); }

uint16_t X87Control() {
  // FNSTCW only stores the control word, without first raising a pending x87 exception, so reading
  // it cannot trip over what a candidate left behind.
  uint16_t control;
  asm volatile("fnstcw %0" : "=m"(control));
  return control;
}
// The x87 tag word: 0xFFFF when the register stack is empty.
uint16_t X87Tags() {
  // The 28-byte protected-mode layout that FNSTENV writes: each 16-bit word is followed by two
  // bytes of padding, which puts the tag word at byte 8. The last 16 bytes are the instruction and
  // operand pointers. A shorter struct would let the store overrun the stack.
  struct {
    uint16_t control, pad0, status, pad1, tags, pad2;
    uint32_t rest[4];
  } environment;
  // FNSTENV masks all x87 exceptions after storing, so the same image is loaded straight back;
  // otherwise the measurement itself would change the control word.
  asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(environment));
  return environment.tags;
}
uint32_t Mxcsr() {
  uint32_t value;
  asm volatile("stmxcsr %0" : "=m"(value));
  return value;
}

class BrokenCandidateTest : public ::testing::TestWithParam<BrokenCandidate> {
 protected:
  void SetUp() override { BuildValidationDataSet(data_set_); }
  void TearDown() override {
    // CurrentFunction is a global that outlives the test, so it is cleared to keep a broken
    // candidate from being called by whatever runs next.
    CurrentFunction = nullptr;
    ReleaseValidationStrings();
  }
  std::vector<TTestSet> data_set_;
};

TEST_P(BrokenCandidateTest, IsCaughtByItsTest) {
  const BrokenCandidate& fixture = GetParam();
  std::vector<std::string> shown;
  const ValidationHost host{[] { return true; },
                            [&](const std::string& text, const std::string&) { shown.push_back(text); }};
  const ValidationRun run{data_set_, host};
  const uint16_t control = X87Control();
  // The low six bits of MXCSR are sticky exception flags that ordinary arithmetic may set, so they
  // are left out of the comparison: 0x1FA0 (inexact raised) and 0x1F80 both give 0x1F80. Rounding,
  // exception masks and the denormal modes remain.
  const uint32_t mxcsr = Mxcsr() & 0xFFC0u;
  CurrentFunction = fixture.func;

  // Zero means the fixture names no test it must pass. This run comes before the failing one,
  // while shown is still empty, so the checks below see only the messages of the failing test.
  if (fixture.passes != 0) {
    EXPECT_TRUE(RunValidationTest(fixture.passes, run)) << "test " << fixture.passes;
    EXPECT_TRUE(shown.empty());
    // What the candidate left in the x87 unit does not outlast the test.
    EXPECT_EQ(X87Tags(), 0xFFFF);
  }
  switch (fixture.how) {
    case Caught::kReport:
      EXPECT_FALSE(RunValidationTest(fixture.caught_by, run));
      // Comparing whole vectors demands exactly one message with exactly this text; a second
      // report would fail too.
      EXPECT_EQ(shown, std::vector<std::string>{fixture.message});
      break;
    case Caught::kSilently:
      EXPECT_FALSE(RunValidationTest(fixture.caught_by, run));
      EXPECT_TRUE(shown.empty());
      break;
    case Caught::kLeavesSuite:
      try {
        RunValidationTest(fixture.caught_by, run);
        ADD_FAILURE() << "no exception left test " << fixture.caught_by;
      } catch (const std::exception& e) {
        // Here the fixture's message need only occur somewhere in the exception text, unlike the
        // exact match for a report.
        EXPECT_NE(std::string(e.what()).find(fixture.message), std::string::npos) << e.what();
      }
      EXPECT_TRUE(shown.empty());
      break;
  }

  const char* const inputs[] = {"", " ", "A", "AB", "ABC", "!!!", "   !!!!   "};
  for (std::size_t i = 0; i < data_set_.size(); ++i) {
    EXPECT_EQ(Text(data_set_[i].Input.get()), inputs[i]) << i;
    if (data_set_[i].Input.get() != nullptr) {
      // A count of 1 means the data set is the sole holder again. A reference kept by the
      // candidate would leave 2, as while a test shares the string. The null input has no count to
      // read.
      EXPECT_EQ(RefCount(data_set_[i].Input.get()), 1) << i;
    }
  }
  // Candidates that changed them inside test 12 do not change them for the
  // rest of the program.
  if (fixture.caught_by == 12) {
    EXPECT_EQ(X87Control(), control);
    EXPECT_EQ(Mxcsr() & 0xFFC0u, mxcsr);
  }
}

// The fixture name becomes part of the test name, so it must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, BrokenCandidateTest, ::testing::ValuesIn(BrokenCandidates()),
                         [](const ::testing::TestParamInfo<BrokenCandidate>& param) { return param.param.name; });

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

// Golden failure lines, the line a fixture's failure gives whatever the
// dialog setting (none is asked for here); addresses read 0x@.
TEST(FailureLines, SayWhy) {
  // Keyed by fixture name; fixtures without an entry are skipped in the loop below.
  const std::map<std::string, std::string> expected = {
      {"BlankBlock",
       R"(Failed test 2 (literals " ", "A", " A" and "A "): input " " (1 byte, literal in read-only memory, count -1), )"
       R"(expected null, actual "" (0 bytes))"},
      {"WritesInput",
       R"(Failed test 2 (literals " ", "A", " A" and "A "): input " " (1 byte, literal in read-only memory, count -1), )"
       R"(expected null, Access violation at address 0x@ writing address 0x@)"},
      {"TerminatesInPlace",
       R"(Failed test 3 (the data set, shared): input "   !!!!   " (10 bytes, heap string shared with the data set, )"
       R"(count 2), expected "!!!!" (4 bytes), actual "!!!!" (4 bytes), the data set's own string was written )"
       R"(into (its characters or its zero byte changed))"},
      {"ClobbersRbx",
       "Failed test 12 (registers and floating-point state the calling convention protects): input null, "
       "expected null, actual null, not kept: rbx"},
      {"PeeksPastEnd",
       R"(Failed test 13 (10 bytes ending at an inaccessible page): input "123456789\x00" (10 bytes, first )"
       R"(character at 6 modulo 16, last character right before an inaccessible page), Access violation at )"
       R"(address 0x@ reading address 0x@)"},
      {"Faults",
       "Failed test 1 (the null input): input null, expected null, Access violation at address 0x@ reading "
       "address 0x@"},
      {"Raises", "Failed test 1 (the null input): input null, expected null, raised: Broken candidate raised"},
      {"FaultsEveryOtherCall",
       "Failed test 1 (the null input): input null, expected null, Access violation at address 0x@ reading "
       "address 0x@"},
  };
  std::vector<TTestSet> data_set;
  BuildValidationDataSet(data_set);
  for (const testing::BrokenCandidate& fixture : testing::BrokenCandidates()) {
    const auto golden = expected.find(fixture.name);
    if (golden == expected.end()) continue;
    std::vector<std::string> lines;
    ValidationHost host;
    host.failure_line = [&](const std::string& line) {
      // Addresses differ from run to run, so each one of exactly 16 uppercase hex digits is
      // replaced: 0x00007FFFF7FF8000 becomes 0x@. Shorter or lowercase numbers stay and would show
      // up as a mismatch.
      lines.push_back(std::regex_replace(line, std::regex("0x[0-9A-F]{16}"), "0x@"));
    };
    CurrentFunction = fixture.func;
    // Some fixtures let their exception leave the suite. It is swallowed because the line has to
    // be collected by then, and the comparison and release below must still run.
    try {
      FirstFailingValidationTest(data_set, host);
    } catch (...) {
    }
    EXPECT_EQ(lines, std::vector<std::string>{golden->second}) << fixture.name;
    ReleaseValidationStrings();
  }
  // This test has no TearDown to clear the global, so it does so itself after the last fixture.
  CurrentFunction = nullptr;
}

}  // namespace
}  // namespace kestrel
