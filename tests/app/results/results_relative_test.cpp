// Scores divided by the reference of the same block: the arithmetic over
// small blocks, and show and compare --relative, where two runs of one
// machine that drifted by a factor of two compare as equal.
#include <sstream>

#include <gtest/gtest.h>

#include "app/results/compare.h"
#include "app/results/relative.h"
#include "app/results/show.h"
#include "support/temp_folder.h"

namespace kestrel::results {
namespace {

using kestrel::testing::TempFolder;
using kestrel::testing::WriteFileBytes;

// Builds results texts in memory from a header line, this system line and tab-separated report
// lines, then checks the ratios computed from them. The first tests parse such a text through
// RunsOf and look at the Figures that RelativeFigures returns. The RelativeCommands tests write
// the same kind of text to files and judge RunCompare and RunShow by exit code and by what they
// print. Notices quote the line on which a block starts, so the number of lines Block writes is
// part of what is expected.
const char kSystem[] =
    "OS: \"Linux (6.1.0) Debian GNU/Linux 12 (bookworm)\". CPU :\"AMD EPYC (AuthenticAMD, type 0, family 0BF, "
    "model 02, stepping 1), 2596.1 MHz, 15 CPU cores, 1 physical CPUs / AMD MMX SSE SSE2 SSE3\".";

// One Benchmark All block of the given report lines.
std::string Block(const std::string& time, const std::vector<std::string>& lines) {
  std::string text = "[12/25/26 " + time + "] Running \"kestrel\" benchmark version 1.0.0 with compiler settings: \"R- Q- O+\".\r\n";
  text += std::string(kSystem) + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "\r\n";
}

BenchmarkRuns RunsOf(const std::string& text) { return CollectBenchmarkRuns(ParseResultsText(text), false); }

TEST(RelativeFigures, EveryScoreIsDividedByTheReferencesOfItsOwnBlock) {
  // The third block lists the reference first, so the result cannot depend on line order. There A
  // gives 10/50 = 0.2, 40/50 = 0.8 and 50/100 = 0.5; dividing by the total would give 0.1 and 0.4.
  const BenchmarkRuns runs = RunsOf(
      Block("06:00:00", {"Trim_A_Pas_1_a\t0\t30\t20\t50", "Trim_RTL_Pas_1_a\t0\t60\t40\t100"}) +
      // The same machine twice as slow: the same ratios.
      Block("07:00:00", {"Trim_A_Pas_1_a\t0\t60\t40\t100", "Trim_RTL_Pas_1_a\t0\t120\t80\t200"}) +
      // A sub-benchmark ratio follows its own column, not the total's.
      Block("08:00:00", {"Trim_RTL_Pas_1_a\t0\t50\t50\t100", "Trim_A_Pas_1_a\t0\t10\t40\t50"}));
  const Figures figures = RelativeFigures(runs);
  ASSERT_EQ(figures.blocks.size(), 3u);
  ASSERT_EQ(figures.candidates.size(), 2u);
  const CandidateFigures& a = figures.candidates[0];
  EXPECT_EQ(a.name, "Trim_A_Pas_1_a");
  EXPECT_EQ(a.total, (std::vector<double>{0.5, 0.5, 0.5}));
  // Exact comparison works because IEEE division rounds correctly: 10/50 is the same double as the
  // literal 0.2.
  EXPECT_EQ(a.sub_bench1, (std::vector<double>{0.5, 0.5, 0.2}));
  EXPECT_EQ(a.sub_bench2, (std::vector<double>{0.5, 0.5, 0.8}));
  // The reference stays among the candidates and is divided by itself, hence 1 in each block.
  EXPECT_EQ(figures.candidates[1].total, (std::vector<double>{1, 1, 1}));
  EXPECT_TRUE(figures.left_out.empty());
}

TEST(RelativeFigures, BlocksWithoutAUsableReferenceAreLeftOut) {
  struct Case {
    const char* why;
    std::vector<std::string> lines;
    bool kept;
  };
  // A failed reference still carries numbers, and the one with a 0 has a usable total of 40; both
  // must drop the whole block, not one column.
  const Case cases[] = {
      {"no reference line", {"Trim_A_Pas_1_a\t0\t30\t20\t50"}, false},
      {"the reference failed", {"Trim_A_Pas_1_a\t0\t30\t20\t50", "Trim_RTL_Pas_1_a\tFailed\t9999\t9999\t9999"}, false},
      {"a score of 0 cannot divide", {"Trim_A_Pas_1_a\t0\t30\t20\t50", "Trim_RTL_Pas_1_a\t0\t0\t40\t40"}, false},
      {"a repeated reference counts with its first line",
       {"Trim_RTL_Pas_1_a\t0\t60\t40\t100", "Trim_A_Pas_1_a\t0\t30\t20\t50", "Trim_RTL_Pas_1_a\t0\t6\t4\t10"}, true},
  };
  for (const Case& c : cases) {
    const std::string first = Block("06:00:00", {"Trim_A_Pas_1_a\t0\t10\t10\t20", "Trim_RTL_Pas_1_a\t0\t20\t20\t40"});
    const Figures figures = RelativeFigures(RunsOf(first + Block("07:00:00", c.lines)));
    EXPECT_EQ(figures.blocks.size(), c.kept ? 2u : 1u) << c.why;
    EXPECT_EQ(figures.left_out, c.kept ? std::vector<int>{} : std::vector<int>{6}) << c.why;
    // A dropped block adds no placeholder, so the last total is then the first block's 20/40. In
    // the kept case it is 50/100; the second reference line would make it 50/10 = 5.
    EXPECT_EQ(figures.candidates[0].total.back(), 0.5) << c.why;
  }
}

TEST(RelativeFigures, GeometricMean) {
  // The square root of 0.5 * 2 is 1, where an arithmetic mean would give 1.25: a halving and a
  // doubling cancel out.
  EXPECT_DOUBLE_EQ(GeometricMean({0.5, 2}), 1);
  EXPECT_DOUBLE_EQ(GeometricMean({0.25, 0.5, 1}), 0.5);
  // An empty list gives 0 instead of a division by its size.
  EXPECT_EQ(GeometricMean({}), 0);
}

// Two runs of one machine, the second twice as slow throughout but for the
// reference drifting less; a third block lost its reference.
class RelativeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(base_, Block("06:00:00", {"Trim_A_Pas_1_a\t0\t30\t20\t50", "Trim_B_Pas_1_a\t0\t50\t30\t80",
                                             "Trim_RTL_Pas_1_a\t0\t60\t40\t100"}));
    // The 07:00:00 block doubles the scores of base, so B stays at 100/120 = 0.8333, 60/80 = 0.75
    // and 160/200 = 0.8.
    WriteFileBytes(next_, Block("07:00:00", {"Trim_A_Pas_1_a\t0\t60\t40\t100", "Trim_B_Pas_1_a\t0\t100\t60\t160",
                                             "Trim_RTL_Pas_1_a\t0\t120\t80\t200"}) +
                              Block("08:00:00", {"Trim_A_Pas_1_a\t0\t60\t40\t100"}));
  }
  // Must stay above base_ and next_: members are initialised in declaration order, and both paths
  // come from it.
  TempFolder folder_{"relative"};
  std::string base_ = folder_.path("base.txt");
  std::string next_ = folder_.path("next.txt");
  std::ostringstream out_, err_;
};

TEST_F(RelativeCommands, CompareOfDriftedRunsFindsNoChangeAndNamesTheReference) {
  // The raw run gets its own streams, since err_ is later compared as a whole.
  std::ostringstream raw, raw_err;
  ASSERT_EQ(RunCompare({base_, next_, false}, raw, raw_err), 0);
  EXPECT_NE(raw.str().find("0 faster, 3 slower"), std::string::npos) << raw.str();

  ASSERT_EQ(RunCompare({base_, next_, true}, out_, err_), 0);
  const std::string out = out_.str();
  EXPECT_NE(out.find("Trim_B_Pas_1_a       0.8333  0.8333     0.7500  0.7500  0.8000  0.8000  +0.0 %  noise"), std::string::npos)
      << out;
  // The reference counts as the third candidate, with a ratio of 1.
  EXPECT_NE(out.find("Geometric mean of the ratios NEW/BASE over 3 candidates: 1.0000 (+0.0 %); 0 faster, 0 slower"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Scores are divided by the scores of Trim_RTL_Pas_1_a in the same block; left out 1 block "
                     "without it.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(err_.str(), "kestrel-results: " + next_ +
                           ":7: left out of --relative: no benchmark line of Trim_RTL_Pas_1_a in this block\n");
}

TEST_F(RelativeCommands, CompareFailsWhenASideHasNoBlockWithTheReference) {
  WriteFileBytes(next_, Block("08:00:00", {"Trim_A_Pas_1_a\t0\t60\t40\t100"}));
  // Dropping the last block of one side is an error, not an empty comparison, and the message
  // names that side's file.
  EXPECT_EQ(RunCompare({base_, next_, true}, out_, err_), 1);
  EXPECT_NE(err_.str().find(next_ + ": no benchmark block with Trim_RTL_Pas_1_a to divide by"), std::string::npos)
      << err_.str();
}

TEST_F(RelativeCommands, ShowDividesEachBlockByItsOwnReference) {
  ASSERT_EQ(RunShow({{next_}, false, true}, out_, err_), 0);
  const std::string out = out_.str();
  EXPECT_NE(out.find("Trim_B_Pas_1_a    0         0.8333     0.7500  0.8000"), std::string::npos) << out;
  EXPECT_EQ(out.find("08:00:00"), std::string::npos) << "the block without the reference is left out";
  EXPECT_NE(out.find("left out 1 block without it."), std::string::npos) << out;
  EXPECT_EQ(err_.str(), "kestrel-results: " + next_ +
                           ":7: left out of --relative: no benchmark line of Trim_RTL_Pas_1_a in this block\n");
}

}  // namespace
}  // namespace kestrel::results
