// Spread analyses, duplicate removal and the shared-alignment search, on
// report lines given as fields.
#include <gtest/gtest.h>

#include "benchmark/spread.h"

namespace kestrel {
namespace {

// Lines go in one by one in the order given, and the order matters to the tests below: it decides
// which figure comes first, which of two tied pairs wins and which duplicate stays.
ReportPane PaneOf(const std::vector<std::string>& lines) {
  ReportPane pane;
  for (const std::string& line : lines) pane.Add(line);
  return pane;
}

// The texts expected for one pair. A single name is enough, because both lines of the pair must
// carry the same one; when no pair is found all four texts are empty and the colour is None.
struct Shown {
  std::string bench1, bench2, name, spread;
  SpreadColour colour;
};

// The figure is the last field of a line, and the spread is the difference of two figures in
// percent of their mean: 200 and 210 differ by 10, the mean is 205, so 4.878 shows as 4.9. The
// figure is cut to five characters before the sum is done, which is why 123456 against 12345 gives
// 0.0.
TEST(LargestSpreadOfOneName, FindsTheLargestSpreadOfOneNameInItsColour) {
  struct Case {
    const char* why;
    std::vector<std::string> lines;
    Shown shown;
  } cases[] = {
      {"4.9 is above 3.0: red",
       {"X_a\t0\t100\t100\t200", "X_a\t0\t110\t100\t210"},
       {"200", "210", "X_a", "4.9", SpreadColour::Red}},
      {"0.995 shows as 1.0 and is not above 1.0: green",
       {"X_a\t0\t100", "X_a\t0\t101"},
       {"100", "101", "X_a", "1.0", SpreadColour::Green}},
      {"1.98 shows as 2.0: yellow", {"X_a\t0\t100", "X_a\t0\t102"}, {"100", "102", "X_a", "2.0", SpreadColour::Yellow}},
      // On the bands themselves: only a spread above a band takes its colour.
      {"exactly 1.0 is not above 1.0: green",
       {"X_a\t0\t199", "X_a\t0\t201"},
       {"199", "201", "X_a", "1.0", SpreadColour::Green}},
      {"exactly 3.0 is not above 3.0: yellow",
       {"X_a\t0\t197", "X_a\t0\t203"},
       {"197", "203", "X_a", "3.0", SpreadColour::Yellow}},
      {"equal figures: 0.0 in green", {"X_a\t0\t150", "X_a\t4\t150"}, {"150", "150", "X_a", "0.0", SpreadColour::Green}},
      {"two zero figures agree: 0.0, no division by zero",
       {"X_a\t0\t0\t0\t0", "X_a\t0\t0\t0\t0"},
       {"0", "0", "X_a", "0.0", SpreadColour::Green}},
      {"the figure text is the first five characters",
       {"X_a\t0\t123456", "X_a\t0\t12345"},
       {"12345", "12345", "X_a", "0.0", SpreadColour::Green}},
      {"a text that is no number counts as 0", {"X_a\tC", "X_a\t0\t100"}, {"C", "100", "X_a", "200.0", SpreadColour::Red}},
      {"names differ: all four empty", {"X_a\t0\t100", "X_b\t0\t300"}, {"", "", "", "", SpreadColour::None}},
      {"of equal spreads the last pair stays",
       {"A\t0\t100", "A\t0\t100", "B\t0\t7", "B\t0\t7"},
       {"7", "7", "B", "0.0", SpreadColour::Green}},
  };
  for (const Case& c : cases) {
    const std::optional<LargestSpread> largest = LargestSpreadOfOneName(PaneOf(c.lines), '.');
    // Two lines without a common name still give a result, one with empty texts. The assertion
    // ends the test before an empty optional could be dereferenced below.
    ASSERT_TRUE(largest.has_value()) << c.why;
    // Figures are compared as text and in line order, not by size, so a field such as "C" comes
    // back unchanged although it counts as 0.
    EXPECT_EQ(largest->figure1, c.shown.bench1) << c.why;
    EXPECT_EQ(largest->figure2, c.shown.bench2) << c.why;
    EXPECT_EQ(largest->name1, c.shown.name) << c.why;
    EXPECT_EQ(largest->name2, c.shown.name) << c.why;
    EXPECT_EQ(largest->spread, c.shown.spread) << c.why;
    EXPECT_EQ(largest->colour, c.shown.colour) << c.why;
  }
}

// With ',' as separator 10,5 is read as ten and a half: 0.5 of the mean 10.75 is 4.65 %, shown as
// 4,7. Stopping at the comma would give 10 against 11, or 9,5.
TEST(LargestSpreadOfOneName, UsesTheDecimalSeparatorAndNeedsTwoLines) {
  const std::optional<LargestSpread> largest = LargestSpreadOfOneName(PaneOf({"X_a\t0\t10,5", "X_a\t0\t11"}), ',');
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(largest->figure1, "10,5");
  EXPECT_EQ(largest->spread, "4,7");

  // No value at all is distinct from the result with empty texts that two unrelated lines give.
  EXPECT_FALSE(LargestSpreadOfOneName(PaneOf({"X_a\t0\t100"}), '.').has_value())
      << "a single line gives nothing to show";
  EXPECT_FALSE(LargestSpreadOfCopies(PaneOf({"X_a\t0\t100"}), '.').has_value())
      << "a single line gives nothing to show";
}

// Unlike LargestSpreadOfOneName, a tie goes to the first pair here and a spread of 0 counts as no
// pair. Names pair up when they match up to the final letter and that letter is a to d.
TEST(LargestSpreadOfCopies, PairsCopiesAToDOfOneBaseName) {
  struct Case {
    const char* why;
    std::vector<std::string> lines;
    // Two names are needed because the pair may be two different copies, such as X_a and X_c.
    std::string name1, name2, spread;
  } cases[] = {
      {"one copy measured twice", {"X_a\t0\t100\t100\t200", "X_a\t0\t110\t100\t210"}, "X_a", "X_a", "4.9"},
      {"two copies", {"X_a\t0\t100", "X_c\t8\t104"}, "X_a", "X_c", "3.9"},
      {"e is no copy letter", {"X_a\t0\t100", "X_e\t0\t150"}, "", "", ""},
      {"different base names", {"X_a\t0\t100", "Y_b\t0\t150"}, "", "", ""},
      {"a spread of 0 is never shown", {"X_a\t0\t100", "X_b\t4\t100"}, "", "", ""},
      {"of equal spreads the first pair stays",
       {"X_a\t0\t100", "X_b\t4\t102", "Y_a\t0\t100", "Y_b\t0\t102"}, "X_a", "X_b", "2.0"},
  };
  for (const Case& c : cases) {
    const std::optional<LargestSpread> largest = LargestSpreadOfCopies(PaneOf(c.lines), '.');
    ASSERT_TRUE(largest.has_value()) << c.why;
    EXPECT_EQ(largest->name1, c.name1) << c.why;
    EXPECT_EQ(largest->name2, c.name2) << c.why;
    EXPECT_EQ(largest->spread, c.spread) << c.why;
    // The colour stays None even for a pair that was found, such as the 4.9 that
    // LargestSpreadOfOneName shows in red.
    EXPECT_EQ(largest->colour, SpreadColour::None) << "no colour: " << c.why;
  }
}

// Only the name decides, and duplicates need not be adjacent: the second B goes although A and C
// lines stand between. Later figures of a name are lost, and the remaining lines keep their order.
TEST(RemoveDuplicateLines, KeepsTheFirstLineOfEachName) {
  ReportPane pane = PaneOf({"A\t1", "B\t2", "A\t3", "A\t4", "C\t5", "B\t6"});
  RemoveDuplicateLines(pane);
  EXPECT_EQ(pane.Lines(), (std::vector<std::string>{"A\t1", "B\t2", "C\t5"}));
}

// The key is the name without its last _ part, and the digit is the second field. Copies b and c
// of T_X_1 both at 4 therefore report "T_X_1", while AB and AC at 4 do not clash. Dropping
// duplicate lines beforehand would change a result: the failed line of T_X_1_a would stay and its
// later digit 4 would go.
TEST(FindSharedAlignment, FlagsTwoCopiesOfOneKeyWithTheSameDigit) {
  struct Case {
    const char* why;
    std::vector<std::string> lines;
    // The first key found to clash, or nullopt when no two different copies of a key share a
    // digit.
    std::optional<std::string> key;
  } cases[] = {
      {"four copies at four alignments", {"T_X_1_a\t0", "T_X_1_b\t4", "T_X_1_c\t8", "T_X_1_d\tC"}, std::nullopt},
      {"two copies share 4; the later key is not reached",
       {"T_X_1_a\t0", "T_X_1_b\t4", "T_X_1_c\t4", "T_X_1_d\tC", "T_Y_1_a\t0", "T_Y_1_b\t0"},
       "T_X_1"},
      {"a single copy never clashes", {"T_R_1_a\t0", "T_X_1_a\t4"}, std::nullopt},
      {"the same copy listed again is not a second copy (Align Check pressed twice)",
       {"T_X_1_a\t0", "T_X_1_b\t4", "T_X_1_c\t8", "T_X_1_d\tC", "T_X_1_a\t0", "T_X_1_b\t4", "T_X_1_c\t8",
        "T_X_1_d\tC"},
       std::nullopt},
      {"a single-copy candidate measured and then checked", {"T_R_1_a\t0\t5\t6\t11", "T_R_1_a\t0"}, std::nullopt},
      {"more than four copies of one key are all compared",
       {"T_X_1_a\t0", "T_X_1_b\t4", "T_X_1_c\t8", "T_X_1_d\tC", "T_X_1_e\t4"},
       "T_X_1"},
      // A failure line's second field is "Failed", no digit: it says nothing
      // about where the copy sits.
      {"failed copies of Benchmark All give no digit",
       {"T_X_1_a\tFailed\t9999\t9999\t9999", "T_X_1_b\tFailed\t9999\t9999\t9999",
        "T_X_1_c\tFailed\t9999\t9999\t9999", "T_X_1_a\t0", "T_X_1_b\t4", "T_X_1_c\t8", "T_X_1_d\tC"},
       std::nullopt},
      {"a copy that failed and then measured gives its digit",
       {"T_X_1_a\tFailed\t9999\t9999\t9999", "T_X_1_b\t4\t1\t1\t2", "T_X_1_a\t4\t1\t1\t2"}, "T_X_1"},
      {"the digit F of offset 15 is a digit", {"T_X_1_a\tF", "T_X_1_b\tF"}, "T_X_1"},
      {"a name without _ is its own key", {"AB\t4", "AC\t4"}, std::nullopt},
      {"an empty report", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FindSharedAlignment(PaneOf(c.lines)), c.key) << c.why;
}

}  // namespace
}  // namespace kestrel
