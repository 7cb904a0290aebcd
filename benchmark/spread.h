// Spread and alignment analysis over the report lines: how far repeated
// measurements of one candidate, and measurements of its alignment copies,
// disagree; one line per candidate; copies that share an alignment.
#pragma once

#include <optional>
#include <string>

#include "report/report_line.h"
#include "report/report_pane.h"

namespace kestrel {

// The first five characters after the last tab.
std::string FigureText(const std::string& line);
// The figure text as a number; 0 when it is not one.
double Figure(const std::string& figure_text, char decimal_separator);
// The name without its last two characters (the copy suffix such as "_a").
std::string BaseName(const std::string& name);

// 100 × |a − b| ÷ mean. Two figures whose mean is 0 (both 0 for any score the
// program writes) count as agreeing: spread 0, never a division by zero.
double Spread(double a, double b);
// One decimal in the given separator, for example "4.9".
std::string FormatSpread(double spread, char decimal_separator);

// How a spread is flagged: green up to 1 %, yellow up to 3 %, red above;
// None where no spread is shown.
enum class SpreadColour { None, Green, Yellow, Red };

// The pair of report lines with the largest spread, as the window shows it:
// the two figure texts, the two names and the spread in one decimal. All
// texts are empty and the colour None when no pair qualified.
struct LargestSpread {
  std::string figure1, figure2;
  std::string name1, name2;
  std::string spread;
  SpreadColour colour = SpreadColour::None;
};

// Largest spread between two lines of the same name, coloured by its band;
// of equal spreads the last pair. Empty (no result at all) when the report
// has fewer than two lines: then what the window shows stays.
std::optional<LargestSpread> LargestSpreadOfOneName(const ReportPane& pane, char decimal_separator);
// Largest spread between two lines of copies a to d of one candidate (the
// same copy included), above 0, the first of equal spreads; no colour.
// Empty when the report has fewer than two lines.
std::optional<LargestSpread> LargestSpreadOfCopies(const ReportPane& pane, char decimal_separator);
// Keeps the first line of every name; the rest keep their order.
void RemoveDuplicateLines(ReportPane& pane);

// The key (base name, or the whole name when it has no "_") of the first line
// from the top whose key has two different copies with the same digit. Only
// lines whose second field is one hexadecimal digit take part (a benchmark
// failure line has none). Repeated lines of one name are one copy: only the
// first of them gives that copy's digit.
std::optional<std::string> FindSharedAlignment(const ReportPane& pane);

}  // namespace kestrel
