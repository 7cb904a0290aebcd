// The length profiles on the site: a profile file beside the results files
// gives each of its candidates' panels a figure, with the reference's line;
// a profile file cut short is drawn as far as it goes and named among the
// problems.
#include "app/results/site_profiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/results/site_model.h"
#include "app/results/site_page.h"
#include "support/temp_folder.h"

namespace kestrel::results {
namespace {

const std::string kFixtures = std::string(KESTREL_RESULTS_TESTDATA) + "/fixtures/";

TEST(SiteProfiles, EachProfiledCandidatesPanelShowsItsFigure) {
  testing::TempFolder folder("site-profiles");
  std::filesystem::copy_file(kFixtures + "Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M8E.txt",
                             folder.path("Trim_1.0.0_Benchmark_Blended_SSE2_Intel_F6_M8E.txt"));
  testing::WriteFileBytes(folder.path("Trim_1.0.0_Profile_Blended_SSE2_Intel_F6_M8E.csv"),
                          "run,candidate,digit,length,shape,shared,ns_per_call,bytes_per_ns\n"
                          "r,Trim_RTL_Pas_1_a,0,1,both,0,13.000,0.077\n"
                          "r,Trim_RTL_Pas_1_a,0,4096,both,0,532.000,7.699\n"
                          "r,Trim_GYN_IA32_1_a,8,1,both,0,10.000,0.100\n"
                          "r,Trim_GYN_IA32_1_a,8,4096,both,0,600.000,6.827\n"
                          "r,Trim_GYN_IA32_1_a,8,64,bo");
  const SiteModel model = BuildSiteModel({folder.path()});
  ASSERT_EQ(model.profile_figures.count("Trim_GYN_IA32_1_a"), 1u);
  const std::string& figure = model.profile_figures.at("Trim_GYN_IA32_1_a");
  EXPECT_EQ(figure.rfind("<svg class=\"profile\"", 0), 0u);
  EXPECT_NE(figure.find("<title>Trim_RTL_Pas_1_a</title></polyline>"), std::string::npos) << "the reference beside it";
  EXPECT_NE(figure.find("<title>Trim_GYN_IA32_1_a</title></polyline>"), std::string::npos);
  const std::string cut = folder.path("Trim_1.0.0_Profile_Blended_SSE2_Intel_F6_M8E.csv") +
                          ": line 6: cut short; read up to line 5";
  EXPECT_NE(std::find(model.problems.begin(), model.problems.end(), cut), model.problems.end());
  const std::string page = RenderSitePage(model);
  EXPECT_NE(page.find("Trim_GYN_IA32_1_a (4 runs)</summary><svg class=\"profile\""), std::string::npos);
}

}  // namespace
}  // namespace kestrel::results
