#include "app/results/plot/results_chart.h"

#include <QApplication>
#include <QFont>
#include <algorithm>
#include <cmath>
#include <QGraphicsScene>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QtCharts/QBarLegendMarker>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QHorizontalStackedBarSeries>
#include <QtCharts/QLegend>
#include <QtCharts/QValueAxis>

namespace kestrel::results {

namespace {

constexpr int kRowPixels = 16;
constexpr int kLabelPixels = 11;
constexpr int kFramePixels = 170;  // title, legend, value axis and margins

// Distinct hues that stay apart in print and for common colour blindness.
const QColor kAuthorColours[] = {
    QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e), QColor(0x2c, 0xa0, 0x2c),
    QColor(0xd6, 0x27, 0x28), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
    QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f),
};

// Later files draw in lighter shades of the author's colour.
QColor Shade(const QColor& colour, int file, int files) {
  if (files < 2 || file == 0) return colour;
  const double mix = 0.55 * file / (files - 1);
  return QColor::fromRgbF(static_cast<float>(colour.redF() + (1 - colour.redF()) * mix),
                          static_cast<float>(colour.greenF() + (1 - colour.greenF()) * mix),
                          static_cast<float>(colour.blueF() + (1 - colour.blueF()) * mix));
}

// 1, 2, 2.5 or 5 times a power of ten, at least `at_least` and at least 1.
double RoundStep(double at_least) {
  double power = 1;
  while (power * 10 <= at_least) power *= 10;
  for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (power * factor >= at_least) return power * factor;
  }
  return power * 10;
}

}  // namespace

void EnsureOffscreenApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "kestrel-results";
  static char* argv[] = {name, nullptr};
  static QApplication application(argc, argv);
}

QColor ResultsChart::AuthorColour(int author) {
  return kAuthorColours[author % static_cast<int>(std::size(kAuthorColours))];
}

ResultsChart::ResultsChart(const PlotData& data, int width)
    : scene_(std::make_unique<QGraphicsScene>()),
      size_(width, kFramePixels + kRowPixels * static_cast<int>(data.rows.size())) {
  chart_ = new QChart();
  scene_->addItem(chart_);
  chart_->setAnimationOptions(QChart::NoAnimation);
  plain_title_ = QString::fromStdString(data.title);
  QString title = plain_title_;
  if (!data.subtitle.empty()) title += "<br><small>" + QString::fromStdString(data.subtitle).toHtmlEscaped() + "</small>";
  if (!data.failed.empty()) {
    QString failed;
    for (const std::string& name : data.failed) failed += (failed.isEmpty() ? "" : ", ") + QString::fromStdString(name);
    title += "<br><small>Failed, no bar: " + failed.toHtmlEscaped() + "</small>";
  }
  if (data.files.size() > 1) {
    QString order;
    for (std::size_t f = 0; f < data.files.size(); ++f) {
      order += QString(order.isEmpty() ? "" : ", ") + (f == 0 ? "full colour: " : f == 1 ? "lighter: " : "lighter still: ") +
               QString::fromStdString(data.files[f]).toHtmlEscaped();
    }
    title += "<br><small>Bars of each candidate top to bottom, " + order + "</small>";
  }
  chart_->setTitle(title);

  // One set per author and file: each row holds a value in the set of its
  // bar and zero in every other, which colours every bar by its author.
  auto* series = new QHorizontalStackedBarSeries();
  series->setBarWidth(0.9);
  const int files = static_cast<int>(data.files.size());
  for (int f = 0; f < files; ++f) {
    for (int a = 0; a < static_cast<int>(data.authors.size()); ++a) {
      QList<qreal> values;
      bool any = false;
      for (const PlotRow& row : data.rows) {
        const bool mine = row.file == f && row.author == a;
        values.append(mine ? row.total : 0);
        any = any || mine;
      }
      if (!any) continue;
      auto* set = new QBarSet(QString::fromStdString(data.authors[a]));
      set->append(values);
      set->setColor(Shade(AuthorColour(a), f, files));
      set->setBorderColor(Qt::transparent);
      series->append(set);
    }
  }
  chart_->addSeries(series);
  series_ = series;
  // The legend names each author once; the title tells the files' shades.
  QStringList named;
  for (QBarSet* set : series->barSets()) {
    const bool again = named.contains(set->label());
    for (QLegendMarker* marker : chart_->legend()->markers(series)) {
      if (again && static_cast<QBarLegendMarker*>(marker)->barset() == set) marker->setVisible(false);
    }
    named.append(set->label());
  }

  // Ticks at a round step, about eight of them, the last past the longest bar.
  auto* values = new QValueAxis();
  const double step = RoundStep(data.largest / 8);
  values->setRange(0, std::max(step, step * std::ceil(data.largest * 1.02 / step)));
  values->setTickType(QValueAxis::TicksDynamic);
  values->setTickAnchor(0);
  values->setTickInterval(step);
  values->setLabelFormat("%d");
  values->setTitleText("Bench score: SubBench1 + SubBench2 (lower is faster)");
  chart_->addAxis(values, Qt::AlignBottom);
  series->attachAxis(values);

  // Each label spans the rows of its candidate, centred on them.
  auto* labels = new QCategoryAxis();
  labels->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
  labels->setReverse(true);
  labels->setGridLineVisible(false);
  labels->setStartValue(-0.5);
  // Small enough for one row each: a label taller than its rows is elided.
  QFont font = labels->labelsFont();
  font.setPixelSize(kLabelPixels);
  labels->setLabelsFont(font);
  labels->setTruncateLabels(false);
  const int count = static_cast<int>(data.rows.size());
  // A gap row gets a range of its own, so that the next label is centred on
  // its rows alone; the axis wants distinct labels, so every gap is a
  // different number of zero-width spaces.
  int gaps = 0;
  for (int r = 0; r < count; ++r) {
    const int unit = data.rows[r].unit;
    if (unit < 0) {
      labels->append(QString(++gaps, QChar(0x200B)), r + 0.5);
      continue;
    }
    if (r + 1 < count && data.rows[r + 1].unit == unit) continue;
    labels->append(QString::fromStdString(data.units[unit]), r + 0.5);
  }
  labels->setRange(-0.5, count - 0.5);
  chart_->addAxis(labels, Qt::AlignLeft);
  series->attachAxis(labels);

  chart_->legend()->setAlignment(Qt::AlignTop);
  chart_->setBackgroundBrush(Qt::white);
  chart_->resize(size_);
  chart_->setPos(0, 0);
  scene_->setSceneRect(0, 0, size_.width(), size_.height());
}

ResultsChart::~ResultsChart() = default;

QImage ResultsChart::Render() const {
  QImage image(size_, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  scene_->render(&painter, QRectF(QPointF(0, 0), size_), scene_->sceneRect());
  return image;
}

bool ResultsChart::Save(const QString& path, QString& error) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  if (path.endsWith(".svg", Qt::CaseInsensitive)) {
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(size_);
    svg.setViewBox(QRect(QPoint(0, 0), size_));
    // The generator writes the title into the file as it stands.
    svg.setTitle(plain_title_.toHtmlEscaped());
    QPainter painter(&svg);
    scene_->render(&painter, QRectF(QPointF(0, 0), size_), scene_->sceneRect());
  } else if (!Render().save(&file, "PNG")) {
    error = "the picture could not be encoded";
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}

QPointF ResultsChart::Position(double value, int row) const {
  return chart_->mapToPosition(QPointF(value, row), series_) + chart_->pos();
}

}  // namespace kestrel::results
