// Spread analyses, duplicate removal and the shared-alignment search, on
// report lines given as fields.
#include <gtest/gtest.h>

#include "benchmark/spread.h"
#include "support/recording_window.h"

namespace kestrel {
namespace {

using testing::RecordingWindow;

ReportPane PaneOf(const std::vector<std::string>& lines) {
  ReportPane pane;
  for (const std::string& line : lines) pane.Add(line);
  return pane;
}

struct Shown {
  std::string bench1, bench2, name, spread;
  EditColour colour;
};

Shown SpreadEdits(const RecordingWindow& w) {
  return {w.EditText(Edit::SpreadBench1), w.EditText(Edit::SpreadBench2), w.EditText(Edit::FunctionName),
          w.EditText(Edit::MaxSpreadBenchPercentage), w.Colour(Edit::MaxSpreadBenchPercentage)};
}

TEST(UpdateSpread, ShowsTheLargestSpreadOfOneNameInItsColour) {
  struct Case {
    const char* why;
    std::vector<std::string> lines;
    Shown shown;
  } cases[] = {
      {"4.9 is above 3.0: red",
       {"X_a\t0\t100\t100\t200", "X_a\t0\t110\t100\t210"},
       {"200", "210", "X_a", "4.9", EditColour::Red}},
      {"0.995 shows as 1.0 and is not above 1.0: green",
       {"X_a\t0\t100", "X_a\t0\t101"},
       {"100", "101", "X_a", "1.0", EditColour::Green}},
      {"1.98 shows as 2.0: yellow", {"X_a\t0\t100", "X_a\t0\t102"}, {"100", "102", "X_a", "2.0", EditColour::Yellow}},
      // On the bands themselves: only a spread above a band takes its colour.
      {"exactly 1.0 is not above 1.0: green",
       {"X_a\t0\t199", "X_a\t0\t201"},
       {"199", "201", "X_a", "1.0", EditColour::Green}},
      {"exactly 3.0 is not above 3.0: yellow",
       {"X_a\t0\t197", "X_a\t0\t203"},
       {"197", "203", "X_a", "3.0", EditColour::Yellow}},
      {"equal figures: 0.0 in green", {"X_a\t0\t150", "X_a\t4\t150"}, {"150", "150", "X_a", "0.0", EditColour::Green}},
      {"two zero figures agree: 0.0, no division by zero",
       {"X_a\t0\t0\t0\t0", "X_a\t0\t0\t0\t0"},
       {"0", "0", "X_a", "0.0", EditColour::Green}},
      {"the figure text is the first five characters",
       {"X_a\t0\t123456", "X_a\t0\t12345"},
       {"12345", "12345", "X_a", "0.0", EditColour::Green}},
      {"a text that is no number counts as 0", {"X_a\tC", "X_a\t0\t100"}, {"C", "100", "X_a", "200.0", EditColour::Red}},
      {"names differ: all four empty", {"X_a\t0\t100", "X_b\t0\t300"}, {"", "", "", "", EditColour::Normal}},
      {"of equal spreads the last pair stays",
       {"A\t0\t100", "A\t0\t100", "B\t0\t7", "B\t0\t7"},
       {"7", "7", "B", "0.0", EditColour::Green}},
  };
  for (const Case& c : cases) {
    RecordingWindow window;
    window.SetEditText(Edit::FunctionName, "stale");
    UpdateSpread(PaneOf(c.lines), window, '.');
    const Shown shown = SpreadEdits(window);
    EXPECT_EQ(shown.bench1, c.shown.bench1) << c.why;
    EXPECT_EQ(shown.bench2, c.shown.bench2) << c.why;
    EXPECT_EQ(shown.name, c.shown.name) << c.why;
    EXPECT_EQ(shown.spread, c.shown.spread) << c.why;
    EXPECT_EQ(shown.colour, c.shown.colour) << c.why;
  }
}

TEST(UpdateSpread, UsesTheDecimalSeparatorAndNeedsTwoLines) {
  RecordingWindow window;
  UpdateSpread(PaneOf({"X_a\t0\t10,5", "X_a\t0\t11"}), window, ',');
  EXPECT_EQ(window.EditText(Edit::SpreadBench1), "10,5");
  EXPECT_EQ(window.EditText(Edit::MaxSpreadBenchPercentage), "4,7");

  RecordingWindow single;
  single.SetEditText(Edit::FunctionName, "kept");
  single.log.clear();
  UpdateSpread(PaneOf({"X_a\t0\t100"}), single, '.');
  UpdateAlignSpread(PaneOf({"X_a\t0\t100"}), single, '.');
  EXPECT_TRUE(single.log.empty()) << "a single line changes no edit";
  EXPECT_EQ(single.EditText(Edit::FunctionName), "kept");
}

TEST(UpdateAlignSpread, PairsCopiesAToDOfOneBaseName) {
  struct Case {
    const char* why;
    std::vector<std::string> lines;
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
    RecordingWindow window;
    UpdateAlignSpread(PaneOf(c.lines), window, '.');
    EXPECT_EQ(window.EditText(Edit::AlignFunctionName1), c.name1) << c.why;
    EXPECT_EQ(window.EditText(Edit::AlignFunctionName2), c.name2) << c.why;
    EXPECT_EQ(window.EditText(Edit::AlignMaxSpreadBenchPercentage), c.spread) << c.why;
    for (const std::string& entry : window.log) {
      EXPECT_EQ(entry.rfind("Colour(", 0), std::string::npos) << "no colour is set";
    }
  }
}

TEST(RemoveDuplicateLines, KeepsTheFirstLineOfEachName) {
  ReportPane pane = PaneOf({"A\t1", "B\t2", "A\t3", "A\t4", "C\t5", "B\t6"});
  RemoveDuplicateLines(pane);
  EXPECT_EQ(pane.Lines(), (std::vector<std::string>{"A\t1", "B\t2", "C\t5"}));
}

TEST(FindSharedAlignment, FlagsTwoCopiesOfOneKeyWithTheSameDigit) {
  struct Case {
    const char* why;
    std::vector<std::string> lines;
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
