// Ordering of report lines by their last field, and the test for verdict
// lines that the benchmark commands make before they start.
#pragma once

#include <string>

#include "report/report_line.h"
#include "report/report_pane.h"

namespace kestrel {

// Bubble sort to a fixed point, ascending by the last field read as a number;
// equal values keep their order. A last field that is not a number throws
// "'%s' is not a valid floating point value"; the lines exchanged so far stay
// exchanged.
void SortReportLines(ReportPane& pane, char decimal_separator);

// True when some line contains "Passed" or "Failed" (a benchmark failure line
// counts too).
bool ReportHasVerdictLines(const ReportPane& pane);

}  // namespace kestrel
