#include "app/results/pair_verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>

#include "app/results/results_input.h"
#include "app/results/run_records.h"
#include "app/results/statistics.h"
#include "app/results/text_table.h"
#include "report/run_record.h"

namespace kestrel::results {

namespace {

using Align = TextTable::Align;

// Returned when a name matches no candidate, which can only be known after the files are read.
constexpr int kBadArguments = 2;
// The confidence asked of the median's interval. The table's heading and the verdict for too few
// blocks spell out 95 %, so they change with it.
constexpr double kLevel = 0.95;

// The copies one name stands for: itself when a file holds it, else the
// copies _a to _d of it that the files hold. Letter 0 for a name taken whole.
struct Copies {
  std::string name;
  // Letter and full name of each copy; empty when the name matched nothing.
  std::vector<std::pair<char, std::string>> copies;
};

// Failed candidates count as known names too, so a candidate that failed throughout leads to "no
// benchmark block holds both" and 1, not to a bad argument.
std::set<std::string> BenchmarkNames(const std::vector<InputFile>& files) {
  std::set<std::string> names;
  for (const InputFile& file : files) {
    for (const ResultsBlock& block : file.text.blocks) {
      for (const ReportLineFields& line : block.lines) {
        if (line.kind == ReportLineKind::Benchmark || line.kind == ReportLineKind::BenchmarkFailure) {
          names.insert(line.name);
        }
      }
    }
  }
  return names;
}

// A whole name wins: if the files hold both x and x_a, asking for x takes x alone. Otherwise the
// copies found are listed in letter order.
Copies Resolve(const std::string& name, const std::set<std::string>& names) {
  Copies copies{name, {}};
  if (names.count(name) != 0) {
    copies.copies.emplace_back('\0', name);
    return copies;
  }
  for (char letter : {'a', 'b', 'c', 'd'}) {
    const std::string copy = name + "_" + letter;
    if (names.count(copy) != 0) copies.copies.emplace_back(letter, copy);
  }
  return copies;
}

// Gives for example " (copies _a _b)", and nothing for a name taken whole, which has no letter to
// show.
std::string CopyList(const Copies& copies) {
  if (copies.copies.size() == 1 && copies.copies[0].first == '\0') return "";
  std::string text = " (copies";
  for (const auto& copy : copies.copies) text += std::string(" _") + copy.first;
  return text + ")";
}

// The geometric mean of the totals of these copies in one block, 0 when a
// copy is missing, failed or has no time (a total of 0): of the line's whole
// units or of the record's unrounded measurements.
template <typename Total>
double BlockScore(const std::map<std::string, Total>& totals, const std::vector<std::string>& names) {
  double log_sum = 0;
  for (const std::string& name : names) {
    const auto found = totals.find(name);
    if (found == totals.end() || found->second <= 0) return 0;
    log_sum += std::log(static_cast<double>(found->second));
  }
  return names.empty() ? 0 : std::exp(log_sum / static_cast<double>(names.size()));
}

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}


// One row of the verdict: the ratios A/B of one pairing over the blocks.
struct Row {
  std::string label;
  std::vector<double> ratios;
  // Per cent of the smallest total of A or B that one score unit is, for
  // whole-unit totals; 0 for unrounded measurements.
  double unit = 0;
};

std::string UnitText(double unit) { return "one unit is " + Fixed(unit, 1) + " % of these totals"; }

// The cells of one row: copies, blocks, median, interval, spread, blocks
// needed, verdict.
std::vector<std::string> Judge(const Row& row) {
  std::vector<std::string> cells{row.label, std::to_string(row.ratios.size())};
  if (row.ratios.empty()) {
    cells.insert(cells.end(), {"", "", "", "", "no block holds both"});
    return cells;
  }
  const MedianInterval interval = MedianConfidenceInterval(row.ratios, kLevel);
  std::vector<double> logs;
  for (double ratio : row.ratios) logs.push_back(std::log(ratio));
  const double spread = RobustSpread(logs);
  const double gap = std::fabs(interval.median - 1);
  cells.push_back(Fixed(interval.median, 4));
  std::string range = Fixed(interval.low, 4) + " to " + Fixed(interval.high, 4);
  if (interval.coverage < kLevel) range += " (" + Fixed(100 * interval.coverage, 1) + " %)";
  cells.push_back(range);
  cells.push_back(row.ratios.size() < 2 ? "" : Fixed(100 * (std::exp(spread) - 1), 1) + " %");
  // The blocks whose median would tell this gap apart at this spread; the
  // gap taken on the logarithms, as the spread is.
  const int needed = ValuesToTellApart(std::fabs(std::log(interval.median)), spread);
  // Whole score units cannot tell a gap of one of them or less: each total
  // is rounded, so a one-unit gap may be any true gap from 0 to 2 units.
  const bool below_unit = gap > 0 && 100 * gap <= row.unit * (1 + 1e-9);
  cells.push_back(gap == 0 ? "no gap" : row.ratios.size() < 2 || below_unit ? "" : std::to_string(needed));
  if (below_unit) {
    cells.push_back("not told apart: within the score's resolution (" + UnitText(row.unit) + ")");
  } else if (interval.coverage < kLevel) {
    cells.push_back("not told apart: too few blocks for a 95 % interval");
  } else if (interval.low <= 1 && interval.high >= 1) {
    cells.push_back("not told apart");
  } else {
    cells.push_back(interval.median < 1 ? "A faster, " + Fixed(100 * gap, 1) + " % less time"
                                        : "A slower, " + Fixed(100 * gap, 1) + " % more time");
  }
  return cells;
}

}  // namespace

// Takes exactly one comma with text on both sides: "x,y" is accepted, "x", "x,y,z" and ",y" are
// not. Spaces stay part of the names. a and b may have been written even when the result is false.
bool SplitCandidatePair(const std::string& text, std::string& a, std::string& b) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return false;
  a = text.substr(0, comma);
  b = text.substr(comma + 1);
  return !a.empty() && !b.empty();
}

int RunPairVerdict(const PairOptions& options, std::ostream& out, std::ostream& err) {
  std::vector<InputFile> files;
  for (const std::string& path : options.files) {
    InputFile file;
    if (LoadInput(path, file, err)) files.push_back(std::move(file));
  }
  if (files.empty()) return 1;
  const std::set<std::string> names = BenchmarkNames(files);
  const Copies a = Resolve(options.a, names);
  const Copies b = Resolve(options.b, names);
  std::vector<std::string> missing;
  for (const Copies* side : {&a, &b}) {
    if (side->copies.empty()) missing.push_back(side->name);
  }
  if (!missing.empty()) {
    err << kProgramName << ": --candidates names no candidate of the files' benchmark blocks: ";
    for (std::size_t i = 0; i < missing.size(); ++i) err << (i == 0 ? "" : ", ") << Printable(missing[i]);
    err << "\n";
    return kBadArguments;
  }

  // The pairings: all copies together, and copy by copy where both have the
  // same letters.
  std::vector<std::pair<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>>> pairings;
  std::vector<std::string> all_a, all_b;
  for (const auto& copy : a.copies) all_a.push_back(copy.second);
  for (const auto& copy : b.copies) all_b.push_back(copy.second);
  pairings.push_back({"all copies", {all_a, all_b}});
  for (const auto& copy : a.copies) {
    if (copy.first == '\0' || a.copies.size() == 1) break;
    for (const auto& other : b.copies) {
      if (other.first == copy.first) pairings.push_back({std::string("_") + copy.first, {{copy.second}, {other.second}}});
    }
  }

  // Each block's ratios, with the versions of A's and B's code its run
  // record names (empty without a record).
  struct BlockRatios {
    std::string versions;
    std::vector<double> ratios;  // per pairing; 0 where the block lacks one
    std::vector<double> measured;  // the same of the record's unrounded totals; empty without them
    std::vector<double> smallest;  // per pairing, the smaller of A's and B's whole-unit score
    std::string timing;            // "schedule default, timing default" as the record names them
    std::string where;             // FILE:LINE
  };
  std::vector<BlockRatios> paired;
  for (const InputFile& file : files) {
    std::vector<std::string> record_problems;
    const FileRecords records(file, record_problems);
    for (const std::string& problem : record_problems) err << kProgramName << ": " << Printable(problem) << "\n";
    for (const ResultsBlock& block : file.text.blocks) {
      std::map<std::string, long long> totals;
      for (const ReportLineFields& line : block.lines) {
        if (line.kind == ReportLineKind::Benchmark) totals.emplace(line.name, line.total);
      }
      const RunRecord* record = records.Of(block);
      // The record's unrounded totals, for every name that has a whole one.
      std::map<std::string, double> unrounded;
      bool all_measured = HasMeasurements(record);
      for (const auto& [name, total] : totals) {
        const std::optional<double> measured = MeasuredTotal(record, name);
        if (measured) unrounded[name] = *measured;
      }
      BlockRatios entry;
      entry.timing = RunTiming(record);
      entry.where = Printable(file.path) + ":" + std::to_string(block.line);
      for (const auto& pairing : pairings) {
        const double score_a = BlockScore(totals, pairing.second.first);
        const double score_b = BlockScore(totals, pairing.second.second);
        entry.ratios.push_back(score_a > 0 && score_b > 0 ? score_a / score_b : 0);
        entry.smallest.push_back(std::min(score_a, score_b));
        const double measured_a = BlockScore(unrounded, pairing.second.first);
        const double measured_b = BlockScore(unrounded, pairing.second.second);
        all_measured = all_measured && (score_a <= 0 || score_b <= 0 || (measured_a > 0 && measured_b > 0));
        entry.measured.push_back(measured_a > 0 && measured_b > 0 ? measured_a / measured_b : 0);
      }
      if (!all_measured) entry.measured.clear();
      if (entry.ratios[0] <= 0) continue;
      bool known = false;
      for (const std::vector<std::string>* side : {&all_a, &all_b}) {
        for (const std::string& name : *side) {
          const std::string* fingerprint = RunFingerprint(records.Of(block), name);
          known = known || fingerprint != nullptr;
          entry.versions += (fingerprint != nullptr ? ShortFingerprint(*fingerprint) : std::string("unknown")) + " ";
        }
      }
      if (!known) entry.versions.clear();
      paired.push_back(std::move(entry));
    }
  }
  // Two versions of A's or B's code are two candidates: only the blocks of
  // the last versions are paired, and the verdict says so.
  std::string last_versions;
  std::set<std::string> versions;
  for (const BlockRatios& entry : paired) {
    if (entry.versions.empty()) continue;
    versions.insert(entry.versions);
    last_versions = entry.versions;
  }
  // Blocks of one schedule and timing only, those of the last block: two
  // ways of measuring are never pooled.
  const std::string timing = paired.empty() ? "" : paired.back().timing;
  std::vector<std::string> other_timings;
  std::vector<const BlockRatios*> kept;
  int other_versions = 0;
  for (const BlockRatios& entry : paired) {
    if (entry.timing != timing) {
      other_timings.push_back(entry.where + " (" + entry.timing + ")");
    } else if (!entry.versions.empty() && entry.versions != last_versions) {
      ++other_versions;
    } else {
      kept.push_back(&entry);
    }
  }
  const int blocks = static_cast<int>(kept.size());
  const bool measured = !kept.empty() && std::all_of(kept.begin(), kept.end(), [](const BlockRatios* e) {
    return !e->measured.empty();
  });
  std::vector<Row> rows;
  for (const auto& pairing : pairings) rows.push_back({pairing.first, {}, 0});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    double smallest = 0;
    for (const BlockRatios* entry : kept) {
      const double ratio = measured ? entry->measured[i] : entry->ratios[i];
      if (ratio <= 0) continue;
      rows[i].ratios.push_back(ratio);
      smallest = smallest == 0 ? entry->smallest[i] : std::min(smallest, entry->smallest[i]);
    }
    if (!measured && smallest > 0) rows[i].unit = 100 / smallest;
  }
  out << "A: " << Printable(a.name) << Printable(CopyList(a)) << "\n";
  out << "B: " << Printable(b.name) << Printable(CopyList(b)) << "\n";
  if (paired.empty()) {
    err << kProgramName << ": no benchmark block holds both " << Printable(a.name) << " and " << Printable(b.name)
        << " with a time\n";
    return 1;
  }
  if (other_versions > 0) {
    out << "The run records name " << versions.size() << " versions of this code; only the " << blocks
        << (blocks == 1 ? " block" : " blocks") << " of the last (" << last_versions.substr(0, last_versions.size() - 1)
        << ") are paired, " << other_versions << " left out.\n";
  }
  if (!other_timings.empty()) {
    out << "Left out " << other_timings.size() << (other_timings.size() == 1 ? " block" : " blocks")
        << " measured another way than the last (" << timing << "): ";
    for (std::size_t i = 0; i < other_timings.size(); ++i) out << (i == 0 ? "" : ", ") << other_timings[i];
    out << ".\n";
  }
  out << blocks << (blocks == 1 ? " block holds" : " blocks hold") << " both, from " << files.size()
      << (files.size() == 1 ? " file" : " files")
      << ". Each ratio is A's total over B's in the same block (below 1: A is faster); with several copies, "
         "the geometric mean of their totals.\n";
  if (measured) {
    out << "Totals are the run records' unrounded measurements.\n\n";
  } else {
    double unit = 0;
    for (const Row& row : rows) unit = std::max(unit, row.unit);
    out << "Totals are whole score units (" << UnitText(unit)
        << "): no verdict for a gap of one unit or less.\n\n";
  }
  TextTable table({Align::Left, Align::Right, Align::Right, Align::Right, Align::Right, Align::Right, Align::Left});
  table.AddRow({"Copies", "Blocks", "Median", "95 % interval", "Spread", "Needed", "Verdict"});
  for (const Row& row : rows) table.AddRow(Judge(row));
  table.Print(out);
  out << "\nSpread: a robust standard deviation of the ratios between blocks. Needed: about how many blocks "
         "tell the measured gap apart at that spread.\n";
  return 0;
}

}  // namespace kestrel::results
