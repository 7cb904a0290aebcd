// The length profile's file: its name beside the benchmark results file,
// rows appended under one header, and a file cut short or edited by hand
// read as far as its lines are whole rows.
#include "report/length_profile_file.h"

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "support/temp_folder.h"

namespace kestrel {
namespace {

using testing::TempFolder;
using testing::WriteFileBytes;

// Two parts of the name change: "Benchmark" becomes "Profile" and ".txt" becomes ".csv". Only the
// file's own name is touched, so the folder /data/Benchmark/ keeps its name in the second case. A
// name without either part, like "results", just gets ".csv" added.
TEST(LengthProfileFile, NamedLikeTheBenchmarkResultsFile) {
  const struct {
    const char* benchmark;
    const char* profile;
  } cases[] = {
      {"Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt", "Trim_1.0.0_Profile_Blended_SSE2_AMD_F26_M2.csv"},
      {"/data/Benchmark/Trim_1.0.0_Benchmark_Tag.txt", "/data/Benchmark/Trim_1.0.0_Profile_Tag.csv"},
      {"/data/v1.2/results", "/data/v1.2/results.csv"},  // a dot in a folder is no extension
  };
  for (const auto& c : cases) EXPECT_EQ(ProfileFileName(c.benchmark), c.profile) << c.benchmark;
}

ProfileRow Row(const std::string& run, int32_t length, double ns) {
  ProfileRow row;
  row.run = run;
  row.candidate = "Trim_RTL_Pas_1_a";
  row.digit = '0';
  row.length = length;
  row.shape = "both";
  row.shared = true;
  row.ns_per_call = ns;
  row.bytes_per_ns = length / ns;
  return row;
}

TEST(LengthProfileFile, RunsAppendUnderOneHeader) {
  TempFolder folder("profile-file");
  const std::string path = folder.path("p.csv");
  AppendProfileRows(path, {Row("2027-01-04T06:00:00+00:00", 64, 18.5)});
  // The second call finds the file already there and must add its row without writing the header
  // again.
  AppendProfileRows(path, {Row("2027-01-04T07:00:00+00:00", 4096, 562.578)});
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(path, text));
  // The whole text is compared, which pins the column order, shared written as 1, and three
  // decimals: 4096 / 562.578 is 7.28077 and is written as 7.281.
  EXPECT_EQ(text,
            "run,candidate,digit,length,shape,shared,ns_per_call,bytes_per_ns\n"
            "2027-01-04T06:00:00+00:00,Trim_RTL_Pas_1_a,0,64,both,1,18.500,3.459\n"
            "2027-01-04T07:00:00+00:00,Trim_RTL_Pas_1_a,0,4096,both,1,562.578,7.281\n");
}

TEST(LengthProfileFile, ReadAsFarAsItsLinesAreWhole) {
  TempFolder folder("profile-file");
  const std::string path = folder.path("p.csv");
  WriteFileBytes(path,
                 "run,candidate,digit,length,shape,shared,ns_per_call,bytes_per_ns\n"
                 "r1,Trim_A,0,64,both,1,18.500,3.459\n"
                 "r1,Trim_A,0,64,sideways,1,18.500,3.459\n"  // edited by hand
                 "r1,Trim_A,0,128,both,0,20.000,6.400\n"
                 "r1,Trim_A,0,256,bo");                      // cut short
  std::vector<ProfileRow> rows;
  std::vector<std::string> warnings;
  std::string error;
  // Damaged lines do not fail the read: it returns true and leaves a warning for each, while error
  // is kept for a file that is refused as a whole.
  ASSERT_TRUE(ReadProfileFile(path, rows, warnings, error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].length, 128);
  EXPECT_FALSE(rows[1].shared);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          path + ": line 3: shape \"sideways\" is none of none, front, back, both and blank; the line "
                                 "is left out",
                          path + ": line 5: cut short; read up to line 4"}));
  // A run appended after the cut starts on a line of its own.
  AppendProfileRows(path, {Row("r2", 64, 18.5)});
  // Both lists are emptied so that the counts below tell of the second read alone.
  rows.clear();
  warnings.clear();
  ASSERT_TRUE(ReadProfileFile(path, rows, warnings, error));
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(warnings.size(), 2u);
  // The fragment now ends with a line break, so it is no longer reported as cut short but as a
  // line with too few fields: r1, Trim_A, 0, 256 and bo.
  EXPECT_EQ(warnings[1], path + ": line 5: 5 fields where a row has 8; the line is left out");
}

TEST(LengthProfileFile, AFileWithoutTheHeaderIsRefused) {
  TempFolder folder("profile-file");
  const std::string path = folder.path("p.csv");
  WriteFileBytes(path, "Trim_1.0.0 benchmark\r\n");
  std::vector<ProfileRow> rows;
  std::vector<std::string> warnings;
  std::string error;
  EXPECT_FALSE(ReadProfileFile(path, rows, warnings, error));
  // Unlike the warnings, this message does not begin with the path.
  EXPECT_EQ(error, "is no profile file: its first line is not \"run,candidate,digit,length,shape,shared,ns_per_call,"
                   "bytes_per_ns\"");
}

}  // namespace
}  // namespace kestrel
