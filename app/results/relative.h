// Scores divided by the reference measured in the same block. Raw totals of
// two machines, or of one machine at two moments, differ by the machine's
// speed and state as much as by the candidates; the reference candidate runs
// in every Benchmark All beside the others, so a score divided by the
// reference's score of the same block compares across blocks as a ratio.
// The site's ranking and the --relative of show and compare share this.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/results/results_input.h"

namespace kestrel::results {

inline constexpr char kReferenceCandidate[] = "Trim_RTL_Pas_1_a";

// The reference's scores in a block: its first benchmark line, the one the
// sort put first. Nothing when the block has no such line, only a failure
// line, or a score of 0 (nothing can be divided by it).
std::optional<ReportLineFields> BlockReference(const ResultsBlock& block);

// value ÷ reference.
double Ratio(long long value, long long reference);

// exp(mean(log v)); 0 for no values.
double GeometricMean(const std::vector<double>& values);

// One candidate's scores over several blocks, as plain numbers or as ratios.
struct CandidateFigures {
  std::string name;
  char digit = 0;  // of its last successful line
  std::vector<double> sub_bench1, sub_bench2, total;  // successful lines, block order
};

// What compare and show work on: every candidate in the order it first
// appears, with the blocks that went into the figures.
struct Figures {
  bool relative = false;
  std::vector<const ResultsBlock*> blocks;
  std::vector<CandidateFigures> candidates;
  std::vector<int> left_out;  // run lines of blocks without the reference
  // Blocks whose scores are their run record's unrounded measurements.
  int measured_blocks = 0;
};

// The scores as they are.
Figures AbsoluteFigures(const BenchmarkRuns& runs);
// Every score divided by the same score of the reference in its block;
// blocks without the reference are left out and listed.
Figures RelativeFigures(const BenchmarkRuns& runs);

// "kestrel-results: FILE:LINE: left out of --relative: no benchmark line of
// Trim_RTL_Pas_1_a in this block" for each block left out.
void ReportLeftOut(const std::string& path, const std::vector<int>& lines, std::ostream& err);

}  // namespace kestrel::results
