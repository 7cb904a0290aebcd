// Printing the report pane's lines: the pane's font and tab stops, as many
// pages as the lines need, no dialog, no header or footer, one job on the
// default printer's queue that Print follows to its end.
#pragma once

#include <QFont>
#include <QList>
#include <QPrinterInfo>
#include <QTextOption>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QPrinter;

namespace kestrel::app {

// Tab stops given in points, as positions in pixels at the given resolution.
QList<QTextOption::Tab> TabStops(const std::vector<int>& points, qreal dots_per_inch);

// Lays the lines out on the printer's pages; returns the number of pages.
// Throws when the pages cannot be written.
int PrintLines(QPrinter& printer, const std::vector<std::string>& lines, const QFont& font,
               const std::vector<int>& tab_points);

// How long Print waits for the queue to finish the job before it cancels
// the job and says so.
constexpr std::chrono::milliseconds kPrintJobWait = std::chrono::seconds(30);

// The default printer; throws "There is no default printer currently
// selected" when there is none.
QPrinterInfo DefaultPrinter();

// The pages that Print sends to `target`, as a PDF file: laid out for the
// printer's default paper and printable area, at the PDF's own resolution
// whatever the printer's.
// Returns the number of pages.
int PrintPdfFor(const QPrinterInfo& target, const QString& pdf_path, const std::vector<std::string>& lines,
                const std::string& job_title, const QFont& font, const std::vector<int>& tab_points);

// One job on `target` under job_title: PrintPdfFor's pages, followed until
// the queue has printed them (PrintPdfOnQueue says how it fails);
// `while_waiting` runs between two looks at the job.
void PrintOn(const QPrinterInfo& target, const std::vector<std::string>& lines, const std::string& job_title,
             const QFont& font, const std::vector<int>& tab_points, std::chrono::milliseconds wait,
             const std::function<void()>& while_waiting);

// PrintOn(DefaultPrinter(), ...) with kPrintJobWait.
void PrintOnDefaultPrinter(const std::vector<std::string>& lines, const std::string& job_title, const QFont& font,
                           const std::vector<int>& tab_points, const std::function<void()>& while_waiting);

}  // namespace kestrel::app
