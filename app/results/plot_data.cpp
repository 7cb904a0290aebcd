#include "app/results/plot_data.h"

#include <algorithm>
#include <limits>
#include <map>

#include "app/results/statistics.h"
#include "benchmark/spread.h"
#include "catalogue/catalogue.h"

namespace kestrel::results {

namespace {

constexpr double kNoTotal = std::numeric_limits<double>::infinity();

double MedianTotal(const CandidateRuns& runs) {
  if (runs.total.empty()) return kNoTotal;
  return Median(std::vector<double>(runs.total.begin(), runs.total.end()));
}

// The candidate's median total in each input; kNoTotal where it has none.
using Totals = std::vector<double>;

struct Unit {
  std::string name;   // the candidate, or with alignment the copy
  std::string group;  // with alignment the candidate without its copy letter
  Totals totals;
  char digit = 0;
};

// Smaller first, by the first input that has both.
bool Faster(const Totals& a, const Totals& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

}  // namespace

namespace {

// The last `parts` components of path ("after/Trim_1.0.0_Benchmark_X.txt").
std::string PathEnd(const std::string& path, int parts) {
  std::size_t at = path.size();
  for (int i = 0; i < parts && at != std::string::npos && at > 0; ++i) at = path.rfind('/', at - 1);
  return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

std::vector<std::string> UniqueFileLabels(const std::vector<std::string>& labels,
                                          const std::vector<std::string>& paths) {
  const auto count = [](const std::vector<std::string>& texts, const std::string& text) {
    return std::count(texts.begin(), texts.end(), text);
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (count(labels, labels[i]) == 1) {
      out.push_back(labels[i]);
      continue;
    }
    // As much of the path's end as tells it from the others of its label.
    std::string name = paths[i];
    const int components = static_cast<int>(std::count(paths[i].begin(), paths[i].end(), '/')) + 1;
    for (int parts = 1; parts <= components; ++parts) {
      const std::string end = PathEnd(paths[i], parts);
      bool alone = true;
      for (std::size_t j = 0; j < labels.size(); ++j) {
        alone = alone && (j == i || labels[j] != labels[i] || PathEnd(paths[j], parts) != end);
      }
      if (alone) {
        // The folders that tell it apart, then its tag: "before/Dothan".
        name = parts == 1 ? end : end.substr(0, end.rfind('/') + 1) + labels[i];
        break;
      }
    }
    out.push_back(name);
  }
  const std::vector<std::string> named = out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (count(named, named[i]) > 1) out[i] = named[i] + " (file " + std::to_string(i + 1) + ")";
  }
  return out;
}

PlotData BuildPlotData(const std::vector<PlotInput>& inputs, bool alignment) {
  PlotData data;
  for (const PlotInput& input : inputs) data.files.push_back(input.label);

  std::vector<Unit> units;
  for (std::size_t f = 0; f < inputs.size(); ++f) {
    for (const CandidateRuns& runs : inputs[f].runs.candidates) {
      auto found = std::find_if(units.begin(), units.end(), [&](const Unit& u) { return u.name == runs.name; });
      if (found == units.end()) {
        units.push_back(Unit{runs.name, alignment ? BaseName(runs.name) : runs.name,
                             Totals(inputs.size(), kNoTotal), runs.digit});
        found = units.end() - 1;
      }
      found->totals[f] = MedianTotal(runs);
      if (found->totals[f] == kNoTotal) data.failed.push_back(runs.name + " (" + inputs[f].label + ")");
      const std::string author = ExtractAuthorCode(runs.name);
      if (std::find(data.authors.begin(), data.authors.end(), author) == data.authors.end()) {
        data.authors.push_back(author);
      }
    }
  }
  std::sort(data.authors.begin(), data.authors.end());

  // A group's place is its fastest member's; within a group copies keep
  // their letter order.
  std::map<std::string, Totals> group_best;
  for (const Unit& unit : units) {
    auto [it, fresh] = group_best.emplace(unit.group, unit.totals);
    if (!fresh && Faster(unit.totals, it->second)) it->second = unit.totals;
  }
  std::stable_sort(units.begin(), units.end(), [&](const Unit& a, const Unit& b) {
    if (a.group != b.group) {
      const Totals& ga = group_best[a.group];
      const Totals& gb = group_best[b.group];
      if (Faster(ga, gb) || Faster(gb, ga)) return Faster(ga, gb);
      return a.group < b.group;
    }
    return alignment ? a.name < b.name : false;
  });

  // Bars side by side read as one group only with a gap around them: one
  // between the bar pairs of several files, one more between candidates
  // whose copies are shown.
  for (std::size_t u = 0; u < units.size(); ++u) {
    if (u > 0 && inputs.size() > 1) data.rows.push_back(PlotRow{});
    if (u > 0 && alignment && units[u].group != units[u - 1].group) data.rows.push_back(PlotRow{});
    const int unit_index = static_cast<int>(data.units.size());
    const char digit = units[u].digit != 0 ? units[u].digit : '-';
    data.units.push_back(alignment ? units[u].name + " [" + digit + "]" : units[u].name);
    const int author = static_cast<int>(
        std::find(data.authors.begin(), data.authors.end(), ExtractAuthorCode(units[u].name)) -
        data.authors.begin());
    for (std::size_t f = 0; f < inputs.size(); ++f) {
      const double total = units[u].totals[f];
      const bool bar = total != kNoTotal;
      data.rows.push_back(PlotRow{unit_index, static_cast<int>(f), bar ? author : -1, bar ? total : 0});
      if (bar) data.largest = std::max(data.largest, total);
    }
  }
  data.title = alignment ? "Bench score of each alignment copy (lower is faster)"
                         : "Bench score per candidate (lower is faster)";
  if (inputs.size() == 1 && !inputs[0].runs.blocks.empty()) {
    const ResultsBlock& last = inputs[0].runs.blocks.back();
    const std::size_t blocks = inputs[0].runs.blocks.size();
    data.subtitle = inputs[0].label + ": " + last.system.cpu + ", " + last.system.os + "; " +
                    (blocks == 1 ? "run of " + last.run.date + " " + last.run.time
                                 : "median of " + std::to_string(blocks) + " runs");
  }
  return data;
}

}  // namespace kestrel::results
