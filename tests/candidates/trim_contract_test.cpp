// The Trim contract, driven over every registered candidate: results, the
// input left untouched, and whatever the result variable held replaced
// without leaking or disturbing its other holders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "candidates/trim_contract.h"
#include "catalogue/catalogue.h"
#include "support/shipped_catalogue.h"

namespace kestrel {
namespace {

std::string Text(CountedString s) { return std::string(StringChars(s), static_cast<std::size_t>(StringLength(s))); }

class TrimContract : public ::testing::TestWithParam<std::string> {
 protected:
  TrimFunction trim() const { return testing::ShippedCandidate(GetParam()); }
};

std::string Codes(int from, int to) {
  std::string text;
  for (int c = from; c <= to; ++c) text.push_back(static_cast<char>(c));
  return text;
}

struct ResultCase {
  std::string input;
  std::string expected;
  const char* why;
};

TEST_P(TrimContract, ResultsAndInputLeftUntouched) {
  const ResultCase cases[] = {
      {"A", "A", "one significant byte"},
      {" A", "A", "leading blank"},
      {"A ", "A", "trailing blank"},
      {"  A  ", "A", "two blanks each side"},
      {" A B ", "A B", "inner blank stays"},
      {std::string("\0A\0", 3), "A", "zero bytes are blanks"},
      {Codes(0, 32) + "x" + Codes(0, 32), "x", "every control code goes"},
      {Codes(128, 255), Codes(128, 255), "high bytes are significant"},
      {Codes(33, 255), Codes(33, 255), "nothing to trim"},
      {"\x80 \xFF", "\x80 \xFF", "high bytes at both ends stay"},
      {std::string(37, ' '), "", "all blank"},
      {std::string(9, '\t') + "ABCDEFGHIJ" + std::string(11, '\n'), "ABCDEFGHIJ", "longer runs"},
  };
  const TrimFunction trim_fn = trim();
  ASSERT_NE(trim_fn, nullptr);
  for (const ResultCase& c : cases) {
    StringVar input(c.input.data(), static_cast<int32_t>(c.input.size()));
    StringVar result;
    trim_fn(input.get(), result.address());
    EXPECT_EQ(Text(result.get()), c.expected) << c.why;
    if (c.expected.empty()) {
      EXPECT_EQ(result.get(), nullptr) << c.why << ": empty must be null";
    }
    EXPECT_EQ(Text(input.get()), c.input) << c.why << ": input changed";
    const int32_t expected_count = result.get() == input.get() ? 2 : 1;
    EXPECT_EQ(RefCountField(input.get()), expected_count) << c.why;
  }
}

TEST_P(TrimContract, NullInputGivesNull) {
  StringVar result(" earlier ", 9);
  trim()(nullptr, result.address());
  EXPECT_EQ(result.get(), nullptr);
}

// The result variable may hold anything on entry: its old value is released
// (the sanitizer build catches a leak) and other holders keep their view.
TEST_P(TrimContract, ReplacesWhateverTheResultVariableHeld) {
  static constexpr auto kLiteral = MakeLiteral("literal");
  const TrimFunction trim_fn = trim();
  StringVar input("  ABC  ", 7);
  StringVar other_holder("  XYZ ", 6);

  StringVar result;
  StringAssign(result.address(), other_holder.get());  // a share of another string
  trim_fn(input.get(), result.address());
  EXPECT_EQ(Text(result.get()), "ABC");
  EXPECT_EQ(Text(other_holder.get()), "  XYZ ");
  EXPECT_EQ(RefCountField(other_holder.get()), 1);

  trim_fn(other_holder.get(), result.address());  // an earlier result of its own
  EXPECT_EQ(Text(result.get()), "XYZ");

  CountedString literal_held = kLiteral.handle();  // a literal
  trim_fn(input.get(), &literal_held);
  EXPECT_EQ(Text(literal_held), "ABC");
  EXPECT_EQ(Text(kLiteral.handle()), "literal");
  StringClear(&literal_held);

  StringVar share_of_input(input.get());  // a share of the input itself
  trim_fn(input.get(), share_of_input.address());
  EXPECT_EQ(Text(share_of_input.get()), "ABC");
  EXPECT_EQ(Text(input.get()), "  ABC  ");
  EXPECT_EQ(RefCountField(input.get()), 1);
}

// A literal's length field of 0 is the empty string, even over a
// significant byte: a candidate that tests the first byte before the length,
// or copies the literal as untrimmed, hands back "A".
TEST_P(TrimContract, ALiteralOfLengthZeroGivesNullWhateverItsFirstByte) {
  static constexpr LiteralBlock<2> kEmptyOverA{kLiteralCount, 0, {'A'}};
  StringVar result("earlier", 7);
  trim()(kEmptyOverA.handle(), result.address());
  EXPECT_EQ(result.get(), nullptr);
  EXPECT_EQ(RefCountField(kEmptyOverA.handle()), kLiteralCount);
}

// The result variable already holds a share of an input with nothing to
// trim: a sharing candidate releases that share and takes a new one, so the
// count stays 2; a copying one leaves the input with its own reference only.
TEST_P(TrimContract, AShareOfAnUntrimmedInputInTheResultKeepsTheCountRight) {
  StringVar input("ABC", 3);
  StringVar result(input.get());
  ASSERT_EQ(RefCountField(input.get()), 2);
  trim()(input.get(), result.address());
  EXPECT_EQ(Text(result.get()), "ABC");
  if (result.get() == input.get()) {
    EXPECT_EQ(RefCountField(input.get()), 2) << "shared";
  } else {
    EXPECT_EQ(RefCountField(input.get()), 1) << "copied";
    EXPECT_EQ(RefCountField(result.get()), 1) << "copied";
  }
}

// The reference never shares: an input with nothing to trim comes back as a
// fresh string of its own.
TEST(ReferenceCandidates, NeverShareAnInputWithNothingToTrim) {
  for (const char* name :
       {"Trim_RTL_Pas_1_a", "Trim_RTL_Pas_2_a", "Trim_RTL_Pas_2_b", "Trim_RTL_Pas_2_c", "Trim_RTL_Pas_2_d"}) {
    const TrimFunction trim = testing::ShippedCandidate(name);
    ASSERT_NE(trim, nullptr) << name;
    StringVar input("ABC", 3);
    StringVar result;
    trim(input.get(), result.address());
    EXPECT_EQ(Text(result.get()), "ABC") << name;
    EXPECT_NE(result.get(), input.get()) << name;
    EXPECT_EQ(RefCountField(result.get()), 1) << name;
    EXPECT_EQ(RefCountField(input.get()), 1) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, TrimContract, ::testing::ValuesIn(testing::ShippedCandidateNames()),
                         testing::CandidateTestName);

}  // namespace
}  // namespace kestrel
