#include "app/results/plot/results_chart.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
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
// The frame around the bars, counted here: Qt Charts shares out what height
// the picture has, and a short chart left no room for the value axis (its
// tick labels and title turned into "..."), a long name more room than the
// picture has (cut on the left).
constexpr int kMarginPixels = 12;
constexpr int kTitleLinePixels = 22;
constexpr int kLegendPixels = 34;
constexpr int kValueAxisPixels = 64;  // tick labels and the axis title
constexpr int kFewestRows = 8;
// Candidate labels take at most this share of the width; longer ones lose
// their middle, keeping author, kind and copy letter at their ends.
constexpr double kLabelShare = 0.3;
// The bars' grey in the legend entries of the files, shaded as the bars are.
const QColor kFileColour(0x60, 0x60, 0x60);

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
    : scene_(std::make_unique<QGraphicsScene>()), size_(width, 0) {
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
  int title_lines = 1 + !data.subtitle.empty() + !data.failed.empty();
  if (data.files.size() > 1) {
    title += "<br><small>Bars of each candidate top to bottom in the order of the files in the legend, "
             "each later file lighter</small>";
    ++title_lines;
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
  // One legend entry per file, in its shade, named as PlotData names it.
  if (files > 1) {
    for (int f = 0; f < files; ++f) {
      auto* set = new QBarSet(QString::fromStdString(data.files[f]));
      for (std::size_t r = 0; r < data.rows.size(); ++r) set->append(0);
      set->setColor(Shade(kFileColour, f, files));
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
  // The full axis title where the bars leave room for it (at least their
  // share of the width), else its first words; Qt would print "...".
  const QString axis_title = "Bench score: SubBench1 + SubBench2 (lower is faster)";
  const int bars_width = static_cast<int>(width * (1 - kLabelShare)) - 2 * kMarginPixels;
  values->setTitleText(QFontMetrics(values->titleFont()).horizontalAdvance(axis_title) <= bars_width
                           ? axis_title
                           : QString("Bench score"));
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
  const QFontMetrics metrics(font);
  const int widest = static_cast<int>(width * kLabelShare);
  std::vector<QString> texts;
  for (const std::string& unit : data.units) {
    QString text = metrics.elidedText(QString::fromStdString(unit), Qt::ElideMiddle, widest);
    // The axis takes each label once: two names that lose the same middle
    // stay apart by zero-width spaces.
    while (std::find(texts.begin(), texts.end(), text) != texts.end()) text += QChar(0x200B);
    texts.push_back(text);
  }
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
    labels->append(texts[unit], r + 0.5);
  }
  labels->setRange(-0.5, count - 0.5);
  chart_->addAxis(labels, Qt::AlignLeft);
  series->attachAxis(labels);

  chart_->legend()->setAlignment(Qt::AlignTop);
  chart_->setBackgroundBrush(Qt::white);
  const int top = kMarginPixels + title_lines * kTitleLinePixels + kLegendPixels;
  // Qt Charts gives the value axis a share of the height: a chart of a few
  // rows is made as tall as one of kFewestRows.
  size_ = QSize(width, top + kRowPixels * std::max(count, kFewestRows) + kValueAxisPixels);
  chart_->resize(size_);
  chart_->setPos(0, 0);

  scene_->setSceneRect(0, 0, size_.width(), size_.height());
}

ResultsChart::~ResultsChart() = default;

QImage RenderScene(QGraphicsScene& scene, QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  scene.render(&painter, QRectF(QPointF(0, 0), size), scene.sceneRect());
  return image;
}

QImage ResultsChart::Render() const { return RenderScene(*scene_, size_); }

bool SaveScene(QGraphicsScene& scene, QSize size, const QString& title, const QString& path, QString& error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  if (path.endsWith(".svg", Qt::CaseInsensitive)) {
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    // The generator writes the title into the file as it stands.
    svg.setTitle(title.toHtmlEscaped());
    QPainter painter(&svg);
    scene.render(&painter, QRectF(QPointF(0, 0), size), scene.sceneRect());
  } else if (!RenderScene(scene, size).save(&file, "PNG")) {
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

bool ResultsChart::Save(const QString& path, QString& error) const {
  return SaveScene(*scene_, size_, plain_title_, path, error);
}

QStringList ResultsChart::LegendLabels() const {
  QStringList labels;
  for (QLegendMarker* marker : chart_->legend()->markers()) {
    if (marker->isVisible()) labels.append(marker->label());
  }
  return labels;
}

QPointF ResultsChart::Position(double value, int row) const {
  return chart_->mapToPosition(QPointF(value, row), series_) + chart_->pos();
}

}  // namespace kestrel::results
