#include "app/qt/report_printer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextLayout>

#include <stdexcept>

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
  return line.cursorToX(1) / kProbe;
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
  if (!painter.begin(&printer)) {
    throw std::runtime_error("The printer " + printer.printerName().toStdString() + " did not accept the job");
  }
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
  painter.end();
  return pages;
}

void PrintOnDefaultPrinter(const std::vector<std::string>& lines, const std::string& job_title, const QFont& font,
                           const std::vector<int>& tab_points) {
  const QPrinterInfo default_printer = QPrinterInfo::defaultPrinter();
  if (default_printer.isNull()) throw std::runtime_error("There is no default printer currently selected");
  QPrinter printer(default_printer, QPrinter::HighResolution);
  printer.setDocName(QString::fromLocal8Bit(job_title.c_str()));  // names the job; it is not printed
  PrintLines(printer, lines, font, tab_points);
}

}  // namespace kestrel::app
