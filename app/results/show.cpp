/*
 * Prints the blocks of results files for a reader: lines about the run and its record, then a
 * table whose columns depend on what the block holds. RunShow loads each file, reads its records
 * and passes the blocks one by one to ShowBlock. For relative scores it first looks up the block's
 * reference line, and skips and reports blocks that have none. Tables go to out and complaints to
 * err, and a file that cannot be loaded does not stop the ones after it.
 */
#include "app/results/show.h"

#include <cstdio>
#include <optional>
#include <ostream>

#include "app/results/relative.h"
#include "app/results/results_input.h"
#include "app/results/text_table.h"
#include "report/run_record.h"
#include "sysinfo/cpu_features.h"

namespace kestrel::results {

namespace {

using Align = TextTable::Align;

// Always four decimals, so a ratio of 0.75 reads 0.7500 and the right-aligned columns line up.
std::string RatioText(long long value, long long reference) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", Ratio(value, reference));
  return text;
}

// With a reference, the scores are divided by its scores.
void ShowBlock(const InputFile& file, const FileRecords& records, std::size_t index,
               const std::optional<ReportLineFields>& reference, std::ostream& out) {
  // index counts from zero and must be below the number of blocks; the heading shows it plus one.
  const ResultsBlock& block = file.text.blocks[index];
  const RunRecord* record = records.Of(block);
  // Every text of the file is printed as Printable gives it: a name may hold
  // anything, and raw control bytes would reach the terminal.
  out << "==> " << Printable(file.path) << ": block " << index + 1 << " of " << file.text.blocks.size()
      << ", line " << block.line << "\n";
  out << "Machine:  " << (file.tag.empty() ? "(the file name carries no tag)" : Printable(file.tag)) << "\n";
  out << "CPU:      " << Printable(block.system.cpu) << "\n";
  out << "Features: " << Printable(block.system.features) << "\n";
  out << "OS:       " << Printable(block.system.os) << "\n";
  out << "Run:      " << block.run.kind << " on " << Printable(block.run.date) << " at "
      << Printable(block.run.time) << ", \"" << Printable(block.run.executable) << "\" version "
      << Printable(block.run.version) << ", compiler settings \"" << Printable(block.run.compiler_settings)
      << "\"\n";
  // The record tells runs of other builds, narrowings and code apart.
  if (record != nullptr) {
    // The line is left open here: schedule, timing, check and host are added only where they
    // apply, and the processor features below begin with the line break that ends it.
    out << "Record:   " << Printable(RunDescription(record)) << " (" << record->candidates << " candidates)";
    if (!record->schedule.empty()) out << ", schedule " << Printable(record->schedule);
    if (record->kind == kRunKindBenchmark) {
      out << ", timing " << (record->timing.empty() ? std::string("default") : Printable(record->timing));
    }
    if (!record->check.empty()) out << ", check " << Printable(record->check);
    if (!record->host.empty()) out << ", on fleet host " << Printable(record->host);
    out << "\n          processor features beyond SSE3: " << Printable(ExtendedCpuFeatureText(record->cpu_features))
        << "\n";
    if (record->stability) {
      for (const std::string& line : record->stability->lines) out << "          " << Printable(line) << "\n";
    }
    if (!record->measurements.empty()) {
      out << "          unrounded measurements of " << record->measurements.size() << " lines in the record\n";
    }
    for (const std::string& text : record->left_out) out << "          left out: " << Printable(text) << "\n";
  } else if (!records.Empty()) {
    // Said only when the file has records for other runs; with no records at all, the same remark
    // would stand under every block. A block whose record was set aside gets it too.
    out << "Record:   none kept for this run (its commit, narrowing and code versions are unknown)\n";
  }
  out << "\n";
  // True only with a record at hand, so the rows below can look up fingerprints in it.
  const bool versions = record != nullptr && !record->fingerprints.empty();

  bool scores = false;
  bool verdicts = false;
  // The whole block is looked through before the table is built, since one line with a score or
  // verdict gives every row those columns.
  for (const ReportLineFields& line : block.lines) {
    scores = scores || line.kind == ReportLineKind::Benchmark ||
             line.kind == ReportLineKind::BenchmarkFailure;
    verdicts = verdicts || line.kind == ReportLineKind::Verdict;
  }
  // columns and header grow in step, and each row below adds its cells in the same order under the
  // same conditions. A block with scores and fingerprints but no verdicts has six columns.
  std::vector<Align> columns{Align::Left, Align::Left};
  std::vector<std::string> header{"Candidate", "Align"};
  if (scores) {
    columns.insert(columns.end(), {Align::Right, Align::Right, Align::Right});
    header.insert(header.end(), {"SubBench1", "SubBench2", "Bench"});
  }
  if (verdicts) {
    columns.push_back(Align::Left);
    header.push_back("Verdict");
  }
  if (versions) {
    columns.push_back(Align::Left);
    header.push_back("Code");
  }
  TextTable table(columns);
  table.AddRow(header);
  for (const ReportLineFields& line : block.lines) {
    std::vector<std::string> row{line.name, line.digit != 0 ? std::string(1, line.digit) : "-"};
    if (scores) {
      // Each score is divided by its own counterpart in the reference line, the total by the
      // total. Failures have no score to divide and read "Failed" either way.
      if (line.kind == ReportLineKind::Benchmark && reference) {
        row.insert(row.end(), {RatioText(line.sub_bench1, reference->sub_bench1),
                               RatioText(line.sub_bench2, reference->sub_bench2),
                               RatioText(line.total, reference->total)});
      } else if (line.kind == ReportLineKind::Benchmark) {
        row.insert(row.end(), {std::to_string(line.sub_bench1), std::to_string(line.sub_bench2),
                               std::to_string(line.total)});
      } else if (line.kind == ReportLineKind::BenchmarkFailure) {
        row.insert(row.end(), {"Failed", "Failed", "Failed"});
      } else {
        // Blank cells for a line without scores keep its verdict and code under their own
        // headings.
        row.insert(row.end(), {"", "", ""});
      }
    }
    if (verdicts) row.push_back(line.kind != ReportLineKind::Verdict ? "" : line.passed ? "Passed" : "Failed");
    if (versions) {
      const std::string* fingerprint = RunFingerprint(record, line.name);
      // A record may know the code of some candidates only; the others still need a cell.
      row.push_back(fingerprint != nullptr ? ShortFingerprint(*fingerprint) : "unknown");
    }
    table.AddRow(row);
  }
  if (block.lines.empty()) {
    out << "(no report lines)\n";
  } else {
    table.Print(out);
  }
}

}  // namespace

// One file that fails to load makes the status 1 for good, even when the others are shown. Blocks
// left out for want of a reference do not change it.
int RunShow(const ShowOptions& options, std::ostream& out, std::ostream& err) {
  int status = 0;
  bool first = true;
  std::size_t left_out = 0;
  for (const std::string& path : options.files) {
    InputFile file;
    if (!LoadInput(path, file, err)) {
      status = 1;
      continue;
    }
    std::vector<std::string> problems;
    // Made after LoadInput has dropped the empty blocks, so records are matched only with blocks
    // that can be shown.
    const FileRecords records(file, problems);
    for (const std::string& problem : problems) err << Printable(kProgramName + ": " + problem) << "\n";
    const std::size_t count = file.text.blocks.size();
    std::vector<int> without_reference;
    // LoadInput refuses a file without blocks, so count is at least 1 and count - 1 cannot wrap
    // around.
    for (std::size_t i = options.last ? count - 1 : 0; i < count; ++i) {
      std::optional<ReportLineFields> reference;
      if (options.relative) {
        reference = BlockReference(file.text.blocks[i]);
        if (!reference) {
          // Skipped before anything is printed. With the last block alone asked for, a file whose
          // last block lacks the reference shows nothing.
          without_reference.push_back(file.text.blocks[i].line);
          continue;
        }
      }
      // The blank line separates blocks across files as well. Skipped blocks do not reach this
      // point, so the output never begins with one.
      if (!first) out << "\n";
      first = false;
      ShowBlock(file, records, i, reference, out);
    }
    ReportLeftOut(path, without_reference, err);
    // Summed over the files for the closing line: one block in one file and two in another read
    // "left out 3 blocks".
    left_out += without_reference.size();
  }
  if (options.relative) {
    // Printed even when no block was shown, and then without the blank line before it.
    out << (first ? "" : "\n") << "Scores are divided by the scores of " << kReferenceCandidate
        << " in the same block";
    if (left_out > 0) out << "; left out " << left_out << (left_out == 1 ? " block" : " blocks") << " without it";
    out << ".\n";
  }
  return status;
}

}  // namespace kestrel::results
