/*
 * Draws time per call against string length, one line per candidate, on two logarithmic axes. The
 * constructor builds the whole chart in a scene at its final size; saving then only renders that
 * scene, and the legend labels are read back from the finished chart.
 */
#include "app/results/plot/profile_chart.h"

#include <QGraphicsScene>
#include <QPen>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <algorithm>
#include <cmath>

#include "app/results/plot/results_chart.h"

namespace kestrel::results {

// The height is five eighths of the width but at least 300: 1200 gives 750, while 400 would give
// 250 and is raised to 300. The scene owns the chart once it is added, and the chart owns its axes
// and series.
ProfileChart::ProfileChart(const ProfilePlotData& data, int width)
    : scene_(std::make_unique<QGraphicsScene>()), size_(width, std::max(300, width * 5 / 8)) {
  chart_ = new QChart();
  scene_->addItem(chart_);
  chart_->setAnimationOptions(QChart::NoAnimation);
  title_ = QString::fromStdString(data.title);
  chart_->setTitle(title_);
  auto* lengths = new QLogValueAxis();
  lengths->setBase(2);
  lengths->setLabelFormat("%d");
  lengths->setRange(1, 4096);
  lengths->setMinorTickCount(0);
  lengths->setTitleText("String length in bytes");
  auto* times = new QLogValueAxis();
  times->setBase(10);
  times->setLabelFormat("%g");
  times->setMinorTickCount(8);
  // Whole powers of ten around every point.
  const double low = data.fastest > 0 ? std::pow(10, std::floor(std::log10(data.fastest))) : 1;
  const double high = data.slowest > 0 ? std::pow(10, std::ceil(std::log10(data.slowest))) : 10;
  // Times from 3.2 to 45 ns give an axis from 1 to 100. When all points sit on one power of ten,
  // say 10, low and high are equal, and the upper end moves to 100 so that the range is not empty.
  times->setRange(low, std::max(high, low * 10));
  times->setTitleText("Time per call in ns (lower is faster)");
  chart_->addAxis(lengths, Qt::AlignBottom);
  chart_->addAxis(times, Qt::AlignLeft);
  int colour = 0;
  for (const ProfileLine& line : data.lines) {
    auto* series = new QLineSeries();
    series->setName(QString::fromStdString(line.candidate) + (line.reference ? " (reference)" : ""));
    for (const ProfilePoint& point : line.points) series->append(point.length, point.ns_per_call);
    // The counter moves only for lines that are not the reference, so the reference uses up no
    // colour wherever it stands in the list.
    QPen pen(line.reference ? QColor(0x20, 0x20, 0x20) : ResultsChart::AuthorColour(colour++));
    pen.setWidthF(line.reference ? 3.0 : 1.5);
    if (line.reference) pen.setStyle(Qt::DashLine);
    series->setPen(pen);
    chart_->addSeries(series);
    // A series can be attached only to axes its chart already holds, and only once it is in the
    // chart itself, hence this order.
    series->attachAxis(lengths);
    series->attachAxis(times);
  }
  chart_->legend()->setAlignment(Qt::AlignBottom);
  chart_->setBackgroundBrush(Qt::white);
  chart_->resize(size_);
  chart_->setPos(0, 0);
  scene_->setSceneRect(0, 0, size_.width(), size_.height());
}

ProfileChart::~ProfileChart() = default;

bool ProfileChart::Save(const QString& path, QString& error) const {
  return SaveScene(*scene_, size_, title_, path, error);
}

QStringList ProfileChart::LegendLabels() const {
  QStringList labels;
  for (QLegendMarker* marker : chart_->legend()->markers()) labels.append(marker->label());
  return labels;
}

}  // namespace kestrel::results
