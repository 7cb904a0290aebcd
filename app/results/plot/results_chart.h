// The chart of kestrel-results plot, drawn with Qt Charts on the offscreen
// platform, so no display is needed.
#pragma once

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/results/plot_data.h"

QT_BEGIN_NAMESPACE
class QChart;
class QGraphicsScene;
class QAbstractSeries;
QT_END_NAMESPACE

namespace kestrel::results {

// Makes the one QApplication that Qt Charts needs, on the offscreen platform,
// unless the program already has one.
void EnsureOffscreenApplication();

// The scene drawn on white, antialiased.
QImage RenderScene(QGraphicsScene& scene, QSize size);
// Writes the scene as a PNG or an SVG by the path's extension, through a
// temporary file renamed over path; false with the reason in error.
bool SaveScene(QGraphicsScene& scene, QSize size, const QString& title, const QString& path, QString& error);

class ResultsChart {
 public:
  // The height grows with the rows, so that every label stays readable.
  ResultsChart(const PlotData& data, int width);
  ~ResultsChart();
  ResultsChart(const ResultsChart&) = delete;
  ResultsChart& operator=(const ResultsChart&) = delete;

  QSize size() const { return size_; }
  QImage Render() const;
  // Writes a PNG or an SVG by the path's extension, through a temporary file
  // renamed over path; false with the reason in error.
  bool Save(const QString& path, QString& error) const;
  // Where a bar of the given row reaches the given value, in image pixels.
  QPointF Position(double value, int row) const;
  // The names the legend shows, left to right.
  QStringList LegendLabels() const;
  // The colour of an author's bars in the first file.
  static QColor AuthorColour(int author);

 private:
  std::unique_ptr<QGraphicsScene> scene_;
  QChart* chart_ = nullptr;  // owned by the scene
  QAbstractSeries* series_ = nullptr;
  QString plain_title_;  // the title without its rich-text lines
  QSize size_;
};

}  // namespace kestrel::results
