// kestrel-results compare: per candidate the scores of two files and the
// change, then one summary line.
#pragma once

#include <iosfwd>
#include <string>

namespace kestrel::results {

struct CompareOptions {
  std::string base;
  std::string next;
  bool relative = false;  // every score divided by the reference's of its block
};

// Changes inside this spread between two single measurements are noise: the
// band the workbench itself paints red above.
constexpr double kNoiseSpreadPercent = 3.0;
// A change is significant below this two-sided p-value.
constexpr double kSignificanceLevel = 0.05;

// 0 when both files had benchmark blocks, 1 when one had none.
int RunCompare(const CompareOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kestrel::results
