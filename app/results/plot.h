// kestrel-results plot: a bar chart of one or more benchmark results files,
// as PNG or SVG. Declared without the toolkit; the drawing lives in plot/.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kestrel::results {

// The widths --width allows; every chart is readable from the smallest on.
constexpr int kSmallestPlotWidth = 400;
constexpr int kLargestPlotWidth = 8000;

struct PlotOptions {
  std::vector<std::string> files;
  std::string output;
  bool alignment = false;
  int width = 1200;
  // A length profile file instead: time against length, one line per
  // candidate of its latest run, for one shape and sharing.
  bool profile = false;
  std::string shape = "both";
  bool shared = false;
};

// True when this build draws charts (it has Qt Charts).
bool PlotAvailable();

// 0 when the chart is written, 1 when an input has no benchmark block or the
// picture cannot be written, 2 for an output that is no .png or .svg or
// would replace an input.
int RunPlot(const PlotOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kestrel::results
