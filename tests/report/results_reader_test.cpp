// Reading results files back: the two header lines and the report lines
// field by field, blocks cut short or damaged, foreign files, and the
// figures taken from the processor description.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "report/report_line.h"
#include "report/results_file.h"
#include "report/results_reader.h"
#include "support/temp_folder.h"

namespace kestrel {
namespace {

using testing::TempFolder;
using testing::WriteFileBytes;

// A valid run line. The tests below build their files from it and from kSystem, so that only the
// part under test is damaged.
const std::string kRun =
    "[12/22/26 10:52:08] Running \"kestrel\" benchmark version 1.0.0 with compiler settings: "
    "\"R- Q- O+\".";
// Holds parentheses, commas and the slash of "GNU/Linux" on purpose; only a slash with a blank on
// both sides parts the processor text from the features.
const std::string kSystem =
    "OS: \"Linux (6.1.0) Debian GNU/Linux 12 (bookworm)\". CPU :\"AMD EPYC (AuthenticAMD, type 0, "
    "family 0AF, model 01, stepping 1), 2445.4 MHz, 15 CPU cores, 1 physical CPUs / AMD MMX SSE "
    "SSE2 SSE3\".";

// Ends every line with CR LF, the last one too. An empty string as the last element therefore
// gives the empty line that closes a block: {"A", ""} becomes "A", CR LF, CR LF.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

TEST(ResultsReader, HeaderLinesReadBackWhatTheWriterWrote) {
  // The time has a blank of its own here, so the bracket must be split at its first blank:
  // "12/22/26" and then "3:04:05 AM".
  const std::optional<RunLineFields> run = ParseRunLine(
      BenchmarkRunLine("12/22/26", "3:04:05 AM", "kestrel", "1.0.0", "R- Q- O+"));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->date, "12/22/26");
  EXPECT_EQ(run->time, "3:04:05 AM");
  EXPECT_EQ(run->executable, "kestrel");
  EXPECT_EQ(run->kind, "benchmark");
  EXPECT_EQ(run->version, "1.0.0");
  EXPECT_EQ(run->compiler_settings, "R- Q- O+");
  // Empty compiler settings are valid; the quotes around them must still be there.
  ASSERT_TRUE(ParseRunLine(ValidationRunLine("22.12.2026", "03:04:05", "k", "2.0.1", "")));
  EXPECT_EQ(ParseRunLine(ValidationRunLine("22.12.2026", "03:04:05", "k", "2.0.1", ""))->kind,
            "validation");

  // The processor text may hold " / " itself; the feature text never does.
  const std::optional<SystemLineFields> system =
      ParseSystemLine(SystemLine("Linux 6.1", "Brand A / B, 3000.0 MHz", "Intel MMX SSE"));
  // The line holds " / " twice, and the split has to be at the last one: "Brand A / B, 3000.0 MHz"
  // before it and "Intel MMX SSE" after it.
  ASSERT_TRUE(system);
  EXPECT_EQ(system->os, "Linux 6.1");
  EXPECT_EQ(system->cpu, "Brand A / B, 3000.0 MHz");
  EXPECT_EQ(system->features, "Intel MMX SSE");

  // Apart from the empty text, each line has one defect: no time in the bracket, an unknown kind,
  // no closing full stop, no " / " before the features, or no CPU part. Both parsers get every
  // line, and neither may take it.
  for (const char* not_header : {"", "[12/22/26] Running \"k\" benchmark version 1 with compiler settings: \"\".",
                                 "[d t] Running \"k\" profiling version 1 with compiler settings: \"\".",
                                 "[d t] Running \"k\" benchmark version 1 with compiler settings: \"x\"",
                                 "OS: \"x\". CPU :\"no features\".", "OS: \"x\"."}) {
    EXPECT_FALSE(ParseRunLine(not_header)) << not_header;
    EXPECT_FALSE(ParseSystemLine(not_header)) << not_header;
  }
}

TEST(ResultsReader, ReportLinesOfEveryKindAndWhyOthersAreRefused) {
  // The kind and total count only for accepted lines and the reason only for refused ones, so the
  // other members are mere fillers in each row.
  struct Case {
    const char* line;
    bool ok;
    ReportLineKind kind;
    long long total;
    const char* reason;
  } cases[] = {
      {"Trim_A_IA32_1_a\t8\t67\t43\t110", true, ReportLineKind::Benchmark, 110, ""},
      {"Trim_A_IA32_1_a\tFailed\t9999\t9999\t9999", true, ReportLineKind::BenchmarkFailure, 9999, ""},
      {"Trim_A_IA32_1_a\tC\tPassed", true, ReportLineKind::Verdict, 0, ""},
      {"Trim_A_IA32_1_a\t0\tFailed", true, ReportLineKind::Verdict, 0, ""},
      {"Trim_A_IA32_1_a\tC", true, ReportLineKind::AlignCheck, 0, ""},
      {"Trim_A_IA32_1_a\t8\t67\t43", false, {}, 0,
       "a report line has 2, 3 or 5 tab-separated fields, this one 4"},
      {"Trim_A_IA32_1_a", false, {}, 0, "a report line has 2, 3 or 5 tab-separated fields, this one 1"},
      {"\t8\t67\t43\t110", false, {}, 0, "a report line starts with the candidate name, this one with a tab"},
      {"Trim_A_IA32_1_a\tc\tPassed", false, {}, 0,
       "the alignment digit \"c\" is not one hexadecimal digit"},
      {"Trim_A_IA32_1_a\t8\tpassed", false, {}, 0, "a verdict is \"Passed\" or \"Failed\", not \"passed\""},
      {"Trim_A_IA32_1_a\t8\t67\t-43\t24", false, {}, 0, "the score \"-43\" is not a whole number"},
      {"Trim_A_IA32_1_a\t8\t67\t43\t111", false, {}, 0,
       "the total 111 is not SubBench1 + SubBench2 (110)"},
      {"Trim_A_IA32_1_a\tFailed\t9999\t9999\t0", false, {}, 0,
       "a failure line holds 9999 in every score field, this one \"0\""},
      // A number too long to be a score was called no whole number.
      {"Trim_A_IA32_1_a\t8\t12345678901234567890\t1\t1", false, {}, 0,
       "the score 12345678901234567890 is larger than any score (at most 15 digits)"},
  };
  // The number of fields picks the kind: five make a benchmark line, or a failure line if the
  // second is "Failed"; three make a verdict and two an alignment check. The total is checked
  // against its parts, so 67 + 43 passes with 110 and is refused with 111.
  for (const Case& c : cases) {
    std::string reason;
    const std::optional<ReportLineFields> fields = ParseReportLine(c.line, reason);
    // Must be an ASSERT, because the optional is dereferenced below when the row expects success.
    ASSERT_EQ(fields.has_value(), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(fields->kind, c.kind) << c.line;
      EXPECT_EQ(fields->name, "Trim_A_IA32_1_a") << c.line;
      EXPECT_EQ(fields->total, c.total) << c.line;
    } else {
      EXPECT_EQ(reason, c.reason) << c.line;
    }
  }
  EXPECT_EQ(SplitFields("a\t\tb"), (std::vector<std::string>{"a", "", "b"}));
  // A text with n tabs has n + 1 fields, so an empty text is one empty field and not none.
  EXPECT_EQ(SplitFields(""), (std::vector<std::string>{""}));
}

TEST(ResultsReader, WholeBlocksInFileOrder) {
  const ResultsText text = ParseResultsText(
      CrLf({kRun, kSystem, "Trim_A_IA32_1_a\t8\t67\t43\t110", "Trim_B_PAS_1_a\tFailed\t9999\t9999\t9999",
            "", kRun, kSystem, "Trim_A_IA32_1_a\t8\t66\t43\t109", ""}));
  EXPECT_TRUE(text.problems.empty());
  ASSERT_EQ(text.blocks.size(), 2u);
  EXPECT_EQ(text.blocks[0].line, 1);
  EXPECT_EQ(text.blocks[1].line, 6);
  EXPECT_EQ(text.blocks[0].system.cpu.substr(0, 8), "AMD EPYC");
  // An ASSERT, since the next line reads the second element. The failure line stays in the block
  // as a report line of its own kind and is no problem of the file.
  ASSERT_EQ(text.blocks[0].lines.size(), 2u);
  EXPECT_EQ(text.blocks[0].lines[1].kind, ReportLineKind::BenchmarkFailure);
  EXPECT_EQ(text.blocks[1].lines[0].total, 109);
}

TEST(ResultsReader, DamageIsReportedByLineAndWhatIsWholeIsKept) {
  // The problems are pairs of a line number, counted from 1, and the reason; their order counts as
  // well. The block count covers the blocks that are kept, including those with a problem inside.
  struct Case {
    const char* why;
    // The binary row gives its length, 7, because a string built from the bare literal would stop
    // at the first zero byte. Its literal is split after \x7f, since the E that follows would
    // otherwise be read as a further hexadecimal digit.
    std::string bytes;
    std::size_t blocks;
    std::vector<std::pair<int, std::string>> problems;
  } cases[] = {
      {"a block without its system line is left out", CrLf({kRun, "A\t8\t1\t2\t3", "", kRun, kSystem, ""}),
       1, {{2, "no system line after the run line of line 1; the block is left out"}}},
      {"a wrong line is skipped, its block kept", CrLf({kRun, kSystem, "A\t8\t1\t2", "B\t0\t1\t2\t3", ""}),
       1, {{3, "a report line has 2, 3 or 5 tab-separated fields, this one 4"}}},
      {"a block that runs into the next", CrLf({kRun, kSystem, "A\t8\t1\t2\t3", kRun, kSystem, ""}), 2,
       {{4, "the block of line 1 is not closed by an empty line"}}},
      {"a file cut short inside a block", CrLf({kRun, kSystem, "A\t8\t1\t2\t3"}), 1,
       {{3, "the file ends inside the block of line 1 (no closing empty line)"}}},
      {"a file cut short after the run line", kRun + "\r\n", 0,
       {{1, "the file ends after the run line of line 1; the block is left out"}}},
      {"LF line ends are read and reported once", kRun + "\n" + kSystem + "\nA\t8\t1\t2\t3\n\n", 1,
       {{1, "the line ends with a lone LF or CR, not CR LF (and so do 3 more lines)"}}},
      {"a missing last line end", CrLf({kRun, kSystem, "A\t8\t1\t2\t3"}) + "\r\nB", 1,
       {{5, "not a run line; a block starts with \"[<date> <time>] Running ...\""},
        {5, "the last line has no line end"}}},
      {"a foreign file is reported once, not per line", "# notes\nline 2\nline 3\n", 0,
       {{1, "not a run line; a block starts with \"[<date> <time>] Running ...\""},
        {1, "the line ends with a lone LF or CR, not CR LF (and so do 2 more lines)"}}},
      {"a second system line", CrLf({kRun, kSystem, kSystem, "A\t8\t1\t2\t3", ""}), 1,
       {{3, "a second system line in the block of line 1"}}},
      {"a byte-order mark is skipped, said once", "\xEF\xBB\xBF" + CrLf({kRun, kSystem, "A\t8\t1\t2\t3", ""}), 1,
       {{1, "the file starts with a UTF-8 byte-order mark, which is skipped"}}},
      {"a line longer than any is skipped unread", CrLf({kRun, kSystem, std::string(70000, '\t'), "A\t8\t1\t2\t3", ""}),
       1, {{3, "the line is 70000 bytes long, longer than any line of a results file (65536); it is skipped"}}},
      {"a name longer than any", CrLf({kRun, kSystem, std::string(300, 'N') + "\t8\t1\t2\t3", "A\t8\t1\t2\t3", ""}),
       1, {{3, "the candidate name is 300 bytes long, longer than any (255)"}}},
      {"binary bytes", std::string("\x7f" "ELF\0\0\x01", 7), 0,
       {{1, "not a run line; a block starts with \"[<date> <time>] Running ...\""},
        {1, "the last line has no line end"}}},
  };
  // A line end problem is reported once with a count: in the LF row the run line, system line,
  // report line and empty line make four, so the first is named and "3 more" follow. A lost run
  // line is likewise named once, not for each line of a foreign file.
  for (const Case& c : cases) {
    const ResultsText text = ParseResultsText(c.bytes);
    EXPECT_EQ(text.blocks.size(), c.blocks) << c.why;
    std::vector<std::pair<int, std::string>> problems;
    // Turned into pairs so that a whole list can be compared at once, and gtest prints both lists
    // when they differ.
    for (const ResultsProblem& p : text.problems) problems.emplace_back(p.line, p.reason);
    EXPECT_EQ(problems, c.problems) << c.why;
  }
}

TEST(ResultsReader, FilesThatCannotBeReadSayWhy) {
  TempFolder folder("reader");
  ASSERT_EQ(mkdir(folder.path("dir.txt").c_str(), 0755), 0);
  // The block has no report lines and is whole all the same: a run line, a system line and the
  // closing empty line are enough.
  WriteFileBytes(folder.path("ok.txt"), CrLf({kRun, kSystem, ""}));
  EXPECT_EQ(ReadResultsFile(folder.path("ok.txt")).blocks.size(), 1u);
  // The device opens without an error and never comes to an end, so it has to be refused for its
  // file type before anything is read to the end.
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {folder.path("missing.txt"), "No such file or directory"},
      {folder.path("dir.txt"), "Is a directory"},
      {"/dev/zero", "Not a regular file"},
  };
  for (const Case& c : cases) {
    try {
      ReadResultsFile(c.path);
      // The remaining paths are still tried after this failure; FAIL would end the test at the
      // first one.
      ADD_FAILURE() << c.path << ": no error";
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot open file \"" + c.path + "\". " + c.reason);
    }
  }
}

// The tag is what follows "Benchmark_" or "Validation_" up to the extension, and it may hold
// underscores itself. The folder plays no part. An empty tag, another word in that place and a
// name of another form all give an empty string.
TEST(ResultsReader, TagFromTheFileName) {
  EXPECT_EQ(ResultsFileTag("/x/Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F25_M1.txt"), "Blended_SSE2_AMD_F25_M1");
  EXPECT_EQ(ResultsFileTag("Trim_1.0.0_Validation_Yonah.txt"), "Yonah");
  EXPECT_EQ(ResultsFileTag("Trim_1.0.0_Results_Yonah.txt"), "");
  EXPECT_EQ(ResultsFileTag("Trim_1.0.0_Benchmark_.txt"), "");
  EXPECT_EQ(ResultsFileTag("laptop.txt"), "");
}

TEST(ResultsReader, FiguresOfTheProcessorDescription) {
  // Without its clock the description also loses one comma, so "X, 800.0 MHz" becomes "X". A
  // "logical CPUs" figure goes before "CPU cores", which gives 8 and not 4 in the second row; with
  // neither the result is 1, and the physical count is not used.
  struct Case {
    const char* cpu;
    // Empty where the text names no clock, which keeps that case apart from a figure of zero.
    std::optional<double> mhz;
    const char* without_clock;
    int logical;
  } cases[] = {
      {"AMD EPYC (AuthenticAMD), 2445.4 MHz, 15 CPU cores, 1 physical CPUs", 2445.4,
       "AMD EPYC (AuthenticAMD), 15 CPU cores, 1 physical CPUs", 15},
      {"X (GenuineIntel), 2992,9 MHz, 8 logical CPUs, 4 CPU cores, 1 physical CPUs", 2992.9,
       "X (GenuineIntel), 8 logical CPUs, 4 CPU cores, 1 physical CPUs", 8},
      {"X, 800.0 MHz", 800.0, "X", 1},
      {"no clock at all", std::nullopt, "no clock at all", 1},
  };
  for (const Case& c : cases) {
    // Compared exactly, without tolerance, so the parser must arrive at the same double as the
    // literal. The decimal comma of "2992,9" is read like a point.
    EXPECT_EQ(ClockMegahertz(c.cpu), c.mhz) << c.cpu;
    EXPECT_EQ(CpuWithoutClock(c.cpu), c.without_clock) << c.cpu;
    EXPECT_EQ(LogicalProcessors(c.cpu), c.logical) << c.cpu;
  }
}

}  // namespace
}  // namespace kestrel
