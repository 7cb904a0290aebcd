// kestrel-results show, compare and export over small fixture files of two
// machines with several blocks and a failure line: golden outputs, the U
// test against known values, and the ns-per-call conversion.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include <gtest/gtest.h>

#include "app/results/compare.h"
#include "app/results/export.h"
#include "app/results/pair_verdict.h"
#include "app/results/plot_data.h"
#include "app/results/show.h"
#include "app/results/statistics.h"
#include "app/results/text_table.h"
#include "report/results_reader.h"
#include "report/run_record.h"
#include "support/temp_folder.h"

namespace kestrel::results {
namespace {

using kestrel::testing::ReadFileBytes;
using kestrel::testing::ScopedWorkingFolder;
using kestrel::testing::TempFolder;
using kestrel::testing::WriteFileBytes;

// The macro has to expand to a string that is an absolute path. The ResultsCommands fixture
// changes the working folder to /fixtures, and Golden() still reads below kTestData after that, so
// a relative path would be looked up in the wrong place.
const std::string kTestData = KESTREL_RESULTS_TESTDATA;
// These names are relative to the fixture folder and appear in the golden files exactly as given.
// Tests that do not run in that folder put kTestData + "/fixtures/" in front of them.
const std::string kIntel = "Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M8E.txt";
const std::string kAmd = "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F25_M1.txt";
const std::string kYonah = "Trim_1.0.0_Validation_Yonah.txt";
// kBefore and kAfter share one file name and differ only in the folder, so an output that named
// files without their folder could not tell the two sides apart.
const std::string kBefore = "before/Trim_1.0.0_Benchmark_Dothan.txt";
const std::string kAfter = "after/Trim_1.0.0_Benchmark_Dothan.txt";

// Reads bytes, not lines, so a golden comparison also covers line ends, trailing blanks and the
// final newline.
std::string Golden(const std::string& name) { return ReadFileBytes(kTestData + "/golden/" + name); }

// Runs in the fixture folder, so that the outputs name the files as given.
class ResultsCommands : public ::testing::Test {
 protected:
  // Declared before the streams, so the working folder is already set when a test body runs.
  // GoogleTest builds a new fixture object for each test, so out_ and err_ start empty in every
  // one.
  ScopedWorkingFolder folder_{kTestData + "/fixtures"};
  std::ostringstream out_, err_;
};

TEST_F(ResultsCommands, ShowListsEveryBlockOfEveryFile) {
  // The last member of the options is false here to list all blocks, and true below to list only
  // the last block of a file.
  EXPECT_EQ(RunShow({{kIntel, kAmd, kYonah}, false}, out_, err_), 0);
  EXPECT_EQ(out_.str(), Golden("show.txt"));
  EXPECT_EQ(err_.str(), "");

  // A stream of its own, because out_ still holds the first listing and the golden comparison
  // takes the whole text.
  std::ostringstream last;
  EXPECT_EQ(RunShow({{kAmd}, true}, last, err_), 0);
  EXPECT_EQ(last.str(), Golden("show_last.txt"));
}

TEST_F(ResultsCommands, CompareUsesRepetitionsWhenBothSidesHaveThem) {
  // The status stays 0 although err_ gets text: leaving a block out is a note to the user, not a
  // failure.
  EXPECT_EQ(RunCompare({kIntel, kAmd}, out_, err_), 0);
  EXPECT_EQ(out_.str(), Golden("compare_repetitions.txt"));
  EXPECT_EQ(err_.str(), Golden("compare_repetitions.err")) << "the block of another machine is no repetition";
}

// Records written beside copies of real files of two hosts, as the
// workbench writes them: the blocks' commits and code versions.
class RunRecordsTellRunsApart : public ::testing::Test {
 protected:
  // The file's blocks get records of these commits and, for
  // Trim_QAB_Pas_25_c, these fingerprints (others keep "same").
  std::string Write(const std::string& host, const std::vector<std::pair<std::string, std::string>>& runs) {
    // Both hosts use the same file name in folders of their own, so the record files, whose paths
    // are derived from the results path, do not mix.
    const std::string name = "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt";
    const std::string path = folder_.path(host + "/" + name);
    std::filesystem::create_directories(folder_.path(host));
    const std::string bytes = ReadFileBytes(kTestData + "/fixtures/site/" + host + "/" + name);
    WriteFileBytes(path, bytes);
    // A record finds its block by digest, not by position. The digests must therefore come from
    // the very bytes written to path; a changed byte in the copy could leave the records without a
    // block.
    const ResultsText text = ParseResultsText(bytes);
    // runs[i] belongs to block i in file order, so the last entry describes the latest block. The
    // list must not be longer than the file has blocks, since text.blocks[i] is not checked;
    // blocks beyond the list simply get no record.
    for (std::size_t i = 0; i < runs.size(); ++i) {
      RunRecord record;
      record.kind = kRunKindBenchmark;
      record.block_digest = text.blocks[i].digest;
      record.commit = runs[i].first;
      record.candidates = 8;
      // show prints this value as it is, "schedule list", while the messages of compare call it
      // "schedule default". The tests below rely on both spellings.
      record.schedule = "list";
      // Copy _c carries the version under test and _b stays constant. Copy _a gets no fingerprint
      // on purpose, which is what makes compare call its code "unknown".
      record.fingerprints = {{"Trim_QAB_Pas_25_c", runs[i].second}, {"Trim_QAB_Pas_25_b", "same"}};
      AppendRunRecord(RunRecordPath(path), record);
    }
    return path;
  }
  TempFolder folder_{"records"};
  std::ostringstream out_, err_;
};

TEST_F(RunRecordsTellRunsApart, BlocksOfAnotherCommitAreNoRepetitions) {
  // The last block sets the standard: it ran commit bbb, so the earlier block of commit aaa is
  // dropped and BASE keeps one block of two. The code version c1 is the same everywhere, so only
  // the commit can be the cause.
  const std::string base = Write("host-a", {{"aaa", "c1"}, {"bbb", "c1"}});
  const std::string next = Write("host-b", {{"bbb", "c1"}});
  EXPECT_EQ(RunCompare({base, next}, out_, err_), 0);
  EXPECT_NE(err_.str().find(base + ": left out 1 benchmark block unlike the last (commit bbb, the whole "
                                   "catalogue, schedule default, timing default): line 1 (commit aaa, the whole "
                                   "catalogue, schedule default, timing default)\n"),
            std::string::npos)
      << err_.str();
  EXPECT_NE(out_.str().find("BASE: " + base + ", Blended_SSE2_AMD_F26_M2, 1 block (12/25/26 06:15:45)"),
            std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find("      commit bbb, the whole catalogue, schedule default, timing default\n"),
            std::string::npos);
}

TEST_F(RunRecordsTellRunsApart, AnotherVersionOfACandidateIsNoRepetitionAndCompareSaysItsCodeChanged) {
  // Both base blocks have commit aaa, so neither is dropped whole. Only the c1 result of copy _c
  // is left out, as its latest block has c2; the other copies keep both blocks.
  const std::string base = Write("host-a", {{"aaa", "c1"}, {"aaa", "c2"}});
  const std::string next = Write("host-b", {{"bbb", "c3"}});
  EXPECT_EQ(RunCompare({base, next}, out_, err_), 0);
  EXPECT_NE(err_.str().find(base + ": left out Trim_QAB_Pas_25_c in the block of line 1: another version of its "
                                   "code than in its latest block (c2)\n"),
            std::string::npos)
      << err_.str();
  std::map<std::string, std::string> code;  // candidate -> the Code column
  std::istringstream lines(out_.str());
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    // The empty braces become a default-built istream_iterator, which marks the end of input, so
    // the line is split at any run of blanks.
    std::vector<std::string> cells{std::istream_iterator<std::string>(words), {}};
    // The code word is read as the second from the end, which holds only while exactly one word
    // follows it in a candidate's row. The size check skips shorter lines that begin with a name
    // and keeps the subtraction from wrapping below zero.
    if (cells.size() > 3 && cells[0].rfind("Trim_", 0) == 0) code[cells[0]] = cells[cells.size() - 2];
  }
  // BASE has c2 left after the filtering and NEW has c3, hence "changed". Copy _b has equal
  // fingerprints on both sides, and _a has none to compare.
  EXPECT_EQ(code["Trim_QAB_Pas_25_c"], "changed");
  EXPECT_EQ(code["Trim_QAB_Pas_25_b"], "same");
  EXPECT_EQ(code["Trim_QAB_Pas_25_a"], "unknown");

  // show is asked for the last block only, so the row of copy _c must end in c2, the version of
  // the second record, and not in c1. Its total is 46 + 33 = 79.
  std::ostringstream shown;
  EXPECT_EQ(RunShow({{base}, true}, shown, err_), 0);
  EXPECT_NE(shown.str().find("Record:   commit aaa, the whole catalogue (8 candidates), schedule list, timing default\n"),
            std::string::npos)
      << shown.str();
  EXPECT_NE(shown.str().find("Trim_QAB_Pas_25_c  0             46         33     79  c2\n"), std::string::npos)
      << shown.str();
}

TEST_F(ResultsCommands, CompareOfSingleBlocksCallsSmallChangesNoise) {
  EXPECT_EQ(RunCompare({kBefore, kAfter}, out_, err_), 0);
  EXPECT_EQ(out_.str(), Golden("compare_single.txt"));
  EXPECT_EQ(err_.str(), "");
}

TEST_F(ResultsCommands, ExportWritesGoogleBenchmarkLayouts) {
  EXPECT_EQ(RunExport({kBefore, "json", false}, out_, err_), 0);
  EXPECT_EQ(out_.str(), Golden("export_dothan.json"));
  std::ostringstream csv;
  // The CSV goes to a fresh stream, while err_ is shared by both exports and checked once at the
  // end, so neither of them may report anything.
  EXPECT_EQ(RunExport({kBefore, "csv", true}, csv, err_), 0);
  EXPECT_EQ(csv.str(), Golden("export_dothan.csv"));
  EXPECT_EQ(err_.str(), "");
}

TEST_F(ResultsCommands, ExportTurnsBlocksIntoRepetitionsWithAggregates) {
  // ASSERT and not EXPECT: after a failed export there may be no JSON in out_, and parse() would
  // throw instead of giving a readable test failure.
  ASSERT_EQ(RunExport({kIntel, "json", false}, out_, err_), 0);
  const nlohmann::json root = nlohmann::json::parse(out_.str());
  EXPECT_EQ(root["context"]["num_cpus"], 8);
  EXPECT_EQ(root["context"]["mhz_per_cpu"], 2303) << "from the last block's system line";
  EXPECT_EQ(root["context"]["host_name"], "Blended_SSE2_Intel_F6_M8E");

  // The candidate that failed in the third block: three timed repetitions,
  // aggregates over them, and the failure as an entry without a time (a
  // time of 0 read as 100 % faster, and a fourth repetition the summary
  // did not count).
  std::vector<std::string> seen;
  // The entries are const, and operator[] with a missing key is undefined on a const json object.
  // Keys that only some entries have are therefore asked for with contains() or with value() and a
  // default.
  for (const nlohmann::json& b : root["benchmarks"]) {
    // run_name is common to the repetitions, the aggregates and the failure entry of one
    // candidate, whereas name carries the suffix that tells them apart.
    if (b["run_name"] != "Trim_MVT_SSE2_3_a/SubBench1") continue;
    std::string kind = b["name"].get<std::string>();
    // The index becomes part of the collected text, so the final comparison checks the numbering
    // and the order of the repetitions as well as their count.
    if (b.contains("repetition_index")) kind.append("#").append(std::to_string(b["repetition_index"].get<int>()));
    if (b.value("error_occurred", false)) kind += " error";
    seen.push_back(kind);
    if (b.value("aggregate_name", "") == "median") {
      EXPECT_EQ(b["score"], 81.0);
      // Worked through: a score of 81 divided by 240 is 0.3375 s, and over 25620000 calls that is
      // about 13.17 ns per call.
      EXPECT_DOUBLE_EQ(b["real_time"].get<double>(), NanosecondsPerCall(81, 240.0, 25620000));
    }
    // Four blocks with one failure leave three timed repetitions. The failure entry must have no
    // real_time at all, while the repetitions and the aggregates both state 3, the number really
    // timed.
    if (b.value("error_occurred", false)) {
      EXPECT_FALSE(b.contains("real_time")) << b;
      EXPECT_EQ(b["error_message"], "Failed in 1 of 4 blocks");
    } else {
      EXPECT_EQ(b["repetitions"], 3) << b;
    }
  }
  // The order matters here: repetitions by index, then mean, median, stddev and cv, and the
  // failure entry last.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Trim_MVT_SSE2_3_a/SubBench1#0", "Trim_MVT_SSE2_3_a/SubBench1#1",
                      "Trim_MVT_SSE2_3_a/SubBench1#2", "Trim_MVT_SSE2_3_a/SubBench1_mean",
                      "Trim_MVT_SSE2_3_a/SubBench1_median", "Trim_MVT_SSE2_3_a/SubBench1_stddev",
                      "Trim_MVT_SSE2_3_a/SubBench1_cv", "Trim_MVT_SSE2_3_a/SubBench1_failed error"}));
}

TEST(ResultsExport, BytesThatAreNoUtf8StillGiveJson) {
  // A processor name in an 8-bit code page: 0xE9 is "é" in Latin-1.
  TempFolder folder("results-latin1");
  WriteFileBytes(folder.path("r.txt"),
                 "[d t] Running \"k\" benchmark version 1 with compiler settings: \"\".\r\n"
                 "OS: \"o\". CPU :\"Proc\xE9ssor, 1000.0 MHz / f\".\r\nA_a\t8\t1\t2\t3\r\n\r\n");
  // nlohmann::json throws when it writes a string that is not valid UTF-8, unless told otherwise,
  // so one such byte in a processor name could cost the user the whole export.
  std::ostringstream out, err;
  ASSERT_EQ(RunExport({folder.path("r.txt"), "json", false}, out, err), 0) << err.str();
  const nlohmann::json root = nlohmann::json::parse(out.str());
  // 0xE9 would open a three-byte UTF-8 sequence, but the "s" after it cannot continue one. That
  // single byte becomes U+FFFD, the bytes EF BF BD, and the text around it survives. The part
  // after " / " does not belong to the description.
  EXPECT_EQ(root["context"]["cpu_description"], "Proc\xEF\xBF\xBDssor, 1000.0 MHz");
}

TEST(ResultsExport, NanosecondsPerCallOfBothSubBenchmarks) {
  // 153 in SubBench1 is a fastest run of 0.6375 s over 210000 × 122 calls;
  // 127 in SubBench2 one of 0.635 s over 22000 × 1000 calls.
  EXPECT_EQ(SubBench1CallsPerRun(), 25620000);
  EXPECT_EQ(SubBench2CallsPerRun(), 22000000);
  // The score is divided by 240 for SubBench1 and by 200 for SubBench2 to get seconds. That makes
  // about 24.88 ns per call here and about 28.86 ns for the score of 127 below.
  EXPECT_NEAR(NanosecondsPerCall(153, 240.0, SubBench1CallsPerRun()), 0.6375e9 / 25620000, 1e-9);
  EXPECT_NEAR(NanosecondsPerCall(127, 200.0, SubBench2CallsPerRun()), 0.635e9 / 22000000, 1e-9);
  // A score of 0 gives exactly 0.0, which is no usable time; ScoresOfZeroHaveNoTimeAndNoRatio
  // checks that export leaves such scores out.
  EXPECT_EQ(NanosecondsPerCall(0, 240.0, SubBench1CallsPerRun()), 0.0);
}

// Ten blocks whose copy _a ratios are 0.930 to 0.990 exactly: the median's
// interval is the 2nd and the 9th of them (coverage 1 - 2 * 11 / 1024); copy
// _b is 0.06 slower in every block, and its interval holds 1.
TEST_F(ResultsCommands, CandidateAgainstCandidateBlockByBlock) {
  // Names without a copy letter stand for all copies of a candidate; with a letter, as in the
  // tests on run records further down, they pick one copy.
  EXPECT_EQ(RunPairVerdict({{"pair/Trim_1.0.0_Benchmark_Pair.txt"}, "Trim_ABC_SSE2_1", "Trim_ABC_Pas_1"}, out_, err_), 0);
  EXPECT_EQ(out_.str(), Golden("compare_pair.txt"));
  EXPECT_EQ(err_.str(), "");
  std::ostringstream out, err;
  // An unknown candidate name gives status 2, unlike the 1 that unreadable files give. The names
  // are checked against the blocks of both files before any output, so out stays empty.
  EXPECT_EQ(RunPairVerdict({{"pair/Trim_1.0.0_Benchmark_Pair.txt", kAmd}, "Trim_ABC_SSE2_1", "Trim_RTL_Pas_1_b"}, out,
                           err),
            2);
  EXPECT_EQ(out.str(), "") << "nothing runs";
  EXPECT_EQ(err.str(), "kestrel-results: --candidates names no candidate of the files' benchmark blocks: "
                       "Trim_RTL_Pas_1_b\n");
}

// Two versions of one name, told apart by the run records beside the file:
// the pair fixture whose first four blocks ran another build of
// Trim_ABC_SSE2_1.
class VersionedResults : public ::testing::Test {
 protected:
  // Writes the results file and then one record per block, matched by digest. SetUp runs after the
  // members are built, so path_ is ready for use.
  void SetUp() override {
    const std::string bytes = ReadFileBytes(kTestData + "/fixtures/pair/Trim_1.0.0_Benchmark_Pair.txt");
    WriteFileBytes(path_, bytes);
    const ResultsText text = ParseResultsText(bytes);
    std::string records;
    for (std::size_t i = 0; i < text.blocks.size(); ++i) {
      RunRecord record;
      record.kind = kRunKindBenchmark;
      record.block_digest = text.blocks[i].digest;
      for (char letter : {'a', 'b', 'c', 'd'}) {
        // Blocks 0 to 3 get one fingerprint and blocks 4 to 9 another, so the last version covers
        // six of the ten blocks. The Pas copies keep one fingerprint throughout, so a change on
        // one side alone must be enough to split the versions.
        record.fingerprints[std::string("Trim_ABC_SSE2_1_") + letter] = i < 4 ? "0123456789abcdef01" : "fedcba9876543210fe";
        record.fingerprints[std::string("Trim_ABC_Pas_1_") + letter] = "5555555555555555";
      }
      // The record file holds one encoded record per line, so the newline after each record is
      // part of the format.
      records += EncodeRunRecord(record) + "\n";
    }
    WriteFileBytes(RunRecordPath(path_), records);
  }
  TempFolder folder_{"results-versions"};
  // Initialised from folder_, so it has to stay declared after it: members are built in the order
  // of declaration.
  const std::string path_ = folder_.path("Trim_1.0.0_Benchmark_Pair.txt");
  std::ostringstream out_, err_;
};

TEST_F(VersionedResults, AAgainstBPairsOnlyTheLastVersions) {
  EXPECT_EQ(RunPairVerdict({{path_}, "Trim_ABC_SSE2_1_a", "Trim_ABC_Pas_1_a"}, out_, err_), 0);
  // The versions are shown by the first eight characters of the two fingerprints, those of
  // candidate A first. Ten blocks less the four of the older build leave six pairs.
  EXPECT_NE(out_.str().find("The run records name 2 versions of this code; only the 6 blocks of the last "
                            "(fedcba98 55555555) are paired, 4 left out.\n6 blocks hold both"),
            std::string::npos)
      << out_.str();
  EXPECT_EQ(err_.str(), "");
}

TEST(ResultsStatistics, MedianIntervalFromOrderStatistics) {
  // The input is unsorted on purpose. Sorted it is 1 to 10, with the median (5 + 6) / 2. At most
  // one of ten values falls below the true median with probability (1 + 10) / 1024, and likewise
  // above it, so the 2nd and 9th cover 97.9 %. The 3rd and 8th would cover only 89.1 %.
  const MedianInterval ten = MedianConfidenceInterval({9, 1, 8, 2, 7, 3, 6, 4, 5, 10});
  EXPECT_EQ(ten.median, 5.5);
  EXPECT_EQ(ten.low, 2);
  EXPECT_EQ(ten.high, 9);
  EXPECT_DOUBLE_EQ(ten.coverage, 1 - 2 * 11.0 / 1024);
  // Five values reach 93.75 % at most: the whole range.
  const MedianInterval five = MedianConfidenceInterval({3, 1, 2, 5, 4});
  EXPECT_EQ(five.low, 1);
  EXPECT_EQ(five.high, 5);
  // The true median lies outside the whole range only if all five values fall on one side of it: 1
  // - 2 / 32 = 0.9375. The coverage is reported as it is, not rounded up to 95 %.
  EXPECT_DOUBLE_EQ(five.coverage, 0.9375);
  // sqrt(pi / 2) * 1.96 = 2.456: a gap of one spread takes 7 values.
  EXPECT_EQ(ValuesToTellApart(0.01, 0.01), 7);
  // With a spread of a tenth of the gap the formula gives only 0.06, yet the answer is 6. That is
  // the smallest count whose full range covers 95 %, as 1 - 2 / 64 = 96.9 %.
  EXPECT_EQ(ValuesToTellApart(0.01, 0.001), 6);
  // No number of values can resolve a gap of zero, and the formula would divide by it; 0 stands
  // for "no answer".
  EXPECT_EQ(ValuesToTellApart(0, 0.01), 0);
}

TEST(ResultsStatistics, MannWhitneyMatchesKnownValues) {
  // Two-sided p-values of scipy.stats.mannwhitneyu 1.10 with its defaults.
  struct Case {
    const char* why;
    std::vector<double> base, next;
    // U of the base side: the number of pairs in which the base value is the larger, with a tie
    // counting one half. For 10, 12, 14 against 11, 13, 15, 16, 17 that is 0 + 1 + 2 = 3.
    double u;
    double p;
    // Whether p comes from counting all arrangements. Ties rule that out at any size, and nine
    // against ten is already handled by the normal approximation.
    bool exact;
  } cases[] = {
      {"complete separation, exact", {1, 2, 3, 4}, {5, 6, 7, 8}, 0, 0.02857142857142857, true},
      {"unequal sizes, exact", {10, 12, 14}, {11, 13, 15, 16, 17}, 3, 0.25, true},
      {"ties: normal approximation", {110, 111, 110, 112, 113}, {105, 106, 105, 107, 108, 104}, 30,
       0.007827028296291774, false},
      {"ties in larger samples", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {3, 5, 7, 11, 13, 15, 17, 19, 21, 23}, 16.5,
       0.01251134938327932, false},
      {"nine against ten without ties: normal approximation", {1, 3, 5, 7, 9, 11, 13, 15, 17},
       {2, 4, 6, 8, 10, 12, 14, 16, 18, 20}, 36, 0.48766835345893045, false},
      {"heavy ties", {100, 100, 101}, {100, 101, 101}, 3, 0.6192567541768621, false},
      {"all equal", {5, 5, 5}, {5, 5, 5}, 4.5, 1.0, false},
  };
  for (const Case& c : cases) {
    // When all values are equal the variance of U is zero, so the normal approximation would
    // divide by zero; the result must be p = 1 and not NaN.
    const UTestResult r = MannWhitneyU(c.base, c.next);
    EXPECT_DOUBLE_EQ(r.u_base, c.u) << c.why;
    EXPECT_NEAR(r.p, c.p, 1e-12) << c.why;
    EXPECT_EQ(r.exact, c.exact) << c.why;
  }
  // Two of the 20 ways to split six values into three and three are as extreme as complete
  // separation, so p cannot go below 0.1. Three blocks a side can thus not reach 5 %; four a side
  // can, with 2 of 70.
  EXPECT_NEAR(SmallestTwoSidedP(3, 3), 0.1, 1e-12);
  EXPECT_NEAR(SmallestTwoSidedP(4, 4), 2.0 / 70, 1e-12);
  EXPECT_EQ(Median({3, 1, 2}), 2);
  // With an even count the median is the mean of the two middle values, (2 + 3) / 2.
  EXPECT_EQ(Median({4, 1, 3, 2}), 2.5);
}

TEST(ResultsBadInput, EveryCommandReportsAndExitsOne) {
  TempFolder folder("results-bad");
  // On Linux a folder can be opened for reading and fails only at the read, with EISDIR, so a
  // check of the open alone would not catch this case.
  ASSERT_EQ(mkdir(folder.path("folder.txt").c_str(), 0755), 0);
  WriteFileBytes(folder.path("notes.txt"), "# not a results file\r\nhello\r\n");
  WriteFileBytes(folder.path("validation.txt"),
                 "[d t] Running \"k\" validation version 1 with compiler settings: \"\".\r\n"
                 "OS: \"o\". CPU :\"c / f\".\r\nA\t0\tPassed\r\n\r\n");
  struct Case {
    std::string file;
    std::string err;
  } cases[] = {
      {folder.path("missing.txt"), "kestrel-results: " + folder.path("missing.txt") + ": No such file or directory\n"},
      {folder.path("folder.txt"), "kestrel-results: " + folder.path("folder.txt") + ": Is a directory\n"},
      {folder.path("notes.txt"), "kestrel-results: " + folder.path("notes.txt") +
                                     ":1: not a run line; a block starts with \"[<date> <time>] Running ...\"\n" +
                                     "kestrel-results: " + folder.path("notes.txt") +
                                     ": no results block in this file\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunShow({{c.file}, false}, out, err), 1) << c.file;
    EXPECT_EQ(err.str(), c.err) << c.file;
    EXPECT_EQ(out.str(), "") << c.file;
    std::ostringstream cout, cerr;
    // The second file is a good one. The error text must still be exactly that of the bad file, so
    // the good side may add nothing.
    EXPECT_EQ(RunCompare({c.file, kTestData + "/fixtures/" + kBefore}, cout, cerr), 1) << c.file;
    EXPECT_EQ(cerr.str(), c.err) << c.file;
    std::ostringstream eout, eerr;
    EXPECT_EQ(RunExport({c.file, "json", false}, eout, eerr), 1) << c.file;
    EXPECT_EQ(eerr.str(), c.err) << c.file;
    // Export may write only once its input has proved usable; otherwise a redirected output file
    // would hold the beginning of a document.
    EXPECT_EQ(eout.str(), "") << "nothing half written: " << c.file;
  }
  // A validation file shows, but holds nothing to compare or export.
  std::ostringstream out, err;
  EXPECT_EQ(RunShow({{folder.path("validation.txt")}, false}, out, err), 0);
  EXPECT_EQ(RunExport({folder.path("validation.txt"), "csv", false}, out, err), 1);
  EXPECT_EQ(err.str(), "kestrel-results: " + folder.path("validation.txt") + ": no benchmark block in this file\n");
}

TEST(ResultsBadInput, DamagedBlocksAreReportedAndTheRestIsShown) {
  TempFolder folder("results-damaged");
  const std::string run = "[d t] Running \"k\" benchmark version 1 with compiler settings: \"\".";
  const std::string system = "OS: \"o\". CPU :\"c, 1000.0 MHz / f\".";
  // LF line ends, a line with four fields, a block without a system line and
  // a last block cut short.
  WriteFileBytes(folder.path("r.txt"), run + "\n" + system + "\nA\t8\t1\t2\t3\nB\t0\t1\t2\n\n" + run +
                                           "\nA\t8\t1\t2\t3\n\n" + run + "\n" + system + "\nA\t8\t2\t2\t4\n");
  std::ostringstream out, err;
  // The status is 0 because readable blocks remain. A file of which nothing is left gives 1, as
  // the test on blocks without a readable line shows.
  EXPECT_EQ(RunShow({{folder.path("r.txt")}, false}, out, err), 0);
  const std::string f = "kestrel-results: " + folder.path("r.txt");
  EXPECT_EQ(err.str(), f + ":1: the line ends with a lone LF or CR, not CR LF (and so do 10 more lines)\n" +
                           f + ":4: a report line has 2, 3 or 5 tab-separated fields, this one 4\n" + f +
                           ":7: no system line after the run line of line 6; the block is left out\n" + f +
                           ":11: the file ends inside the block of line 9 (no closing empty line)\n");
  EXPECT_NE(out.str().find("block 2 of 2, line 9"), std::string::npos) << out.str();
}

TEST(ResultsPlotData, RowsOfCandidatesFilesAndCopies) {
  const std::string fixtures = kTestData + "/fixtures/";
  // The name given to the test serves as the label of the file, and the full path is used only for
  // reading. The label returns in the list of failures below.
  const auto input = [&](const std::string& name) {
    return PlotInput{name, CollectBenchmarkRuns(ReadResultsFile(fixtures + name), false)};
  };
  // Two files: candidates by the first file's median total, a bar of each
  // file side by side, a gap row between candidates.
  const PlotData two = BuildPlotData({input(kBefore), input(kAfter)}, false);
  // MVT failed in the first file and HVN is missing there, so neither has a first-file total to
  // sort by, and both come after the candidates that do.
  EXPECT_EQ(two.units, (std::vector<std::string>{"Trim_GYN_IA32_1_a", "Trim_QAB_IA32_18_a",
                                                 "Trim_MVT_SSE2_3_a", "Trim_HVN_PAS_1_a"}));
  // Four candidates of two bars each, and three gaps between them, make 11 rows. The first file's
  // bar of candidate u is row 3u, the second file's is row 3u + 1, and the gap follows: rows 6 and
  // 9 are the first-file bars of MVT and HVN.
  ASSERT_EQ(two.rows.size(), 4u * 2 + 3);
  EXPECT_EQ(two.rows[0].total, 200);
  EXPECT_EQ(two.rows[1].total, 204);
  EXPECT_EQ(two.rows[2].unit, -1) << "gap";
  EXPECT_EQ(two.rows[6].author, -1) << "failed in the first file: no bar";
  EXPECT_EQ(two.rows[9].author, -1) << "missing in the first file: no bar";
  // author is an index into the sorted list of authors checked below, where HVN is at position 1.
  EXPECT_EQ(two.rows[10].author, 1) << "HVN's bar in the second file";
  EXPECT_EQ(two.failed, (std::vector<std::string>{"Trim_MVT_SSE2_3_a (" + kBefore + ")"}));
  EXPECT_EQ(two.authors, (std::vector<std::string>{"GYN", "HVN", "MVT", "QAB"}));

  // Alignment: the copies of one candidate together, by the fastest copy.
  const PlotData copies = BuildPlotData({input(kAmd)}, true);
  // The bracket shows the alignment digit of the copy. The two GYN copies are units of their own
  // but stay neighbours, so the gap moves to row 2, after both of them.
  EXPECT_EQ(copies.units, (std::vector<std::string>{"Trim_GYN_IA32_1_a [C]", "Trim_GYN_IA32_1_b [4]",
                                                    "Trim_MVT_SSE2_3_a [C]", "Trim_QAB_IA32_18_a [8]",
                                                    "Trim_RTL_PAS_1_a [0]"}));
  EXPECT_EQ(copies.rows[1].unit, 1) << "no gap between copies";
  EXPECT_EQ(copies.rows[2].unit, -1) << "a gap between candidates";
}

// A results file of the given blocks, each of report lines under one run
// and one system line.
const std::string kRunLine = "[d t] Running \"k\" benchmark version 1 with compiler settings: \"\".";
const std::string kSystemLine = "OS: \"o\". CPU :\"c, 1000.0 MHz / f\".";

std::string Block(const std::vector<std::string>& lines, const std::string& run = kRunLine,
                  const std::string& system = kSystemLine) {
  std::string text = run + "\r\n" + system + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "\r\n";
}

TEST(ResultsBadInput, ABlockWithoutAReadableLineIsNoBlock) {
  TempFolder folder("results-empty-blocks");
  // Neither case yields a report: without tabs the whole line is a single field, and the second
  // file ends before any report line. Both must be treated like a file without blocks.
  struct Case {
    const char* why;
    std::string bytes;
    int line;  // of the problem that leaves the block out
  } cases[] = {
      {"tabs turned into blanks by an editor", Block({"Trim_A_Pas_1_a    8    60    40    100"}), 1},
      {"cut after the system line", kRunLine + "\r\n" + kSystemLine + "\r\n", 1},
  };
  for (const Case& c : cases) {
    const std::string path = folder.path("r.txt");
    WriteFileBytes(path, c.bytes);
    std::ostringstream out, err;
    EXPECT_EQ(RunExport({path, "json", false}, out, err), 1) << c.why;
    EXPECT_EQ(out.str(), "") << c.why << ": no \"benchmarks\": [] for a file without one";
    EXPECT_NE(err.str().find(path + ":" + std::to_string(c.line) +
                             ": the block of line 1 holds no report line that can be read; it is left out"),
              std::string::npos)
        << c.why << "\n" << err.str();
    std::ostringstream show_out, show_err;
    // show also fails here. It differs from the damaged file above in that no block at all is left
    // to print.
    EXPECT_EQ(RunShow({{path}, false}, show_out, show_err), 1) << c.why;
  }
}

TEST(ResultsBadInput, RepeatedCandidatesAndAByteOrderMarkAreSaidOnce) {
  TempFolder folder("results-repeated");
  const std::string path = folder.path("r.txt");
  // As an editor on Windows saves the file: a byte-order mark, CR LF kept.
  WriteFileBytes(path, "\xEF\xBB\xBF" + Block({"A_a\t8\t1\t2\t3", "B_a\t8\t1\t2\t3", "A_a\t8\t5\t5\t10"}));
  std::ostringstream out, err;
  ASSERT_EQ(RunExport({path, "json", false}, out, err), 0);
  EXPECT_EQ(err.str(), "kestrel-results: " + path +
                           ":1: the file starts with a UTF-8 byte-order mark, which is skipped\n"
                           "kestrel-results: " + path +
                           ":5: A_a appears again in the block of line 1 (first on line 3); compare, export and "
                           "plot use the first\n");
  const nlohmann::json root = nlohmann::json::parse(out.str());
  EXPECT_EQ(root["benchmarks"][0]["score"], 1) << "the first line counts";
}

TEST(ResultsShow, FileTextsArePrintedSafelyAndColumnsCountCharacters) {
  TempFolder folder("results-show-safe");
  const std::string path = folder.path("r.txt");
  // An escape sequence that would turn the terminal red, an accented name, a
  // byte that is no UTF-8 in the processor name.
  WriteFileBytes(path, Block({"A\x1b[31m_a\t8\t1\t2\t3", "B\xC3\xA9_a\t8\t1\t2\t3", "C_a\t8\t1\t2\t3"}, kRunLine,
                             "OS: \"o\". CPU :\"c\xE9, 1000.0 MHz / f\"."));
  std::ostringstream out, err;
  ASSERT_EQ(RunShow({{path}, false}, out, err), 0) << err.str();
  const std::string text = out.str();
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  // The stray byte 0xE9 is printed as the four visible characters \xE9, so the reader can see
  // which byte the file holds.
  EXPECT_NE(text.find("CPU:      c\\xE9, 1000.0 MHz\n"), std::string::npos) << text;
  // The digit column starts at one character position on every row.
  std::vector<std::size_t> columns;
  // The search starts at the table's header, so digits in the lines about the machine cannot be
  // taken for a row.
  std::istringstream lines(text.substr(text.find("Candidate")));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("  8  ");
    // Counts characters, not bytes: the accented letter takes two bytes but one column, so padding
    // by bytes would shift that row by one.
    if (at != std::string::npos) columns.push_back(CharacterCount(line.substr(0, at)));
  }
  // The widest name is the escaped one, 11 characters once the escape byte is written as \x1B, and
  // it sets the column for all three rows. The width must therefore be measured after the
  // escaping.
  EXPECT_EQ(columns, (std::vector<std::size_t>(3, CharacterCount("A\\x1B[31m_a")))) << text;
  // U+009B is valid UTF-8, but it is a control character that terminals can take as the start of
  // an escape sequence, so it is escaped by code point. The accented letter is printable and
  // stays.
  EXPECT_EQ(Printable("A\x1b[31m_a \xC2\x9B \xC3\xA9"), "A\\x1B[31m_a \\u009B \xC3\xA9");
}

TEST(ResultsShow, OversizedFieldsAreRefusedNotPadded) {
  TempFolder folder("results-show-large");
  const std::string path = folder.path("r.txt");
  // A name of 1 MB padded every row to it; a line of tabs was split into a
  // field per tab.
  WriteFileBytes(path, Block({std::string(1 << 20, 'N') + "\t8\t1\t2\t3", std::string(300, 'M') + "\t8\t1\t2\t3",
                              std::string(2 << 20, '\t'), "A_a\t8\t1\t2\t3"}));
  std::ostringstream out, err;
  // Three of the four report lines are refused, and the remaining A_a is enough for status 0.
  ASSERT_EQ(RunShow({{path}, false}, out, err), 0) << err.str();
  EXPECT_LT(out.str().size(), 1000u) << "one short row";
  const std::string f = "kestrel-results: " + path;
  // The lengths follow from the input: 1048576 characters of name plus 8 bytes of fields make
  // 1048584. The 300-character name makes a line well within the line limit, so the separate limit
  // on names has to catch it.
  EXPECT_EQ(err.str(), f + ":3: the line is 1048584 bytes long, longer than any line of a results file (65536); it is skipped\n" +
                           f + ":4: the candidate name is 300 bytes long, longer than any (255)\n" + f +
                           ":5: the line is 2097152 bytes long, longer than any line of a results file (65536); it is skipped\n");
}

TEST(ResultsInput, PooledBuildsAndOneFileComparedWithItselfAreSaid) {
  TempFolder folder("results-pooled");
  const std::string path = folder.path("r.txt");
  const std::string newer = "[d t] Running \"k\" benchmark version 2 with compiler settings: \"R+\".";
  WriteFileBytes(path, Block({"A_a\t8\t1\t2\t3"}) + Block({"A_a\t8\t1\t2\t3"}, newer) + Block({"A_a\t8\t1\t2\t3"}));
  std::ostringstream out, err;
  ASSERT_EQ(RunCompare({path, path}, out, err), 0);
  const std::string f = "kestrel-results: " + path;
  // The messages come twice because the file is read once as BASE and once as NEW. They are only
  // notes: the blocks are still pooled, unlike blocks whose run records name another commit.
  EXPECT_EQ(err.str(), f + ": blocks of different program versions taken as repetitions: 1 (lines 1, 9), 2 (line 5)\n" +
                           f + ": blocks of different compiler settings taken as repetitions: \"\" (lines 1, 9), "
                               "\"R+\" (line 5)\n" +
                           f + ": blocks of different program versions taken as repetitions: 1 (lines 1, 9), 2 (line 5)\n" +
                           f + ": blocks of different compiler settings taken as repetitions: \"\" (lines 1, 9), "
                               "\"R+\" (line 5)\n");
  EXPECT_NE(out.str().find("\nNote: BASE and NEW are the same file"), std::string::npos) << out.str();
}

TEST(ResultsExport, ScoresOfZeroHaveNoTimeAndNoRatio) {
  TempFolder folder("results-zero");
  const std::string base = folder.path("base.txt"), next = folder.path("new.txt");
  WriteFileBytes(base, Block({"A_a\t8\t0\t0\t0", "B_a\t8\t5\t5\t10"}) + Block({"A_a\t8\t0\t0\t0", "B_a\t8\t5\t6\t11"}));
  WriteFileBytes(next, Block({"A_a\t8\t0\t0\t0", "B_a\t8\t5\t6\t11"}));
  std::ostringstream out, err;
  ASSERT_EQ(RunExport({base, "json", false}, out, err), 0);
  EXPECT_EQ(err.str(), "kestrel-results: " + base +
                           ": scores of 0 have no time and no ratio, and are left out of the repetitions of "
                           "A_a/SubBench1, A_a/SubBench2 (see their _zero entries)\n");
  // A cv of 0 / 0 was written as null, which compare.py cannot read.
  EXPECT_EQ(out.str().find("null"), std::string::npos) << out.str();
  std::vector<std::string> names;
  const nlohmann::json root = nlohmann::json::parse(out.str());
  for (const nlohmann::json& b : root["benchmarks"]) {
    if (b["run_name"] == "A_a/SubBench1") names.push_back(b["name"].get<std::string>() + " " + b.value("error_message", ""));
  }
  // The list holds this single entry: with both blocks at 0 there is nothing to repeat or to
  // aggregate, so no mean or cv may appear for A_a.
  EXPECT_EQ(names, (std::vector<std::string>{"A_a/SubBench1_zero A score of 0 in 2 of 2 blocks: faster than the "
                                             "score can tell, so no time; left out of the repetitions"}));

  std::ostringstream compare, compare_err;
  ASSERT_EQ(RunCompare({base, next}, compare, compare_err), 0);
  // Only B_a counts. Its BASE totals 10 and 11 have the median 10.5, and 11 / 10.5 = 1.0476. A_a
  // would give 0 / 0 and spoil the geometric mean.
  EXPECT_NE(compare.str().find("Geometric mean of the ratios NEW/BASE over 1 candidates (1 candidate with a zero "
                               "total left out): 1.0476"),
            std::string::npos)
      << compare.str();
}

TEST(ResultsPlotData, EveryFileHasALabelOfItsOwn) {
  struct Case {
    const char* why;
    // labels and paths belong together by index, and unique is the expected result in the same
    // order.
    std::vector<std::string> labels, paths, unique;
  } cases[] = {
      {"tags that differ", {"X", "Y", "Z"}, {"a/Trim_1_Benchmark_X.txt", "b/Trim_1_Benchmark_Y.txt", "Z"},
       {"X", "Y", "Z"}},
      {"one tag in two folders, a third file",
       {"X", "X", "Y"},
       {"/r/before/Trim_1_Benchmark_X.txt", "/r/after/Trim_1_Benchmark_X.txt", "Trim_1_Benchmark_Y.txt"},
       {"before/X", "after/X", "Y"}},
      {"one tag in two versions", {"X", "X"}, {"Trim_1_Benchmark_X.txt", "d/Trim_2_Benchmark_X.txt"},
       {"Trim_1_Benchmark_X.txt", "Trim_2_Benchmark_X.txt"}},
      {"one file given twice", {"X", "X"}, {"x.txt", "x.txt"}, {"x.txt (file 1)", "x.txt (file 2)"}},
      {"the same tag in a folder of the same name", {"X", "X"}, {"a/b/Trim_1_Benchmark_X.txt", "c/b/Trim_1_Benchmark_X.txt"},
       {"a/b/X", "c/b/X"}},
  };
  // The cases go from the shortest label that works to longer ones: the tag alone, the tag with
  // its folder or more of the path, the file name, and a file number when even the paths are
  // equal. A file whose tag is already unique keeps it, as Y does.
  for (const Case& c : cases) EXPECT_EQ(UniqueFileLabels(c.labels, c.paths), c.unique) << c.why;
}

}  // namespace
// Six blocks in which A's total is one unit above B's (64 and 63), as
// whole score units show a 1.6 % gap that may be anything from 0 to 3 %;
// records beside them may hold the unrounded totals, and a schedule.
class PairsOfWholeUnits : public ::testing::Test {
 protected:
  // records[i] goes to block i, so at most six may be given. The caller sets only what its test is
  // about; kind and digest are filled in here.
  void Write(const std::vector<RunRecord>& records = {}) {
    std::string bytes;
    for (int i = 0; i < 6; ++i) {
      bytes += "[01/0" + std::to_string(i + 1) + "/27 09:00:00] Running \"kestrel\" benchmark version 1.0.0 with "
               "compiler settings: \"R- Q- O+\".\r\nOS: \"Linux\". CPU :\"AMD EPYC, 2596.1 MHz / AMD MMX\".\r\n"
               "Trim_ABC_Pas_1_a\t0\t40\t23\t63\r\nTrim_ABC_SSE2_1_a\t0\t40\t24\t64\r\n\r\n";
    }
    WriteFileBytes(path_, bytes);
    const ResultsText text = ParseResultsText(bytes);
    std::string lines;
    for (std::size_t i = 0; i < records.size(); ++i) {
      RunRecord record = records[i];
      record.kind = kRunKindBenchmark;
      record.block_digest = text.blocks[i].digest;
      lines += EncodeRunRecord(record) + "\n";
    }
    // Without records no record file is written at all, which is the case of a results file that
    // stands alone.
    if (!records.empty()) WriteFileBytes(RunRecordPath(path_), lines);
  }
  // Returns the "all copies" row without its newlines, or the whole output if there is no such
  // row, so that a failing test shows what was printed. Afterwards out_ holds just this run's
  // output, which the tests search further.
  std::string Verdict() {
    out_.str("");
    // EXPECT and not ASSERT, since ASSERT returns without a value and so works only in functions
    // returning void.
    EXPECT_EQ(RunPairVerdict({{path_}, "Trim_ABC_SSE2_1_a", "Trim_ABC_Pas_1_a"}, out_, err_), 0);
    const std::string text = out_.str();
    const std::size_t row = text.find("\nall copies");
    return row == std::string::npos ? text : text.substr(row + 1, text.find('\n', row + 1) - row - 1);
  }
  TempFolder folder_{"results-units"};
  const std::string path_ = folder_.path("Trim_1.0.0_Benchmark_Units.txt");
  std::ostringstream out_, err_;
};

TEST_F(PairsOfWholeUnits, AGapOfOneUnitGetsNoVerdictAndNoCountOfBlocksNeeded) {
  Write();
  // 64 / 63 = 1.0159 in all six blocks, so the interval has no width and lies wholly above 1. By
  // the interval alone this would be a sure difference, but one unit of 63 is already 1.6 %, as
  // large as the gap itself.
  EXPECT_EQ(Verdict(), "all copies       6  1.0159  1.0159 to 1.0159   0.0 %          not told apart: within the "
                       "score's resolution (one unit is 1.6 % of these totals)");
  EXPECT_NE(out_.str().find("Totals are whole score units (one unit is 1.6 % of these totals)"), std::string::npos);
}

TEST_F(PairsOfWholeUnits, UnroundedMeasurementsGiveTheVerdictAndSaySo) {
  std::vector<RunRecord> records(6);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const double b = 63.2 + 0.1 * static_cast<double>(i);
    // The two parts add up to b for Pas and to 1.012 b for SSE2, so the ratio is 1.012 in every
    // block although b grows from 63.2 to 63.7. The second SSE2 entry, numbered 2, would give 5 %;
    // the expected 1.2 % shows that the entry numbered 1 counts.
    records[i].measurements = {{"Trim_ABC_Pas_1_a", "0", 1, b - 23, 23}, {"Trim_ABC_SSE2_1_a", "0", 1, b * 1.012 - 24, 24},
                               {"Trim_ABC_SSE2_1_a", "0", 2, b * 1.05 - 24, 24}};
  }
  Write(records);
  EXPECT_NE(Verdict().find("A slower, 1.2 % more time"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("Totals are the run records' unrounded measurements."), std::string::npos);
}

TEST_F(PairsOfWholeUnits, CompareTakesTheUnroundedMeasurementsWhereTheRecordsHaveThem) {
  std::vector<RunRecord> records(6);
  for (RunRecord& record : records) {
    record.schedule = "list";
    record.measurements = {{"Trim_ABC_Pas_1_a", "0", 1, 40.4, 23}, {"Trim_ABC_SSE2_1_a", "0", 1, 40.5, 23.5}};
  }
  Write(records);
  const std::string base = folder_.path("base.txt");
  // The copy has the same bytes, so the digests in the copied record file fit its blocks. Both
  // copies must be made before the records of path_ are removed.
  std::filesystem::copy_file(path_, base);
  std::filesystem::copy_file(RunRecordPath(path_), RunRecordPath(base));
  // Without records for the new side: whole units there, and the output says which are which.
  std::filesystem::remove(RunRecordPath(path_));
  ASSERT_EQ(RunCompare({base, path_}, out_, err_), 0) << err_.str();
  // Six blocks of BASE have records and the six of NEW have none, so the two sides are measured in
  // different precision and the output has to say so.
  EXPECT_NE(out_.str().find("The scores of 6 of 12 blocks are their run records' unrounded measurements; the "
                            "others' are whole score units.\n"),
            std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find(" 63.4   63 "), std::string::npos) << "40.4 + 23 on BASE, 63 on NEW\n" << out_.str();
}

TEST_F(PairsOfWholeUnits, BlocksOfAnotherScheduleAreLeftOutAndNamed) {
  std::vector<RunRecord> records(6);
  for (RunRecord& record : records) record.schedule = "list";
  // Each of the two blocks differs from the last one in a single property, the first in its
  // schedule and the second in its timing, so either alone must be enough to leave a block out.
  records[0].schedule = "runs";
  records[1].timing = "slices";
  Write(records);
  // Called only to fill out_; the row it returns is not needed here.
  Verdict();
  // The output has names of its own for schedules: "list" appears as "default" and "runs" as
  // "spread". The blocks are named by the line they start on, 1 and 6, and four of the six remain.
  EXPECT_NE(out_.str().find("Left out 2 blocks measured another way than the last (schedule default, timing default): " +
                            path_ + ":1 (schedule spread, timing default), " + path_ +
                            ":6 (schedule default, timing slices).\n4 blocks hold both"),
            std::string::npos)
      << out_.str();
}

}  // namespace kestrel::results
