// kestrel-results site without a browser: what makes a machine, the files
// that are left out and why, the output folders it refuses without writing
// anything, and a regeneration that replaces the old site whole.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "app/results/site.h"
#include "app/results/site_model.h"
#include "app/results/site_page.h"
#include "report/run_record.h"
#include "support/temp_folder.h"

namespace kestrel::results {
namespace {

namespace fs = std::filesystem;
using kestrel::testing::FileExists;
using kestrel::testing::ReadFileBytes;
using kestrel::testing::TempFolder;
using kestrel::testing::WriteFileBytes;

// Namespace-scope strings are built top to bottom within one source file, so kFixtures and
// kBenchmarkName must stay above kHostA, which is put together from both.
const std::string kFixtures = std::string(KESTREL_RESULTS_TESTDATA) + "/fixtures/site";
const std::string kBenchmarkName = "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt";
const std::string kHostA = kFixtures + "/host-a/" + kBenchmarkName;

// Lists paths only, one to a line, so equal listings before and after a run mean that nothing was
// added, removed or renamed. A file rewritten in place does not show here; its bytes have to be
// compared separately.
std::string Listing(const std::string& folder) {
  std::string names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names += entry.path().string() + "\n";
  return names;
}

// Each test gets its own temporary folder, with the inputs under "in" and the output normally
// beside it, so that a test can list the temporary folder to see what a run left behind.
class Site : public ::testing::Test {
 protected:
  // A folder of inputs with host-a's real benchmark file in in/host-a.
  void SetUp() override {
    fs::create_directories(in_ + "/host-a");
    // copy_file makes no folders, so the folder is created first. The copy is the test's own:
    // tests overwrite or remove it and leave the fixture alone.
    fs::copy_file(kHostA, in_ + "/host-a/" + kBenchmarkName);
  }
  int Run(const std::vector<std::string>& folders, const std::string& output) {
    // Both streams are emptied first, so that after several runs in one test the text found is
    // that of the latest run. The return value is the exit status: 0 for a site written, 1 for
    // nothing usable, 2 for a refused output.
    out_.str("");
    err_.str("");
    return RunSite({folders, output}, out_, err_);
  }
  // Members are initialised in the order of their declaration, and in_ asks folder_ for its path,
  // so folder_ has to stay above it.
  TempFolder folder_{"site"};
  std::string in_ = folder_.path("in");
  std::ostringstream out_, err_;
};

TEST_F(Site, AMachineIsAFolderTogetherWithAProcessor) {
  // The same processor in a second folder is a second machine; a second
  // processor's file in the same folder is one more.
  // host-b's copy lacks Trim_GYN_IA32_1_a.
  std::string without_gyn;
  std::istringstream lines(ReadFileBytes(kHostA));
  for (std::string line; std::getline(lines, line);) {
    // getline takes off only the "\n", so a "\r" before it stays in the line and the line ends
    // come out as they were. rfind with position 0 matches at the start of the line and nowhere
    // else.
    if (line.rfind("Trim_GYN_IA32_1_a", 0) != 0) without_gyn += line + "\n";
  }
  fs::create_directories(in_ + "/host-b");
  WriteFileBytes(in_ + "/host-b/" + kBenchmarkName, without_gyn);
  fs::copy_file(kFixtures + "/host-c/Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M8E.txt",
                in_ + "/host-b/Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M8E.txt");
  fs::copy_file(kFixtures + "/host-a/Trim_1.0.0_Validation_Blended_SSE2_AMD_F26_M2.txt",
                in_ + "/host-a/Trim_1.0.0_Validation_Blended_SSE2_AMD_F26_M2.txt");
  const SiteModel model = BuildSiteModel({in_});
  ASSERT_EQ(model.machines.size(), 3u);
  std::vector<std::string> seen;
  for (const SiteMachine& m : model.machines) {
    // One string per machine, such as "host-a Blended_SSE2_AMD_F26_M2 1V 2B": the folder, the tag
    // from the file name, then the numbers of validation and benchmark blocks. host-a has 2B from
    // one file because that file holds two blocks.
    seen.push_back(m.folder + " " + m.tag + " " + std::to_string(m.validations.size()) + "V " +
                   std::to_string(m.benchmarks.size()) + "B");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"host-a Blended_SSE2_AMD_F26_M2 1V 2B",
                                            "host-b Blended_SSE2_AMD_F26_M2 0V 2B",
                                            "host-b Blended_SSE2_Intel_F6_M8E 0V 1B"}));
  // Validations give no column of their own: host-a has both kinds of file and still counts once.
  EXPECT_EQ(model.ranking.columns.size(), 3u);
  // Missing on one machine of three: not ranked, but in the table below the
  // ranked, saying where it was not run.
  std::vector<std::string> unranked;
  for (const RankingRow& row : model.ranking.rows) {
    if (row.ranked) continue;
    std::string states;
    for (const RankingCell& cell : row.cells) states += cell.state == CellState::NotRun ? " not-run" : " measured";
    unranked.push_back(row.name + states);
  }
  // The cells stand in the order of the machines above, so the second state is host-b's AMD
  // processor and the third its Intel one. Trim_GYN_IA32_1_a was filtered out of the second; the
  // Intel fixture has no Trim_HVN_IA32_1_a.
  EXPECT_EQ(unranked, (std::vector<std::string>{"Trim_GYN_IA32_1_a measured not-run measured",
                                                "Trim_HVN_IA32_1_a measured measured not-run"}));
  // Eight candidates appear in all. Two of them miss a machine, which leaves 8 - 2 = 6 ranked,
  // while the counts per machine are 8, and 8 - 1 = 7 for each of the other two.
  EXPECT_EQ(model.ranking.ranked, 6);
  EXPECT_EQ(model.ranking.measured, (std::vector<int>{8, 7, 7}));
}

TEST_F(Site, AMachineWithoutTheReferenceIsNamedAndLeftOutOfTheRanking) {
  std::string text = ReadFileBytes(kHostA);
  // Renames every occurrence, searching from the start each time. The loop ends because the new
  // name does not contain the old one; both are 16 characters long, so nothing else in the file
  // moves and its line numbers still hold.
  for (std::size_t at; (at = text.find("Trim_RTL_Pas_1_a")) != std::string::npos;) text.replace(at, 16, "Trim_RTL_Pas_9_a");
  fs::create_directories(in_ + "/host-b");
  WriteFileBytes(in_ + "/host-b/" + kBenchmarkName, text);
  // Having nothing to rank is no failure: the site is still written and the exit status is 0.
  ASSERT_EQ(Run({in_}, folder_.path("site")), 0) << err_.str();
  const std::string page = ReadFileBytes(folder_.path("site/index.html"));
  // Each reason names the runs it means.
  const std::string b = in_ + "/host-b/" + kBenchmarkName, a = in_ + "/host-a/" + kBenchmarkName;
  // The two places given are the lines on which the file's two blocks begin. They are the same for
  // host-a and host-b, since the renaming added no lines.
  EXPECT_NE(page.find("Left out of the ranking, for want of a Benchmark All holding Trim_RTL_Pas_1_a: M2 host-b (" + b +
                      ":1, " + b + ":12)."),
            std::string::npos);
  EXPECT_NE(page.find("Not ranked: a ranking across machines needs runs of G1 holding Trim_RTL_Pas_1_a on at least "
                      "two machines; only M1 host-a has them (" + a + ":1, " + a + ":12)."),
            std::string::npos)
      << "one machine is left to rank";
}

TEST_F(Site, DamagedAndForeignFilesAreReportedAndLeftOut) {
  const std::string good = ReadFileBytes(kHostA);
  struct Case {
    const char* file;
    std::string bytes;
    const char* reported;
  };
  std::string latin1 = good;
  // A lone 0xAE is a continuation byte with no lead byte before it, which UTF-8 does not allow. It
  // goes into the processor's name on the second line, hence the ":2" in the expected report.
  latin1.replace(latin1.find("AMD EPYC"), 8, "AMD EPYC\xAE");
  // The first three files have names that pass as results files, so their contents decide; the
  // last fails by its name. The cut text ends after the nine characters "Trim_QAB_", in the middle
  // of a candidate's line. The picture's bytes are given with their length, 16, because a plain
  // literal would end at the first zero byte.
  const Case cases[] = {
      {"latin1/Trim_1.0.0_Benchmark_X.txt", latin1, "latin1/Trim_1.0.0_Benchmark_X.txt:2: bytes that are no UTF-8 text; the file is left out"},
      {"cut/Trim_1.0.0_Benchmark_X.txt", good.substr(0, good.find("Trim_QAB_Pas_25_b") + 9),
       "cut/Trim_1.0.0_Benchmark_X.txt:1: the file ends inside this block, which may still be being written or "
       "copied; it is left out"},
      {"picture/Trim_1.0.0_Benchmark_X.txt", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
       "picture/Trim_1.0.0_Benchmark_X.txt: no results block in this file"},
      {"notes/readme.txt", "gathered from the fleet\n", "notes/readme.txt: left out: the name is no results-file name"},
  };
  for (const Case& c : cases) {
    fs::create_directories(fs::path(in_ + "/" + c.file).parent_path());
    WriteFileBytes(in_ + "/" + c.file, c.bytes);
  }
  // host-a's undamaged file is still among the inputs, so the run succeeds in spite of the four
  // others.
  ASSERT_EQ(Run({in_}, folder_.path("site")), 0) << err_.str();
  const std::string page = ReadFileBytes(folder_.path("site/index.html"));
  for (const Case& c : cases) {
    const std::string line = in_ + "/" + c.reported;
    // Each report must appear twice: as the end of a line on the error stream, and as a list item
    // of the page, where a reader without the console output can see it.
    EXPECT_NE(err_.str().find(line + "\n"), std::string::npos) << c.file << "\n" << err_.str();
    EXPECT_NE(page.find("<li>" + line + "</li>"), std::string::npos) << c.file;
  }
  // The cut file's block may still be being copied: it is not used.
  EXPECT_NE(out_.str().find("1 machine, 2 results files"), std::string::npos) << out_.str();
}

TEST_F(Site, NoUsableBlockExitsOneAndWritesNothing) {
  fs::remove_all(in_);
  fs::create_directories(in_ + "/empty");
  // The file's name is a proper results-file name, so it is the missing block in its contents that
  // leads to exit status 1.
  WriteFileBytes(in_ + "/empty/" + kBenchmarkName, "nothing of a results file\r\n");
  EXPECT_EQ(Run({in_}, folder_.path("site")), 1);
  EXPECT_NE(err_.str().find("no usable results block under \"" + in_ + "\""), std::string::npos) << err_.str();
  // Neither the site nor the folder it was being written in.
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(folder_.path())) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"in"});
}

TEST_F(Site, OutputsThatCannotBeTheSiteExitTwoWithoutWritingAnything) {
  WriteFileBytes(folder_.path("a-file"), "keep me");
  fs::create_directories(folder_.path("someone-else/docs"));
  // The foreign file lies one level down, so the top of someone-else shows nothing but a folder,
  // and that alone must be enough for the refusal.
  WriteFileBytes(folder_.path("someone-else/docs/notes"), "keep me too");
  struct Case {
    std::string output;
    const char* says;
  };
  // The second case is the input folder spelt another way, so comparing the paths as text would
  // miss it. The last has a parent that does not exist: the run must fail without making "missing"
  // on the way.
  const Case cases[] = {
      {in_, "names an input file or folder"},
      {in_ + "/host-a/..", "names an input file or folder"},
      {folder_.path(), "holds the input"},
      {in_ + "/host-a/" + kBenchmarkName, "is a file, not a folder"},
      {folder_.path("a-file"), "is a file, not a folder"},
      {folder_.path("someone-else"), "holds other files than a site"},
      {folder_.path("missing/site"), "Cannot create folder"},
  };
  // Taken after the set-up and before the first run, and compared after each case, so that a
  // folder left by one refusal is blamed on the case that made it.
  const std::string before = Listing(folder_.path());
  for (const Case& c : cases) {
    EXPECT_EQ(Run({in_}, c.output), 2) << c.output;
    EXPECT_NE(err_.str().find(c.says), std::string::npos) << c.output << ": " << err_.str();
    EXPECT_EQ(Listing(folder_.path()), before) << c.output;
  }
  // The listing holds names only, so the contents of the file given as output are checked here.
  EXPECT_EQ(ReadFileBytes(folder_.path("a-file")), "keep me");
}

TEST_F(Site, RegeneratingReplacesTheSiteWhole) {
  const std::string site = folder_.path("site");
  ASSERT_EQ(Run({in_}, site), 0) << err_.str();
  const std::string first = ReadFileBytes(site + "/index.html");
  EXPECT_NE(first.find("1 machine,"), std::string::npos);
  // A file the generator did not write, put into a finished site. The folder must still be
  // accepted as a site on the next run, and the replacement must not carry the file over.
  WriteFileBytes(site + "/left-over.html", "from before");

  fs::create_directories(in_ + "/host-b");
  fs::copy_file(kFixtures + "/host-b/" + kBenchmarkName, in_ + "/host-b/" + kBenchmarkName);
  ASSERT_EQ(Run({in_}, site), 0) << err_.str();
  EXPECT_NE(ReadFileBytes(site + "/index.html").find("2 machines,"), std::string::npos);
  EXPECT_FALSE(FileExists(site + "/left-over.html")) << "the old site goes whole";
  // Nothing is left beside it: no temporary folder, no old site.
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(folder_.path())) beside.push_back(entry.path().filename());
  // A directory iterator gives its entries in no set order, so they are sorted before the
  // comparison.
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"in", "site"}));

  // A run that finds nothing leaves the site as it was.
  EXPECT_EQ(Run({folder_.path("in/host-a/nothing")}, site), 1);
  // The page still counts two machines, so the failed run neither emptied the old site nor wrote a
  // blank one over it.
  EXPECT_NE(ReadFileBytes(site + "/index.html").find("2 machines,"), std::string::npos);
}

TEST_F(Site, AnOutputFolderInsideAnInputIsNeverReadBack) {
  const std::string site = in_ + "/site";
  // An output folder below the input is allowed, unlike one that is the input or holds it. This
  // first run creates the site that the next one must pass over.
  ASSERT_EQ(Run({in_}, site), 0) << err_.str();
  // A results file saved among the site's files, as a download would be.
  fs::copy_file(kFixtures + "/host-c/Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M8E.txt",
                site + "/Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M8E.txt");
  ASSERT_EQ(Run({in_}, site), 0) << err_.str();
  // The Intel file would have added a second machine and a second file, so both counts staying at
  // 1 shows that it was not read.
  EXPECT_NE(out_.str().find("1 machine, 1 results file"), std::string::npos) << out_.str();
  // Nor is a site written elsewhere under the input.
  fs::create_directories(in_ + "/old");
  // This site is made from another input and is not the output of the run that follows, so that
  // run has to know it by what the folder holds and not by its path. Its parent is created
  // beforehand, since a run does not create missing parents.
  ASSERT_EQ(Run({kFixtures + "/host-c"}, in_ + "/old/site"), 0) << err_.str();
  fs::copy_file(kFixtures + "/host-c/Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M8E.txt",
                in_ + "/old/site/Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M8E.txt");
  ASSERT_EQ(Run({in_}, site), 0) << err_.str();
  EXPECT_NE(out_.str().find("1 machine, 1 results file"), std::string::npos) << out_.str();
}

TEST_F(Site, AFolderNameThatIsNoUtf8IsShownEscapedAndEveryFileIsUtf8) {
  // The byte 0xFF occurs nowhere in valid UTF-8, yet a Linux file name may hold it.
  const std::string odd = in_ + "/host-\xff";
  fs::create_directories(odd);
  fs::copy_file(kFixtures + "/host-c/Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M8E.txt",
                odd + "/Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M8E.txt");
  ASSERT_EQ(Run({in_}, folder_.path("site")), 0) << err_.str();
  for (const auto& entry : fs::directory_iterator(folder_.path("site"))) {
    int line = 0;
    // IsUtf8Text sets line through a reference, and the failure message is put together after the
    // check, so it can show the line of the bad bytes.
    EXPECT_TRUE(IsUtf8Text(ReadFileBytes(entry.path()), line)) << entry.path() << ":" << line;
  }
  // The page shows the byte as the four characters \xFF, while the machine's file name below has
  // it as "~ff", followed by "@" and the tag.
  EXPECT_NE(ReadFileBytes(folder_.path("site/index.html")).find("<td>host-\\xFF</td>"), std::string::npos);
  EXPECT_TRUE(FileExists(folder_.path("site/host-~ff@Blended_SSE2_Intel_F6_M8E.html")));
}

TEST_F(Site, EqualMeansAndRatiosShareARank) {
  // On host-c Trim_QAB_Pas_25_d is given _b's scores; on host-a they are
  // already equal in one run and made equal in the other.
  std::string a = ReadFileBytes(kHostA);
  // The last figure is the sum of the two before it, so the edit changes it as well: 47 + 34 = 81
  // becomes 48 + 34 = 82.
  a.replace(a.find("Trim_QAB_Pas_25_d\tC\t47\t34\t81"), 29, "Trim_QAB_Pas_25_d\tC\t48\t34\t82");
  WriteFileBytes(in_ + "/host-a/" + kBenchmarkName, a);
  const std::string intel = "Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M8E.txt";
  std::string c = ReadFileBytes(kFixtures + "/host-c/" + intel);
  c.replace(c.find("Trim_QAB_Pas_25_d\tC\t36\t26\t62"), 29, "Trim_QAB_Pas_25_d\tC\t36\t25\t61");
  fs::create_directories(in_ + "/host-c");
  WriteFileBytes(in_ + "/host-c/" + intel, c);
  const SiteModel model = BuildSiteModel({in_});
  std::vector<std::string> ranks;
  for (const RankingRow& row : model.ranking.rows) {
    // After the name come the overall rank, the rank on host-a and the rank on host-c.
    ranks.push_back(row.name + " " + std::to_string(row.rank) + " " + std::to_string(row.cells[0].rank) + " " +
                    std::to_string(row.cells[1].rank));
  }
  // Equal candidates share a rank and the next one skips, giving 1, 2, 2, 4. Trim_MVT_IA32_5_a and
  // Trim_GYN_IA32_1_a are 5th and 6th in turn on the two machines, so their places alone do not
  // settle the order. Trim_HVN_IA32_1_a is not measured on host-c, so it is unranked and has 0
  // throughout, on host-a too.
  EXPECT_EQ(ranks, (std::vector<std::string>{"Trim_QAB_Pas_25_c 1 1 1", "Trim_QAB_Pas_25_b 2 2 2",
                                             "Trim_QAB_Pas_25_d 2 2 2", "Trim_QAB_Pas_25_a 4 4 4",
                                             "Trim_MVT_IA32_5_a 5 6 5", "Trim_GYN_IA32_1_a 6 5 6",
                                             "Trim_RTL_Pas_1_a 7 7 7", "Trim_HVN_IA32_1_a 0 0 0"}));
}

// A results block of the given totals (SubBench2 a tenth of each), as the
// workbench writes it.
std::string Block(const std::string& date, const std::vector<std::pair<std::string, int>>& totals) {
  std::string text = "[" + date + " 09:00:00] Running \"kestrel\" benchmark version 1.0.0 with compiler settings: "
                     "\"R- Q- O+\".\r\nOS: \"Linux\". CPU :\"AMD EPYC, 2596.1 MHz, 15 CPU cores / AMD MMX\".\r\n";
  for (const auto& [name, total] : totals) {
    // The first part is what remains after the tenth is taken off, so the two parts add up to the
    // total even when the division rounds down: 115 gives 104 and 11.
    text += name + "\t0\t" + std::to_string(total - total / 10) + "\t" + std::to_string(total / 10) + "\t" +
            std::to_string(total) + "\r\n";
  }
  return text + "\r\n";
}

TEST_F(Site, ARankFarFromItsPlaceOnSomeMachineIsMarkedNamingIt) {
  // Ten candidates in the same order on three machines, but the fastest is
  // the slowest of all on host-c: its mean puts it ninth.
  for (const std::string host : {"host-a", "host-b", "host-c"}) {
    std::vector<std::pair<std::string, int>> totals{{"Trim_RTL_Pas_1_a", 300}};
    for (int i = 0; i < 10; ++i) {
      // The totals run 100, 110 and so on up to 190, all below the reference's 300. On host-c the
      // first candidate gets 1000, which puts it behind even the reference.
      totals.emplace_back("Trim_ZZZ_Pas_" + std::to_string(i) + "_a", i == 0 && host == "host-c" ? 1000 : 100 + 10 * i);
    }
    fs::create_directories(in_ + "/" + host);
    // For host-a this overwrites the benchmark file that SetUp copied, so only made-up totals are
    // ranked.
    WriteFileBytes(in_ + "/" + host + "/" + kBenchmarkName, Block("01/25/27", totals));
  }
  const SiteModel model = BuildSiteModel({in_ + "/host-a", in_ + "/host-b", in_ + "/host-c"});
  const RankingRow* moved = nullptr;
  for (const RankingRow& row : model.ranking.rows) {
    if (row.name == "Trim_ZZZ_Pas_0_a") moved = &row;
    // Its total is 150: sixth on host-a and host-b, but fifth on host-c, where Trim_ZZZ_Pas_0_a
    // drops behind it. A shift of one place is therefore not marked.
    if (row.name == "Trim_ZZZ_Pas_5_a") EXPECT_TRUE(row.disagreements.empty()) << "the same place everywhere";
  }
  ASSERT_NE(moved, nullptr);
  // A geometric mean of 100, 100 and 1000 is about 215, behind the nine others, which end at 190,
  // and ahead of the reference's 300: tenth of eleven.
  EXPECT_EQ(moved->rank, 10);
  // These are column indexes counted from 0, which the page shows as M1 and M2. host-c is not
  // among them: the candidate is 11th there, one place from its overall 10th.
  EXPECT_EQ(moved->disagreements, (std::vector<std::size_t>{0, 1})) << "#1 on host-a and host-b";
  EXPECT_FALSE(moved->told_apart) << "it is ahead of #1 on two machines";
  const std::string page = RenderSitePage(model);
  EXPECT_NE(page.find("&#8597; #1 on M1 host-a, #1 on M2 host-b"), std::string::npos);
}

TEST_F(Site, ARecordThatContradictsItsBlockIsSetAsideAndTheBlockReadAlone) {
  const std::string path = in_ + "/host-a/" + kBenchmarkName;
  const std::string first = Block("01/25/27", {{"Trim_RTL_Pas_1_a", 300}});
  const std::string second = Block("01/26/27", {{"Trim_RTL_Pas_1_a", 310}});
  WriteFileBytes(path, first + second);
  // Parsed here to get the digest that the site will work out for the same bytes, so that the
  // first record really does match its block.
  const ResultsText text = ParseResultsText(first + second);
  RunRecord another_time;  // the first block's digest, but another day
  another_time.kind = kRunKindBenchmark;
  another_time.block_digest = text.blocks[0].digest;
  another_time.started = "2027-01-24T09:00:00+00:00";
  another_time.machine_id = "00112233aabbccdd";
  RunRecord another_digest;  // the second block's run line, but not its lines
  another_digest.kind = kRunKindBenchmark;
  // The run line is taken without its line end. It ties the record to the second block, so that
  // the wrong digest is reported as a contradiction.
  another_digest.run_line = second.substr(0, second.find("\r\n"));
  another_digest.block_digest = "0123456789abcdef";
  another_digest.machine_id = "00112233aabbccdd";
  WriteFileBytes(RunRecordPath(path), EncodeRunRecord(another_time) + "\n" + EncodeRunRecord(another_digest) + "\n");
  const SiteModel model = BuildSiteModel({in_});
  std::string problems;
  for (const std::string& problem : model.problems) problems += problem + "\n";
  EXPECT_NE(problems.find(path + ":1: its run record (" + RunRecordPath(path) +
                          ":1) names another time (2027-01-24T09:00:00+00:00) than the block's 01/25/27 09:00:00; the "
                          "record is set aside and the block read on its own"),
            std::string::npos)
      << problems;
  EXPECT_NE(problems.find(path + ":5: its run record (" + RunRecordPath(path) + ":2) names another digest (0123456789abcdef"),
            std::string::npos)
      << problems;
  ASSERT_EQ(model.machines.size(), 1u);
  EXPECT_EQ(model.machines[0].identity, "") << "neither record is the block's";
  // Both records carry a machine_id, so a record that was wrongly accepted would show here or in
  // the identity above.
  for (const SiteBlock& block : model.machines[0].benchmarks) EXPECT_EQ(block.record, nullptr);
}

TEST_F(Site, HostsClonedFromOneImageAreToldApartByTheirNamesInTheFleet) {
  // Three folders of the same two blocks, whose records all name one machine
  // identity (one image, its machine ID and host name cloned): the fleet's
  // names make two hosts of them, and the third folder is twin-a gathered
  // again.
  const std::string bytes = ReadFileBytes(kHostA);
  const ResultsText text = ParseResultsText(bytes);
  // The records below are made one per block, and the counts at the end rest on there being two.
  ASSERT_EQ(text.blocks.size(), 2u);
  for (const auto& [folder, host] : std::vector<std::pair<std::string, std::string>>{
           {"twin-a", "twin-a"}, {"twin-b", "twin-b"}, {"twin-a-again", "twin-a"}}) {
    fs::create_directories(in_ + "/" + folder);
    const std::string path = in_ + "/" + folder + "/" + kBenchmarkName;
    WriteFileBytes(path, bytes);
    std::string records;
    for (const ResultsBlock& block : text.blocks) {
      RunRecord record;
      record.kind = kRunKindBenchmark;
      record.block_digest = block.digest;
      record.machine_id = "00112233aabbccdd";
      // The one field in which the records of the three folders differ.
      record.host = host;
      records += EncodeRunRecord(record) + "\n";
    }
    WriteFileBytes(RunRecordPath(path), records);
  }
  // The file from SetUp has no records beside it and would bring in results without an identity.
  fs::remove_all(in_ + "/host-a");
  const SiteModel model = BuildSiteModel({in_});
  std::vector<std::string> seen;
  for (const SiteMachine& m : model.machines) {
    seen.push_back(m.host + " " + m.identity + " " + std::to_string(m.benchmarks.size()) + "B");
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"twin-a 00112233aabbccdd 2B", "twin-b 00112233aabbccdd 2B"}));
  // Three folders of two blocks make six. Four are kept, two for each host, and the two from the
  // repeated folder are counted as duplicates.
  EXPECT_EQ(model.duplicate_blocks, 2) << "twin-a's runs gathered twice count once";
}

TEST(FileNamePart, KeepsPlainNamesAndNeverGivesTwoTextsOneName) {
  // A slash becomes "+", and other special bytes become "~" with two lower-case hex digits, byte
  // by byte, so an accented letter in UTF-8 gives two such groups. "+" and "~" are themselves
  // escaped; otherwise "a b" and "a~20b" would both give "a~20b".
  const std::pair<std::string, std::string> cases[] = {
      {"host-a", "host-a"},          {"fleet/host-a", "fleet+host-a"}, {"fleet+host-a", "fleet~2bhost-a"},
      {"a b", "a~20b"},              {"a~20b", "a~7e20b"},             {"caf\xc3\xa9", "caf~c3~a9"},
      {"Blended_SSE2_AMD_F26_M2", "Blended_SSE2_AMD_F26_M2"},          {"<b>", "~3cb~3e"},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(FileNamePart(text), name) << text;
}

TEST(RunTimestamp, ReadsTheCommonShortDatesAndLongTimes) {
  struct Case {
    const char* date;
    const char* time;
    long long expected;  // 0: cannot be read
  };
  // The expected value is the date and time written as one number, year first: 20261225061412 is
  // 2026-12-25 06:14:12. On the 12-hour clock 6 PM becomes 18 and 12 AM becomes 00. "13/25/26" has
  // no month in either order, so it cannot be read.
  const Case cases[] = {
      {"12/25/26", "06:14:12", 20261225061412},
      {"25.12.2026", "18:30:00", 20261225183000},
      {"2026-12-25", "7:05:09", 20261225070509},
      {"12/25/26", "6:05:09 PM", 20261225180509},
      {"12/25/26", "12:05:09 AM", 20261225000509},
      {"Thursday", "06:14:12", 0},
      {"13/25/26", "06:14:12", 0},
  };
  for (const Case& c : cases) {
    RunLineFields run;
    run.date = c.date;
    run.time = c.time;
    // 0 can stand for an unreadable date because no real timestamp has that value.
    EXPECT_EQ(RunTimestamp(run).value_or(0), c.expected) << c.date << " " << c.time;
  }
  // Day and month as the file's order has them; unknown, only a date that
  // reads the same either way.
  const struct {
    const char* date;
    DateOrder order;
    long long expected;
  } orders[] = {
      {"04/01/27", DateOrder::DayFirst, 20270104061412},  {"04/01/27", DateOrder::MonthFirst, 20270401061412},
      {"04/01/27", DateOrder::Unknown, 0},                {"04/04/27", DateOrder::Unknown, 20270404061412},
      {"25.12.2026", DateOrder::Unknown, 20261225061412}, {"2027-01-04", DateOrder::Unknown, 20270104061412},
  };
  for (const auto& c : orders) {
    RunLineFields run;
    run.date = c.date;
    run.time = "06:14:12";
    // "04/01/27" is 4 January with the day first and 1 April with the month first, and is refused
    // when the order is unknown. "04/04/27" is the same day both ways, and the forms with dots or
    // with the year first need no order.
    EXPECT_EQ(RunTimestamp(run, c.order).value_or(0), c.expected) << c.date << " " << static_cast<int>(c.order);
  }
  EXPECT_EQ(IsoDateTime(20261225061412), "2026-12-25 06:14:12");
  EXPECT_EQ(TimestampSeconds(19700101000000), 0);
  // Counted from 1970 with no time zone applied: 20812 whole days of 86400 seconds, plus 22452
  // seconds for 06:14:12.
  EXPECT_EQ(TimestampSeconds(20261225061412), 1798179252);
  // The span from 28 February to 1 March 2028 includes the 29th. Subtracting the packed numbers
  // directly would not give seconds, so timestamps have to be converted before they are compared
  // by distance.
  EXPECT_EQ(TimestampSeconds(20280301000000) - TimestampSeconds(20280228000000), 2 * 86400) << "a leap year";
}

}  // namespace
}  // namespace kestrel::results
