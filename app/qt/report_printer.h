// Printing the report pane's lines: the pane's font and tab stops, as many
// pages as the lines need, no dialog, no header or footer.
#pragma once

#include <QFont>
#include <QList>
#include <QTextOption>

#include <string>
#include <vector>

class QPrinter;

namespace kestrel::app {

// Tab stops given in points, as positions in pixels at the given resolution.
QList<QTextOption::Tab> TabStops(const std::vector<int>& points, qreal dots_per_inch);

// Lays the lines out on the printer's pages; returns the number of pages.
// Throws when the printer refuses to start the job.
int PrintLines(QPrinter& printer, const std::vector<std::string>& lines, const QFont& font,
               const std::vector<int>& tab_points);

// One job on the default printer under job_title; throws "There is no
// default printer currently selected" when there is none.
void PrintOnDefaultPrinter(const std::vector<std::string>& lines, const std::string& job_title, const QFont& font,
                           const std::vector<int>& tab_points);

}  // namespace kestrel::app
