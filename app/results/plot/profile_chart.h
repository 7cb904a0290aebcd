// The chart of kestrel-results plot --profile: time per call against length,
// one line per candidate, both axes logarithmic, the reference drawn thick
// and dark beside them.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/results/profile_plot_data.h"

QT_BEGIN_NAMESPACE
class QChart;
class QGraphicsScene;
QT_END_NAMESPACE

namespace kestrel::results {

class ProfileChart {
 public:
  ProfileChart(const ProfilePlotData& data, int width);
  ~ProfileChart();
  ProfileChart(const ProfileChart&) = delete;
  ProfileChart& operator=(const ProfileChart&) = delete;

  bool Save(const QString& path, QString& error) const;
  QStringList LegendLabels() const;

 private:
  std::unique_ptr<QGraphicsScene> scene_;
  QChart* chart_ = nullptr;  // owned by the scene
  QString title_;
  QSize size_;
};

}  // namespace kestrel::results
