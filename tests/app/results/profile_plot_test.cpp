// kestrel-results plot --profile: which lines a profile file's latest run
// gives, and the chart written from a file cut short, with its warning.
#include <QImage>
#include <gtest/gtest.h>

#include <sstream>

#include "app/results/plot.h"
#include "app/results/profile_plot_data.h"
#include "support/temp_folder.h"

namespace kestrel::results {
namespace {

// bytes_per_ns is derived from the other two: length 64 at 10 ns gives 6.4.
ProfileRow Row(const std::string& run, const std::string& candidate, int length, const std::string& shape, double ns) {
  ProfileRow row;
  row.run = run;
  row.candidate = candidate;
  row.length = length;
  row.shape = shape;
  row.ns_per_call = ns;
  row.bytes_per_ns = length / ns;
  return row;
}

TEST(ProfilePlot, TheLatestRunsCellsOfOneShapeTheReferenceFirst) {
  const std::vector<ProfileRow> rows = {
      Row("r1", "Trim_ABC_Pas_1_a", 64, "both", 99),  // an earlier run
      Row("r2", "Trim_ABC_Pas_1_a", 128, "both", 20), Row("r2", "Trim_ABC_Pas_1_a", 64, "both", 10),
      Row("r2", "Trim_ABC_Pas_1_a", 0, "both", 2),      // no place on the length axis
      Row("r2", "Trim_ABC_Pas_1_a", 64, "blank", 30),   // another shape
      Row("r2", "Trim_RTL_Pas_1_a", 64, "both", 40),
  };
  // Three of the six rows remain: ABC at 128 and 64, and RTL at 64.
  const ProfilePlotData data = BuildProfilePlotData(rows, "both", false);
  ASSERT_EQ(data.lines.size(), 2u);
  EXPECT_EQ(data.lines[0].candidate, "Trim_RTL_Pas_1_a");
  EXPECT_TRUE(data.lines[0].reference);
  // The input has length 128 before 64, so finding 64 first shows the points sorted by length; the
  // blank row or the one of length 0 would make a third point.
  ASSERT_EQ(data.lines[1].points.size(), 2u);
  EXPECT_EQ(data.lines[1].points[0].length, 64);
  EXPECT_EQ(data.lines[1].points[0].ns_per_call, 10);
  // The range spans the kept 10, 20 and 40; the row of length 0 would pull it down to 2, the
  // earlier run up to 99.
  EXPECT_EQ(data.fastest, 10);
  EXPECT_EQ(data.slowest, 40);
}

TEST(ProfilePlot, AFileCutShortIsDrawnAsFarAsItGoesWithAWarning) {
  testing::TempFolder folder("profile-plot");
  const std::string path = folder.path("Trim_1.0.0_Profile_Tag.csv");
  testing::WriteFileBytes(path,
                          "run,candidate,digit,length,shape,shared,ns_per_call,bytes_per_ns\n"
                          "r,Trim_RTL_Pas_1_a,0,1,both,0,12.000,0.083\n"
                          "r,Trim_RTL_Pas_1_a,0,4096,both,0,560.000,7.314\n"
                          "r,Trim_RTL_Pas_1_a,0,8,bo");
  PlotOptions options;
  options.files = {path};
  options.output = folder.path("profile.png");
  options.profile = true;
  options.width = 600;
  std::ostringstream out, err;
  EXPECT_EQ(RunPlot(options, out, err), 0) << err.str();
  EXPECT_EQ(err.str(), "kestrel-results: " + path + ": line 4: cut short; read up to line 3\n");
  const QImage image(QString::fromStdString(options.output));
  EXPECT_EQ(image.width(), 600);
  // Same file, but no row has this shape: with nothing to draw the command fails, where a mere cut
  // gave a warning and success.
  options.shape = "front";
  // Drops the first run's warning, so that a failure message shows the second run's text alone.
  err.str("");
  EXPECT_EQ(RunPlot(options, out, err), 1);
  EXPECT_NE(err.str().find("its latest run has no cell of shape front, unshared"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace kestrel::results
