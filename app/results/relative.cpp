/*
 * Turns the benchmark lines of each block into score lists per candidate, either as they are or
 * divided by the reference's scores of the same block. Both public variants run through Collect,
 * which picks the reference with BlockReference and decides per block whether the lines' whole
 * units or the run record's unrounded measurements count. The resulting Figures point into the
 * runs passed in, so those must outlive them.
 */
#include "app/results/relative.h"

#include <cmath>
#include <ostream>

#include "report/run_record.h"

namespace kestrel::results {

namespace {

// Appends an entry for a new name, which keeps the candidates in order of first appearance. The
// returned reference holds only until the next call, since an append can move the vector's
// elements.
CandidateFigures& FiguresOf(std::vector<CandidateFigures>& candidates, const std::string& name) {
  for (CandidateFigures& figures : candidates) {
    if (figures.name == name) return figures;
  }
  candidates.push_back(CandidateFigures{name});
  return candidates.back();
}

// A block's benchmark lines, a candidate repeated within the block with its
// first line only, as CollectBenchmarkRuns counts them.
template <typename Visit>
void ForEachFirstLine(const ResultsBlock& block, Visit visit) {
  std::vector<const std::string*> seen;
  for (const ReportLineFields& line : block.lines) {
    if (line.kind != ReportLineKind::Benchmark && line.kind != ReportLineKind::BenchmarkFailure) continue;
    bool repeated = false;
    for (const std::string* name : seen) repeated = repeated || *name == line.name;
    if (repeated) continue;
    seen.push_back(&line.name);
    visit(line);
  }
}

Figures Collect(const BenchmarkRuns& runs, bool relative) {
  Figures out;
  out.relative = relative;
  for (const ResultsBlock& block : runs.blocks) {
    std::optional<ReportLineFields> reference;
    if (relative) {
      reference = BlockReference(block);
      if (!reference) {
        out.left_out.push_back(block.line);
        continue;
      }
    }
    out.blocks.push_back(&block);
    // A record's unrounded measurements stand for the lines where it has
    // them all, the reference's too when dividing by it.
    const RunRecord* record = runs.records != nullptr ? runs.records->Of(block) : nullptr;
    const RunMeasurement* measured_reference = FastestMeasurement(record, kReferenceCandidate);
    // Both sub-scores of the reference must be above 0 because each becomes a divisor below.
    bool measured = HasMeasurements(record) && (!relative || (measured_reference != nullptr &&
                                                              measured_reference->sub1 > 0 && measured_reference->sub2 > 0));
    // One successful line without a measurement switches the whole block back to whole units, so a
    // block never mixes the two. This pass must finish before the next one reads the flag.
    ForEachFirstLine(block, [&](const ReportLineFields& line) {
      if (line.kind == ReportLineKind::Benchmark) measured = measured && FastestMeasurement(record, line.name) != nullptr;
    });
    out.measured_blocks += measured;
    ForEachFirstLine(block, [&](const ReportLineFields& line) {
      // Looked up before the failure check, so a candidate that only failed is still listed, with
      // empty score lists.
      CandidateFigures& figures = FiguresOf(out.candidates, line.name);
      if (line.kind != ReportLineKind::Benchmark) return;
      figures.digit = line.digit;
      // SubBench1, SubBench2 and the total, and the reference's (1 without
      // one): the line's whole units, or the record's unrounded ones.
      double own[3] = {static_cast<double>(line.sub_bench1), static_cast<double>(line.sub_bench2),
                       static_cast<double>(line.total)};
      double by[3] = {1, 1, 1};
      if (reference) {
        by[0] = static_cast<double>(reference->sub_bench1), by[1] = static_cast<double>(reference->sub_bench2);
        by[2] = static_cast<double>(reference->total);
      }
      if (measured) {
        // Not null here: the first pass cleared the flag if any successful line lacked a
        // measurement.
        const RunMeasurement* m = FastestMeasurement(record, line.name);
        own[0] = m->sub1, own[1] = m->sub2, own[2] = m->sub1 + m->sub2;
        if (reference) {
          by[0] = measured_reference->sub1, by[1] = measured_reference->sub2;
          by[2] = measured_reference->sub1 + measured_reference->sub2;
        }
      }
      figures.sub_bench1.push_back(own[0] / by[0]);
      figures.sub_bench2.push_back(own[1] / by[1]);
      // A total of 30 against a reference total of 40 is stored as 0.75; without a reference the
      // divisor 1 leaves 30.
      figures.total.push_back(own[2] / by[2]);
    });
  }
  return out;
}

}  // namespace

// Only the reference's first line counts, so a failure there gives nothing even if a later line of
// the block succeeded.
std::optional<ReportLineFields> BlockReference(const ResultsBlock& block) {
  std::optional<ReportLineFields> found;
  ForEachFirstLine(block, [&](const ReportLineFields& line) {
    if (line.name == kReferenceCandidate) found = line;
  });
  // A sub-benchmark score of 0 cannot divide; a total of 0 has both.
  if (found && (found->kind != ReportLineKind::Benchmark || found->sub_bench1 <= 0 ||
                found->sub_bench2 <= 0 || found->total <= 0)) {
    return std::nullopt;
  }
  return found;
}

double Ratio(long long value, long long reference) {
  return static_cast<double>(value) / static_cast<double>(reference);
}

// Summing logarithms avoids the overflow a long product could reach. Ratios 0.5 and 2 cancel to a
// log sum of 0, which gives 1. Values must be above 0 for the logarithm to be finite.
double GeometricMean(const std::vector<double>& values) {
  if (values.empty()) return 0;
  double log_sum = 0;
  for (double value : values) log_sum += std::log(value);
  return std::exp(log_sum / static_cast<double>(values.size()));
}

Figures AbsoluteFigures(const BenchmarkRuns& runs) { return Collect(runs, false); }

Figures RelativeFigures(const BenchmarkRuns& runs) { return Collect(runs, true); }

void ReportLeftOut(const std::string& path, const std::vector<int>& lines, std::ostream& err) {
  for (int line : lines) {
    Diagnose(path + ":" + std::to_string(line),
             std::string("left out of --relative: no benchmark line of ") + kReferenceCandidate + " in this block", err);
  }
}

}  // namespace kestrel::results
