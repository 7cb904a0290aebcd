#include "app/qt/report_printer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QTextLayout>

#include <stdexcept>

#include "app/qt/print_queue.h"

namespace kestrel::app {
namespace {

// QTextLayout takes tab positions in the application's logical pixels, as
// the pane's document does, and scales them itself by the resolution the
// font is laid out at. Positions meant in the printer's pixels must be
// divided by that scale, or every field after a tab lands that many times
// too far right, past the edge of the page. The scale is read off one
// laid-out tab rather than assumed from the screen's resolution.
qreal TabScale(const QFont& font, QPaintDevice* device) {
  constexpr qreal kProbe = 1000;
  QTextLayout probe(QStringLiteral("\t"), font, device);
  QTextOption option;
  option.setTabs({QTextOption::Tab(kProbe, QTextOption::LeftTab)});
  probe.setTextOption(option);
  probe.beginLayout();
  QTextLine line = probe.createLine();
  line.setLineWidth(kProbe * 1000);
  probe.endLayout();
  const qreal scale = line.cursorToX(1) / kProbe;
  return scale > 0 ? scale : 1;
}

}  // namespace

QList<QTextOption::Tab> TabStops(const std::vector<int>& points, qreal dots_per_inch) {
  QList<QTextOption::Tab> tabs;
  for (int point : points) tabs.append(QTextOption::Tab(point * dots_per_inch / 72.0, QTextOption::LeftTab));
  return tabs;
}

int PrintLines(QPrinter& printer, const std::vector<std::string>& lines, const QFont& font,
               const std::vector<int>& tab_points) {
  QPainter painter;
  if (!painter.begin(&printer)) throw std::runtime_error("Unable to write " + printer.outputFileName().toStdString());
  // The font in points keeps its size on the printer; the tab stops, in
  // points too, land at the same distance from the printable area's left
  // edge as they stand from the pane's.
  const QFont printer_font(font, &printer);
  painter.setFont(printer_font);
  const QFontMetricsF metrics(printer_font, &printer);
  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
  const qreal line_height = metrics.lineSpacing();
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setTabs(TabStops(tab_points, printer.resolution() / TabScale(printer_font, &printer)));

  int pages = 1;
  qreal y = 0;
  painter.setClipRect(QRectF(0, 0, page.width(), page.height()));
  for (const std::string& line : lines) {
    if (y > 0 && y + line_height > page.height()) {
      printer.newPage();
      ++pages;
      y = 0;
    }
    QTextLayout layout(QString::fromLocal8Bit(line.data(), static_cast<int>(line.size())), printer_font, &printer);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine text_line = layout.createLine();
    if (text_line.isValid()) text_line.setLineWidth(page.width());
    layout.endLayout();
    layout.draw(&painter, QPointF(0, y));
    y += line_height;
  }
  if (!painter.end()) throw std::runtime_error("Unable to write " + printer.outputFileName().toStdString());
  return pages;
}

QPrinterInfo DefaultPrinter() {
  const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
  if (printer.isNull()) throw std::runtime_error("There is no default printer currently selected");
  return printer;
}

int PrintPdfFor(const QPrinterInfo& target, const QString& pdf_path, const std::vector<std::string>& lines,
                const std::string& job_title, const QFont& font, const std::vector<int>& tab_points) {
  QPrinter printer(target, QPrinter::HighResolution);
  const QPageLayout page = printer.pageLayout();
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf_path);
  printer.setPageLayout(page);
  printer.setDocName(QString::fromStdString(job_title));  // names the job; it is not printed
  return PrintLines(printer, lines, font, tab_points);
}

void PrintOn(const QPrinterInfo& target, const std::vector<std::string>& lines, const std::string& job_title,
             const QFont& font, const std::vector<int>& tab_points, std::chrono::milliseconds wait,
             const std::function<void()>& while_waiting) {
  const std::string queue = target.printerName().toStdString();
  QTemporaryDir folder;
  if (!folder.isValid()) {
    throw std::runtime_error("Unable to print on " + queue + ": " + folder.errorString().toStdString());
  }
  const QString path = folder.filePath("report.pdf");
  PrintPdfFor(target, path, lines, job_title, font, tab_points);
  PrintPdfOnQueue(queue, path.toStdString(), job_title, wait, while_waiting);
}

void PrintOnDefaultPrinter(const std::vector<std::string>& lines, const std::string& job_title, const QFont& font,
                           const std::vector<int>& tab_points, const std::function<void()>& while_waiting) {
  PrintOn(DefaultPrinter(), lines, job_title, font, tab_points, kPrintJobWait, while_waiting);
}

}  // namespace kestrel::app
