/*
 * Compares two results files candidate by candidate and prints a table with a verdict per row and
 * a closing summary. RunCompare loads both files, turns them into absolute or relative figures,
 * and prints the heading and notes before the rows. Each row takes its medians and its judgement
 * from the same figures; judging also adds to a Tally, which the summary reads, so the rows must
 * be complete before it is printed. Whether both sides have at least two blocks is decided once
 * and selects the test, the columns and the wording throughout.
 */
#include "app/results/compare.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "app/results/relative.h"
#include "app/results/results_input.h"
#include "app/results/statistics.h"
#include "app/results/text_table.h"
#include "benchmark/spread.h"
#include "report/run_record.h"

namespace kestrel::results {

namespace {

using Align = TextTable::Align;

// The pointer leads into runs.candidates and holds only as long as that vector is not changed;
// null means the side lacks the candidate.
const CandidateFigures* Find(const Figures& runs, const std::string& name) {
  for (const CandidateFigures& candidate : runs.candidates) {
    if (candidate.name == name) return &candidate;
  }
  return nullptr;
}

// The sign is printed for increases too, so 2.5 becomes "+2.5 %" and a slower candidate stands out
// from a faster one.
std::string Percent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f %%", value);
  return text;
}

// The median as the table shows it: empty for a candidate the file lacks;
// ratios to the reference with four decimals.
std::string MedianText(const CandidateFigures* runs, const std::vector<double> CandidateFigures::*field,
                       bool relative) {
  // A missing candidate gives an empty cell, while one that is present without a single score
  // gives "Failed". Both must be settled before Median, which needs values.
  if (runs == nullptr) return "";
  if ((runs->*field).empty()) return "Failed";
  const double median = Median(runs->*field);
  if (!relative) return FormatFigure(median);
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", median);
  return text;
}

void DescribeSide(const char* label, const InputFile& file, const Figures& runs, const BenchmarkRuns& blocks,
                  std::ostream& out) {
  // Needs at least one block; SideFigures has made sure of that before RunCompare calls this. The
  // first and last block give the time span, the last one also the machine.
  const ResultsBlock& first = *runs.blocks.front();
  const ResultsBlock& last = *runs.blocks.back();
  out << label << Printable(file.path) << ", " << Printable(file.Label()) << ", " << runs.blocks.size()
      << (runs.blocks.size() == 1 ? " block" : " blocks") << " (" << first.run.date << " "
      << first.run.time;
  if (runs.blocks.size() > 1) out << " to " << last.run.date << " " << last.run.time;
  out << ")\n      " << Printable(last.system.cpu + " / " + last.system.features + "; " + last.system.os) << "\n";
  // The line is left out when the file has no run records or none belongs to the last block.
  if (const RunRecord* record = blocks.records != nullptr ? blocks.records->Of(last) : nullptr) {
    out << "      " << Printable(RunLikeness(record)) << "\n";
  }
}

// Whether a candidate's code is the same on both sides, as the runs'
// records say: "same", "changed" or "unknown".
std::string CodeChange(const BenchmarkRuns& base, const BenchmarkRuns& next, const std::string& name) {
  // Slot 0 is BASE and slot 1 NEW; a slot stays empty when that side lacks the candidate or its
  // fingerprint.
  std::string versions[2];
  const BenchmarkRuns* sides[] = {&base, &next};
  for (int side = 0; side < 2; ++side) {
    for (const CandidateRuns& candidate : sides[side]->candidates) {
      if (candidate.name == name) versions[side] = candidate.fingerprint;
    }
  }
  // Tested first, because two empty fingerprints are equal and would pass for "same".
  if (versions[0].empty() || versions[1].empty()) return "unknown";
  return versions[0] == versions[1] ? "same" : "changed";
}

bool AnyCodeKnown(const BenchmarkRuns& base, const BenchmarkRuns& next) {
  // Looking through BASE's candidates is enough: one that is only in NEW has no fingerprint in
  // BASE and so is always "unknown".
  for (const CandidateRuns& candidate : base.candidates) {
    if (CodeChange(base, next, candidate.name) != "unknown") return true;
  }
  return false;
}

// Filled by JudgeChange alone, so it covers just the candidates with totals on both sides. Each
// adds one to faster, slower or unchanged, and one to ratios or zero_totals, so both groups have
// the same sum.
struct Tally {
  int faster = 0;
  int slower = 0;
  int unchanged = 0;
  double log_sum = 0;
  int ratios = 0;
  int zero_totals = 0;  // candidates with a zero median total on a side: no ratio
};

// Finished cell texts; an empty one means that the figure does not exist for this row.
struct Judgement {
  std::string change;
  std::string p;  // with the U test only
  std::string result;
};

// The change of one candidate present on both sides with totals on both.
Judgement JudgeChange(const CandidateFigures& b, const CandidateFigures& n, bool u_test, Tally& tally) {
  // Both total lists must hold a value; Judge sees to that.
  Judgement j;
  const double from = Median(b.total);
  const double to = Median(n.total);
  // Medians of 200 and 190 give 100 * (190 - 200) / 200, shown as "-5.0 %". With a BASE median of
  // 0 there is nothing to divide by and the cell stays empty.
  if (from > 0) j.change = Percent(100 * (to - from) / from);
  // Stricter than the line above, as the logarithm needs both medians above zero: a NEW median of
  // 0 still shows "-100.0 %" but would turn log_sum into minus infinity.
  if (from > 0 && to > 0) {
    tally.log_sum += std::log(to / from);
    ++tally.ratios;
  } else {
    ++tally.zero_totals;
  }
  int direction = 0;  // -1 faster, +1 slower
  // u_test speaks for the two files as a whole, so this candidate's own totals are counted again.
  // One with a single total on a side falls back to the noise band, and its p cell stays empty.
  if (u_test && b.total.size() >= 2 && n.total.size() >= 2) {
    const UTestResult test = MannWhitneyU(b.total, n.total);
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", test.p);
    j.p = text;
    // BASE's values ranking above NEW's more often than not: NEW is faster.
    const double half = static_cast<double>(b.total.size() * n.total.size()) / 2;
    if (test.p < kSignificanceLevel) direction = test.u_base > half ? -1 : +1;
    // Holds only while direction is 0; the branches below replace it.
    j.result = "not significant";
  } else {
    // Exactly 3 % still counts as noise, as the text of PrintMethod promises. Lower scores are
    // better, hence -1 when NEW is below BASE.
    if (Spread(from, to) > kNoiseSpreadPercent) direction = to < from ? -1 : +1;
    j.result = "noise";
  }
  if (direction < 0) {
    j.result = "faster";
    ++tally.faster;
  } else if (direction > 0) {
    j.result = "slower";
    ++tally.slower;
  } else {
    ++tally.unchanged;
  }
  return j;
}

// The order matters: the null checks guard the dereferences after them, and "failed in both" must
// come before the two one-sided cases, which would otherwise claim it. Rows that return here leave
// the tally untouched.
Judgement Judge(const CandidateFigures* b, const CandidateFigures* n, bool u_test, Tally& tally) {
  if (b == nullptr) return {"", "", "only in NEW"};
  if (n == nullptr) return {"", "", "only in BASE"};
  if (b->total.empty() && n->total.empty()) return {"", "", "failed in both"};
  if (b->total.empty()) return {"", "", "failed in BASE"};
  if (n->total.empty()) return {"", "", "failed in NEW"};
  return JudgeChange(*b, *n, u_test, tally);
}

bool SameFile(const std::string& a, const std::string& b) {
  // equivalent compares the files themselves, not their names, so "a.txt" and "./a.txt" are the
  // same. The error code keeps it from throwing; on an error the answer is false and merely no
  // note is printed.
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// What makes the changes below mean something other than a change of code.
void PrintCaveats(const CompareOptions& options, const BenchmarkRuns& base, const BenchmarkRuns& next,
                  std::ostream& out) {
  // At most one note appears, and the same file comes first. The machines are those of each side's
  // last block.
  if (SameFile(options.base, options.next)) {
    out << "Note: BASE and NEW are the same file; the comparison shows no change of code.\n";
  } else if (MachineKey(base.blocks.back().system) != MachineKey(next.blocks.back().system)) {
    out << "Note: BASE and NEW come from different machines; the changes are the machines' as much as "
           "the code's.\n";
  }
}

void PrintMethod(int base_count, int next_count, bool u_test, std::ostream& out) {
  if (!u_test) {
    out << "Scores are medians of the blocks; with a single block on a side, a change whose "
           "spread is 3.0 % or less is noise.\n\n";
    return;
  }
  out << "Scores are medians of the blocks; a change is significant where a two-sided "
         "Mann-Whitney U test over the totals gives p < 0.05.\n";
  // Even a complete separation of the two sides has a smallest possible p. In an exact test 3 and
  // 3 blocks give 2/20 = 0.1, while 4 and 4 give 2/70, about 0.029. Without this line a table full
  // of "not significant" could be read as proof of no change.
  if (SmallestTwoSidedP(base_count, next_count) >= kSignificanceLevel) {
    out << "With " << base_count << " and " << next_count
        << " blocks no change can reach p < 0.05; gather at least 4 blocks a side.\n";
  }
  out << "\n";
}

// The three lists must grow together, and add_row in RunCompare must fill the same columns in the
// same order: eight fixed ones, p with the U test, Code when known, then Result. That makes nine
// to eleven cells a row.
TextTable MakeTable(bool u_test, bool code) {
  std::vector<Align> columns{Align::Left,  Align::Right, Align::Right, Align::Right, Align::Right,
                             Align::Right, Align::Right, Align::Right};
  std::vector<std::string> header{"", "SubBench1", "", "SubBench2", "", "Bench", "", "Change"};
  std::vector<std::string> sides{"Candidate", "base", "new", "base", "new", "base", "new", ""};
  if (u_test) {
    columns.push_back(Align::Right);
    header.push_back("p");
    sides.push_back("");
  }
  if (code) {
    columns.push_back(Align::Left);
    header.push_back("Code");
    sides.push_back("");
  }
  columns.push_back(Align::Left);
  header.push_back("Result");
  sides.push_back("");
  // Two heading rows: the upper one names a score over its pair of columns, the lower one tells
  // base from new.
  TextTable table(columns);
  table.AddRow(header);
  table.AddRow(sides);
  return table;
}

void PrintSummary(const Tally& tally, bool u_test, std::ostream& out) {
  out << "\n";
  // A zero total (a run faster than the score's resolution) has no ratio;
  // such candidates are left out of the mean, and the line says how many.
  const std::string zeros = tally.zero_totals == 0 ? std::string()
                            : " (" + std::to_string(tally.zero_totals) +
                                  (tally.zero_totals == 1 ? " candidate" : " candidates") +
                                  " with a zero total left out)";
  // Three cases: some ratios exist, or totals exist but each pair has a zero in it, or no
  // candidate has totals on both sides.
  if (tally.ratios > 0) {
    // The mean of the logarithms, raised back, treats a halving and a doubling alike: ratios of
    // 0.5 and 2 give 1, where their plain average would be 1.25.
    const double mean = std::exp(tally.log_sum / tally.ratios);
    char text[64];
    std::snprintf(text, sizeof text, "%.4f (%s)", mean, Percent(100 * (mean - 1)).c_str());
    out << "Geometric mean of the ratios NEW/BASE over " << tally.ratios << " candidates" << zeros << ": " << text;
  } else if (tally.zero_totals > 0) {
    out << "No geometric mean: no candidate has a total above zero on both sides" << zeros;
  } else {
    out << "No candidate has a total on both sides";
  }
  // Candidates with a zero total are in these counts, though they are left out of the mean.
  out << "; " << tally.faster << " faster, " << tally.slower << " slower, " << tally.unchanged
      << (u_test ? " not significant" : " within noise") << ".\n";
}

// Which blocks' scores are unrounded, from their run records.
void PrintMeasured(const Figures& base, const Figures& next, std::ostream& out) {
  // Nothing is said when no block has unrounded scores; with some but not all, say 2 of 5, the
  // line gives both numbers, since the medians then mix two resolutions.
  const int measured = base.measured_blocks + next.measured_blocks;
  if (measured == 0) return;
  const std::size_t blocks = base.blocks.size() + next.blocks.size();
  if (static_cast<std::size_t>(measured) == blocks) {
    out << "The scores are the run records' unrounded measurements.\n";
    return;
  }
  out << "The scores of " << measured << " of " << blocks << " blocks are their run records' unrounded "
      << "measurements; the others' are whole score units.\n";
}

// With --relative, which reference the ratios are to and what was left out.
void PrintReference(const Figures& base, const Figures& next, std::ostream& out) {
  // Both sides are built under the same option, so BASE's flag stands for both.
  if (!base.relative) return;
  const std::size_t left_out = base.left_out.size() + next.left_out.size();
  out << "Scores are divided by the scores of " << kReferenceCandidate << " in the same block";
  if (left_out > 0) out << "; left out " << left_out << (left_out == 1 ? " block" : " blocks") << " without it";
  out << ".\n";
}

// The figures of one side; false, after saying why, when no block is left.
bool SideFigures(const CompareOptions& options, const std::string& path, const BenchmarkRuns& runs,
                 Figures& figures, std::ostream& err) {
  figures = options.relative ? RelativeFigures(runs) : AbsoluteFigures(runs);
  // Reported even when other blocks remain, so that a shorter series does not go unnoticed.
  ReportLeftOut(path, figures.left_out, err);
  if (!figures.blocks.empty()) return true;
  Diagnose(path, std::string("no benchmark block with ") + kReferenceCandidate + " to divide by", err);
  return false;
}

}  // namespace

int RunCompare(const CompareOptions& options, std::ostream& out, std::ostream& err) {
  InputFile base_file, next_file;
  BenchmarkRuns base_runs, next_runs;
  // Both files are loaded before either result is tested, so one run reports what is wrong with
  // each; SideFigures below is called in the same way. The false asks for all benchmark blocks,
  // not just the last.
  const bool base_ok = LoadBenchmarkRuns(options.base, false, base_file, base_runs, err);
  const bool next_ok = LoadBenchmarkRuns(options.next, false, next_file, next_runs, err);
  if (!base_ok || !next_ok) return 1;
  Figures base, next;
  const bool base_figures = SideFigures(options, options.base, base_runs, base, err);
  const bool next_figures = SideFigures(options, options.next, next_runs, next, err);
  if (!base_figures || !next_figures) return 1;

  // Counted from the figures, not from the loaded runs: with --relative a block without the
  // reference is gone by now and must not help to reach the two blocks the U test needs.
  const int base_count = static_cast<int>(base.blocks.size());
  const int next_count = static_cast<int>(next.blocks.size());
  const bool u_test = base_count >= 2 && next_count >= 2;
  DescribeSide("BASE: ", base_file, base, base_runs, out);
  DescribeSide("NEW:  ", next_file, next, next_runs, out);
  PrintCaveats(options, base_runs, next_runs, out);
  PrintMethod(base_count, next_count, u_test, out);

  // With the candidates' code fingerprints recorded, whether a change of
  // score goes with a change of code.
  const bool code = AnyCodeKnown(base_runs, next_runs);
  TextTable table = MakeTable(u_test, code);
  Tally tally;
  // One of the two pointers may be null, never both, as the name is taken from whichever is there.
  const auto add_row = [&](const CandidateFigures* b, const CandidateFigures* n) {
    std::vector<std::string> row{b != nullptr ? b->name : n->name};
    // Pointers to members let one loop fill the three pairs of columns, in the order of
    // MakeTable's headings.
    for (const auto field : {&CandidateFigures::sub_bench1, &CandidateFigures::sub_bench2, &CandidateFigures::total}) {
      row.push_back(MedianText(b, field, options.relative));
      row.push_back(MedianText(n, field, options.relative));
    }
    // Judge also adds to the tally, so it must be called exactly once per candidate.
    const Judgement j = Judge(b, n, u_test, tally);
    row.push_back(j.change);
    if (u_test) row.push_back(j.p);
    // The name is the row's first cell.
    if (code) row.push_back(CodeChange(base_runs, next_runs, row.front()));
    row.push_back(j.result);
    table.AddRow(row);
  };
  // BASE's candidates come first in BASE's order, paired with NEW's where there is one. The second
  // loop appends those that only NEW has; its test keeps the paired ones from appearing, and being
  // counted, twice.
  for (const CandidateFigures& candidate : base.candidates) add_row(&candidate, Find(next, candidate.name));
  for (const CandidateFigures& candidate : next.candidates) {
    if (Find(base, candidate.name) == nullptr) add_row(nullptr, &candidate);
  }
  table.Print(out);
  PrintSummary(tally, u_test, out);
  PrintReference(base, next, out);
  PrintMeasured(base, next, out);
  return 0;
}

}  // namespace kestrel::results
