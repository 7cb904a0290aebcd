// Spread and alignment analysis over the report lines: how far repeated
// measurements of one candidate, and measurements of its alignment copies,
// disagree; one line per candidate; copies that share an alignment.
#pragma once

#include <optional>
#include <string>

#include "report/report_line.h"
#include "report/report_pane.h"
#include "shell/window_ops.h"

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

// Largest spread between two lines of the same name: SpreadBench1/2,
// FunctionName and MaxSpreadBenchPercentage with its colour. Fewer than two
// lines change nothing.
void UpdateSpread(const ReportPane& pane, WindowOps& window, char decimal_separator);
// Largest spread between two lines of copies a to d of one candidate (the
// same copy included): the five alignment edits, no colour.
void UpdateAlignSpread(const ReportPane& pane, WindowOps& window, char decimal_separator);
// Keeps the first line of every name; the rest keep their order.
void RemoveDuplicateLines(ReportPane& pane);

// The key (base name, or the whole name when it has no "_") of the first line
// from the top whose key has two different copies with the same digit. Only
// lines whose second field is one hexadecimal digit take part (a benchmark
// failure line has none). Repeated lines of one name are one copy: only the
// first of them gives that copy's digit.
std::optional<std::string> FindSharedAlignment(const ReportPane& pane);

}  // namespace kestrel
