// kestrel-results plot: a fixture file drawn offscreen with Qt Charts, its
// size and the pixels inside and past a bar.
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/results/plot.h"
#include "app/results/plot/results_chart.h"
#include "support/temp_folder.h"

namespace kestrel::results {
namespace {

const std::string kFixtures = std::string(KESTREL_RESULTS_TESTDATA) + "/fixtures/";

// Reads the files in the given order, which matters: the first one decides the order of the
// candidates. Each name serves as label and as path below the fixture folder.
PlotData FixtureData(const std::vector<std::string>& files, bool alignment) {
  std::vector<PlotInput> inputs;
  for (const std::string& name : files) {
    PlotInput input{name, CollectBenchmarkRuns(ReadResultsFile(kFixtures + name), false)};
    inputs.push_back(input);
  }
  return BuildPlotData(inputs, alignment);
}

// Allows each channel to be off by up to 7, so that small differences in drawing do not fail the
// test. Transparency is not compared.
bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
         std::abs(a.blue() - b.blue()) < 8;
}

TEST(ResultsPlot, BarsStandWhereTheirTotalsSay) {
  // Comes first in each test that draws, because Qt needs an application object before fonts and
  // charts can be used.
  EnsureOffscreenApplication();
  const PlotData data = FixtureData({"Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M8E.txt"}, false);
  // Three candidates and the two gaps between them, so the bars are rows 0, 2 and 4. The ASSERT
  // also guards the access to rows[4] further down.
  ASSERT_EQ(data.rows.size(), 5u);
  ASSERT_EQ(data.units.front(), "Trim_GYN_IA32_1_a") << "the fastest on top";
  const ResultsChart chart(data, 1000);
  const QImage image = chart.Render();
  EXPECT_EQ(image.size(), chart.size());
  EXPECT_EQ(image.width(), 1000);
  EXPECT_GT(image.height(), 5 * 12) << "room for every row";

  // Middle of the top bar (median total 100.5) in the colour of its author,
  // and past its end, the chart's background.
  const int gyn = 0;
  ASSERT_EQ(data.authors[gyn], "GYN");
  // Position() takes a value on the axis and a row and gives the pixel there. The test therefore
  // holds for any margins and needs no fixed coordinates.
  const QPoint inside = chart.Position(50, 0).toPoint();
  EXPECT_TRUE(Near(image.pixelColor(inside), ResultsChart::AuthorColour(gyn)))
      << image.pixelColor(inside).name().toStdString() << " at " << inside.x() << "," << inside.y();
  // 140 lies between the two totals, past the 100.5 of the top row but short of the 151 of row 4.
  const QPoint past = chart.Position(140, 0).toPoint();
  EXPECT_FALSE(Near(image.pixelColor(past), ResultsChart::AuthorColour(gyn)))
      << "the bar stops at its total";
  // The slowest candidate (RTL, 151) reaches further than the fastest.
  const QPoint far = chart.Position(145, 4).toPoint();
  EXPECT_TRUE(Near(image.pixelColor(far), ResultsChart::AuthorColour(data.rows[4].author)));
}

TEST(ResultsPlot, SavesPngAndSvgInPlace) {
  EnsureOffscreenApplication();
  kestrel::testing::TempFolder folder("results-plot");
  const ResultsChart chart(FixtureData({"Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F25_M1.txt"}, true), 1200);
  QString error;
  const QString png = QString::fromStdString(folder.path("chart.png"));
  const QString svg = QString::fromStdString(folder.path("chart.svg"));
  ASSERT_TRUE(chart.Save(png, error)) << error.toStdString();
  ASSERT_TRUE(chart.Save(svg, error)) << error.toStdString();
  // Reads the file back from disk. An image that cannot be loaded has size 0 by 0 and would fail
  // here too.
  EXPECT_EQ(QImage(png).size(), chart.size());
  QSvgRenderer renderer(svg);
  EXPECT_TRUE(renderer.isValid());
  EXPECT_EQ(renderer.viewBox(), QRect(QPoint(0, 0), chart.size()));
  // The folder in this path does not exist, so saving has to return false and say why through
  // error.
  EXPECT_FALSE(chart.Save(QString::fromStdString(folder.path("no/such/folder.png")), error));
  EXPECT_FALSE(error.isEmpty());
}

// The texts an SVG chart draws, in drawing order.
std::vector<std::string> SvgTexts(const QString& path) {
  QFile file(path);
  // An EXPECT, since ASSERT macros return without a value and cannot be used in a function that
  // returns one. If opening fails, the list comes back empty.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  const QString svg = QString::fromUtf8(file.readAll());
  std::vector<std::string> texts;
  // Matches text elements with plain content and takes that content as it is written, so entities
  // such as &amp; are not decoded.
  static const QRegularExpression text(R"(<text[^>]*>([^<]*)</text>)");
  for (auto it = text.globalMatch(svg); it.hasNext();) texts.push_back(it.next().captured(1).toStdString());
  return texts;
}

TEST(ResultsPlot, FewCandidatesAndLongNamesStayReadableAtTheSmallestWidth) {
  EnsureOffscreenApplication();
  kestrel::testing::TempFolder folder("results-plot-small");
  const std::string name = "Trim_ABC_Pas_1_with_a_name_far_longer_than_a_registered_one_a";
  kestrel::testing::WriteFileBytes(folder.path("r.txt"),
                                   "[d t] Running \"k\" benchmark version 1 with compiler settings: \"\".\r\n"
                                   "OS: \"o\". CPU :\"c / f\".\r\n" + name + "\t8\t5\t5\t10\r\n\r\n");
  PlotInput input{"r", CollectBenchmarkRuns(ReadResultsFile(folder.path("r.txt")), false)};
  // One candidate with a total of 10 at the smallest width: the tightest case for the axis, whose
  // ticks should run from 0 to 10 in steps of 2.
  const ResultsChart chart(BuildPlotData({input}, false), kSmallestPlotWidth);
  QString error;
  const QString svg = QString::fromStdString(folder.path("chart.svg"));
  ASSERT_TRUE(chart.Save(svg, error)) << error.toStdString();
  const std::vector<std::string> texts = SvgTexts(svg);
  // Every tick label and the axis title were drawn as "...".
  for (const char* tick : {"0", "2", "4", "6", "8", "10"}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), tick), texts.end()) << tick;
  }
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find("..."), std::string::npos) << text;
    // Rejects a text that is nothing but an ellipsis. One inside a longer text is allowed, as a
    // long name may be shortened in its middle.
    EXPECT_NE(text, "\u2026");
  }
  // The name keeps its author and copy letter at both ends (it was cut on
  // the left).
  const auto label = std::find_if(texts.begin(), texts.end(),
                                  [](const std::string& t) { return t.rfind("Trim_ABC", 0) == 0; });
  ASSERT_NE(label, texts.end()) << ::testing::PrintToString(texts);
  // The text starts with the 8 characters of "Trim_ABC", so going back 2 from its end stays inside
  // it.
  EXPECT_EQ(label->substr(label->size() - 2), "_a") << *label;
}

TEST(ResultsPlot, TheLegendNamesEveryFileOnce) {
  EnsureOffscreenApplication();
  const std::string before = "before/Trim_1.0.0_Benchmark_Dothan.txt", after = "after/Trim_1.0.0_Benchmark_Dothan.txt";
  const std::string amd = "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F25_M1.txt";
  PlotData data = FixtureData({before, after, amd}, false);
  // Replaces the labels before the chart is built from them. Two tags are the same, so they need
  // their folders in front, and "AMD" stays as it is.
  data.files = UniqueFileLabels({"Dothan", "Dothan", "AMD"}, {before, after, amd});
  const QStringList labels = ResultsChart(data, 1200).LegendLabels();
  for (const std::string& file : data.files) {
    // Counts whole entries, so 0 means that a file is missing and 2 that it was listed once per
    // candidate or that two files share a label.
    EXPECT_EQ(labels.count(QString::fromStdString(file)), 1) << file << ": " << labels.join(", ").toStdString();
  }
  EXPECT_EQ(labels.count("GYN"), 1) << "each author once";
}

}  // namespace
}  // namespace kestrel::results
