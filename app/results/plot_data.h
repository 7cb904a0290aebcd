// What the chart of kestrel-results plot shows, worked out without any
// toolkit: rows of bars from top to bottom, their labels, authors and files.
#pragma once

#include <string>
#include <vector>

#include "app/results/results_input.h"

namespace kestrel::results {

struct PlotInput {
  std::string label;  // names the file in the legend
  BenchmarkRuns runs;
};

struct PlotRow {
  int unit = -1;    // the label this row belongs to; -1 for the gap between groups
  int file = -1;    // which input
  int author = -1;  // index into PlotData::authors; -1 for no bar
  double total = 0; // median total; no bar when author is -1
};

struct PlotData {
  std::vector<std::string> files;
  std::vector<std::string> authors;  // author codes, sorted, so colours stay put between charts
  std::vector<std::string> units;    // row labels, top to bottom
  std::vector<PlotRow> rows;         // top to bottom
  std::vector<std::string> failed;   // candidates without a bar, "name (file)"
  std::string title;
  std::string subtitle;  // the machine and run, for a single file
  double largest = 0;
};

// The names of the files in the chart, one each and all different: the tag
// (or file name) where no other file has it; else the file name where that
// tells them apart, or the folders that do followed by the tag
// ("before/Dothan"); where even the paths agree (a file given twice), its
// place among the files.
std::vector<std::string> UniqueFileLabels(const std::vector<std::string>& labels,
                                          const std::vector<std::string>& paths);

// One bar per candidate and file, candidates by the first file's total
// (fastest on top), the files' bars side by side. With alignment, the four
// copies of each candidate side by side, candidates by their fastest copy.
PlotData BuildPlotData(const std::vector<PlotInput>& inputs, bool alignment);

}  // namespace kestrel::results
