// The suite itself: the data set, a whole passing run and its draws from the
// generator, the failure report's text, and what a failure leaves behind.
#include "validation/validation_suite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "benchmark/random.h"
#include "catalogue/catalogue.h"
#include "support/broken_candidates.h"

namespace kestrel {
namespace {

std::string Text(CountedString s) { return std::string(StringChars(s), static_cast<std::size_t>(StringLength(s))); }

// Steps the generator's recurrence without touching RandomSeed, wrapping modulo 2^32. From seed 0,
// one draw gives 1 and two give 134775814. Comparing the result with RandomSeed after a run tells
// whether the run made exactly that many draws.
uint32_t SeedAfter(uint32_t seed, int draws) {
  for (int i = 0; i < draws; ++i) seed = seed * 134775813u + 1u;
  return seed;
}

// Collects what a host would show. The callbacks capture this object's address, so it must stay in
// place while a host made from it is in use; dialog is read at each call, so a later change also
// affects hosts already made.
struct RecordingHost {
  bool dialog = true;
  std::vector<std::string> texts;
  std::vector<std::string> captions;
  ValidationHost host() {
    return ValidationHost{[this] { return dialog; },
                          [this](const std::string& text, const std::string& caption) {
                            texts.push_back(text);
                            captions.push_back(caption);
                          }};
  }
};

class ValidationSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildValidationDataSet(data_set_);
    // Saved because the candidate pointer is global and the tests below replace it; TearDown puts
    // it back.
    saved_function_ = CurrentFunction;
  }
  void TearDown() override {
    CurrentFunction = saved_function_;
    ReleaseValidationStrings();
  }
  std::vector<TTestSet> data_set_;
  RecordingHost recorder_;
  TrimFunction saved_function_ = nullptr;
};

TEST_F(ValidationSuite, DataSetHoldsSevenRunTimeCopies) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"", ""}, {" ", ""}, {"A", "A"}, {"AB", "AB"}, {"ABC", "ABC"}, {"!!!", "!!!"}, {"   !!!!   ", "!!!!"}};
  ASSERT_EQ(data_set_.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Text(data_set_[i].Input.get()), expected[i].first) << i;
    EXPECT_EQ(Text(data_set_[i].Expected.get()), expected[i].second) << i;
    for (CountedString s : {data_set_[i].Input.get(), data_set_[i].Expected.get()}) {
      if (s != nullptr) {
        EXPECT_EQ(RefCount(s), 1) << i;  // not a literal, not shared
      }
    }
  }
  // The empty string is represented by null, not by a block of length zero; Text alone would not
  // tell the two apart.
  EXPECT_EQ(data_set_[0].Input.get(), nullptr);
}

TEST_F(ValidationSuite, ReferencePassesAllEighteenAndDraws6000) {
  // The whole run, test 9 included; the sanitizer build checks it for leaks.
  CurrentFunction = ReferenceTrim;
  // Must be read before the run, because the expected final seed is computed from it.
  const uint32_t seed = RandomSeed;
  ValidationHost host = recorder_.host();
  EXPECT_EQ(FirstFailingValidationTest(data_set_, host), 0);
  EXPECT_EQ(RandomSeed, SeedAfter(seed, 6000));
  EXPECT_TRUE(recorder_.texts.empty());
  EXPECT_EQ(Text(data_set_[6].Input.get()), "   !!!!   ");
  EXPECT_EQ(RefCount(data_set_[6].Input.get()), 1);
}

// Keeps the longest input it was given: the last string test 4 builds.
CountedString longest_seen = nullptr;
void RecordLongest(CountedString s, CountedString* result) {
  // Strictly longer, so of several strings with equal length the first is kept. The initial null
  // counts as length 0.
  if (StringLength(s) > StringLength(longest_seen)) StringFromChars(&longest_seen, s, StringLength(s));
  ReferenceTrim(s, result);
}

TEST_F(ValidationSuite, RunningTwiceDrawsDifferentStrings) {
  CurrentFunction = RecordLongest;
  const ValidationHost host = recorder_.host();
  const ValidationRun run{data_set_, host};
  std::string first;
  std::string second;
  ASSERT_TRUE(ValidationTest4(run));
  first = Text(longest_seen);
  // Without this, the second run's 1000-byte string would not be longer than the stored one, the
  // first would stay, and the two would compare equal.
  StringClear(&longest_seen);
  ASSERT_TRUE(ValidationTest4(run));
  second = Text(longest_seen);
  StringClear(&longest_seen);
  EXPECT_EQ(first.size(), 1000u);
  EXPECT_EQ(second.size(), 1000u);
  EXPECT_NE(first, second);
}

// Fails on the fifth call it gets.
int calls_until_wrong = 0;
void WrongOnFifthCall(CountedString s, CountedString* result) {
  ReferenceTrim(s, result);
  // Equality rather than "at least" makes one call wrong and leaves later ones right. The right
  // result is already in place and is replaced by "?".
  if (++calls_until_wrong == 5) StringFromChars(result, "?", 1);
}

TEST_F(ValidationSuite, AFailureStopsDrawingAndLeavesTheDataSetAlone) {
  const ValidationHost host = recorder_.host();

  // Tests 1 to 3 make 12 calls; the fifth call of test 4 comes after its
  // fifth draw.
  calls_until_wrong = -12;
  CurrentFunction = WrongOnFifthCall;
  uint32_t seed = RandomSeed;
  EXPECT_EQ(FirstFailingValidationTest(data_set_, host), 4);
  EXPECT_EQ(RandomSeed, SeedAfter(seed, 5));
  ASSERT_EQ(recorder_.texts.size(), 1u);
  // Searching backward from position 0 can match only at the start, so this is a prefix test; the
  // rest of the text depends on the random string.
  EXPECT_EQ(recorder_.texts[0].rfind("Function failed in Validate4 String: ", 0), 0u);

  // Failing test 1 makes no draws at all.
  seed = RandomSeed;
  // Test 1 passes the null input and expects null, so a constant "x" fails at once.
  CurrentFunction = [](CountedString, CountedString* result) { StringFromChars(result, "x", 1); };
  EXPECT_FALSE(RunValidationSuite(data_set_, host));
  EXPECT_EQ(RandomSeed, seed);

  for (std::size_t i = 0; i < data_set_.size(); ++i) {
    EXPECT_TRUE(data_set_[i].Input.get() == nullptr || RefCount(data_set_[i].Input.get()) == 1) << i;
  }
  EXPECT_EQ(Text(data_set_[6].Input.get()), "   !!!!   ");
}

// Gives back a preset result whatever the input.
std::string canned_result;
void ReturnsCanned(CountedString, CountedString* result) {
  // Passes the size explicitly so that a zero inside the preset result is kept and the cut is left
  // to the report.
  StringFromChars(result, canned_result.data(), static_cast<int32_t>(canned_result.size()));
}

// The report gets its result text by calling CurrentFunction on the input, so the canned candidate
// controls it. The s suffix keeps embedded zeros: "A\0B"s has three characters, and its report
// stops after A, which drops the "Result: " part too.
TEST_F(ValidationSuite, FailureReportTextIsComposedExactlyAndCutAtTheFirstZero) {
  using namespace std::string_literals;
  struct Case {
    const char* why;
    int32_t number;
    std::string input;
    std::string result;
    bool dialog;
    std::vector<std::string> shown;
  } cases[] = {
      {"number right after Validate, Result: right after the input", 7, "AB", "B", true,
       {"Function failed in Validate7 String: ABResult: B"}},
      {"empty input and result", 18, "", "", true, {"Function failed in Validate18 String: Result: "}},
      {"a zero in the input ends the text there", 9, "A\0B"s, "AB", true, {"Function failed in Validate9 String: A"}},
      {"a zero in the result ends the text there", 4, " Q ", "Q\0Z"s, true,
       {"Function failed in Validate4 String:  Q Result: Q"}},
      {"no dialog unless asked for", 2, " ", "", false, {}},
  };
  CurrentFunction = ReturnsCanned;
  for (const Case& c : cases) {
    // The recorder is shared by all cases, so texts left from one would be counted in the next.
    recorder_.texts.clear();
    recorder_.captions.clear();
    recorder_.dialog = c.dialog;
    canned_result = c.result;
    StringVar input(c.input.data(), static_cast<int32_t>(c.input.size()));
    ReportValidationFailure(recorder_.host(), c.number, input.get());
    EXPECT_EQ(recorder_.texts, c.shown) << c.why;
    // Runs zero times when no dialog was asked for, so the caption is checked only where a report
    // was shown.
    for (const std::string& caption : recorder_.captions) EXPECT_EQ(caption, "Error") << c.why;
  }
}

// The candidate has to fail, since only then is there something to show; the run must still return
// false without calling a callback that was never set.
TEST_F(ValidationSuite, UnsetHostShowsNothing) {
  CurrentFunction = BrokenBlankBlock;
  const ValidationHost empty_host;
  EXPECT_FALSE(RunValidationSuite(data_set_, empty_host));
}

}  // namespace
}  // namespace kestrel
