// Reading results files back. A file is a sequence of blocks: a run line, a
// system line, the report lines and one empty line, every line ending in
// CR LF. The reader keeps what can still be read and records every deviation
// as a problem with its line number, so that a damaged or foreign file is
// reported, never fatal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "report/results_file.h"

namespace kestrel {

// "[<date> <time>] Running "<executable>" <kind> version <version> with
// compiler settings: "<settings>"." The date is the text before the first
// blank inside the brackets, the time the rest (a long time format may hold
// a blank of its own, as in "3:04:05 AM").
struct RunLineFields {
  std::string date;
  std::string time;
  std::string executable;
  std::string kind;  // "validation" or "benchmark"
  std::string version;
  std::string compiler_settings;
};
std::optional<RunLineFields> ParseRunLine(const std::string& line);

// "OS: "<os>". CPU :"<cpu> / <features>"." The processor description may
// itself hold " / ", the feature text (vendor name and feature names) never,
// so the last one divides them.
struct SystemLineFields {
  std::string os;
  std::string cpu;
  std::string features;
};
std::optional<SystemLineFields> ParseSystemLine(const std::string& line);

enum class ReportLineKind {
  AlignCheck,        // name, digit
  Verdict,           // name, digit, "Passed" or "Failed"
  Benchmark,         // name, digit, SubBench1, SubBench2, total
  BenchmarkFailure,  // name, "Failed", "9999", "9999", "9999"
};

struct ReportLineFields {
  ReportLineKind kind = ReportLineKind::AlignCheck;
  int line = 0;         // 1-based line number in its file; 0 when read alone
  std::string name;
  char digit = 0;       // the alignment digit; 0 on a failure line
  bool passed = false;  // verdict lines
  long long sub_bench1 = 0;
  long long sub_bench2 = 0;
  long long total = 0;
};
// The longest candidate name a report line may hold: far beyond any
// registered name, and short enough that a table of them stays a table.
constexpr std::size_t kLongestCandidateName = 255;

// The line's fields, or nothing with `reason` saying what is wrong.
std::optional<ReportLineFields> ParseReportLine(const std::string& line, std::string& reason);

struct ResultsBlock {
  int line = 0;  // 1-based number of its run line
  RunLineFields run;
  SystemLineFields system;
  std::vector<ReportLineFields> lines;
  // ResultsBlockDigest of its lines as the file holds them, run line to the
  // last line before the closing empty line: the key of its run record.
  std::string digest;
  // Closed by its empty line; a block the file ends inside may still be
  // being written.
  bool closed = false;
};

struct ResultsProblem {
  int line = 0;  // 1-based
  std::string reason;
};

struct ResultsText {
  std::vector<ResultsBlock> blocks;  // every block with both header lines, file order
  std::vector<ResultsProblem> problems;
};

// The longest line a results file holds: the run line names the executable
// by its path, the system line the processor and its features, both far
// shorter. Longer lines are reported and skipped unread.
constexpr std::size_t kLongestLine = 64 * 1024;

// Blocks without a system line are dropped; a block that is not closed by an
// empty line is kept (its lines are whole) and reported; report lines that
// cannot be read are reported and left out. A UTF-8 byte-order mark at the
// start (as editors on Windows save CR LF text) is skipped and reported.
ResultsText ParseResultsText(const std::string& bytes);

// A results file that cannot be read: what() is "Cannot open file
// "<path>". <reason>", and the two parts are kept for callers that word the
// message their own way.
class ResultsFileError : public FileError {
 public:
  ResultsFileError(std::string path, std::string reason);
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// Reads and parses a file. Throws ResultsFileError for a file that is
// missing, a folder, not a regular file or larger than any results file
// grows.
ResultsText ReadResultsFile(const std::string& path);

// The tag of a file named Trim_<version>_Validation_<tag>.txt or
// Trim_<version>_Benchmark_<tag>.txt, folders ignored; empty for any other
// name.
std::string ResultsFileTag(const std::string& path);

// Figures of a processor description ("<text>, <clock> MHz<counts>"): the
// clock rate in either decimal separator; the description without it, which
// stays the same between runs on one machine; the number of logical
// processors. That is always the first count of the suffix: a later count
// divides it by threads per core or cores per package, which are 1 whenever
// the parts before it are left out. Without a suffix there is one.
std::optional<double> ClockMegahertz(const std::string& cpu);
std::string CpuWithoutClock(const std::string& cpu);
// The description without the clock and the processor counts: the counts
// are those the run was allowed, so they change with its pinning.
std::string CpuWithoutCounts(const std::string& cpu);
int LogicalProcessors(const std::string& cpu);

}  // namespace kestrel
