/*
 * Sorts the pane's lines in place by neighbour exchanges, each of which runs the pane's on_change,
 * and searches them for verdict words.
 */
#include "report/report_sort.h"

#include "report/number_text.h"

namespace kestrel {

void SortReportLines(ReportPane& pane, char decimal_separator) {
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    const int count = pane.Count();
    if (count < 2) return;
    for (int i = 0; i + 1 < count; ++i) {
      const double current = TextToFloat(LastField(pane.Line(i)), decimal_separator);
      const double next = TextToFloat(LastField(pane.Line(i + 1)), decimal_separator);
      // Equal values must not be exchanged: they would swap again in every pass and the loop would
      // never end.
      if (!(next >= current)) {
        pane.Exchange(i, i + 1);
        exchanged = true;
      }
    }
  }
}

bool ReportHasVerdictLines(const ReportPane& pane) {
  for (const std::string& line : pane.Lines()) {
    if (line.find("Passed") != std::string::npos || line.find("Failed") != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace kestrel
