#include "sysinfo/system_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kestrel {
namespace {

TEST(ProgramVersion, ReadsTheStampOfThisExecutable) {
  // The test program links the core like the workbench does, so it carries
  // the same version note.
  EXPECT_EQ(ProgramVersion(), "1.0.0");
}

// The compiler as the build found it (CMake's own detection), against the
// name the program gives itself.
TEST(BuildTexts, NameTheCompilerThatBuiltTheProgram) {
  const std::string id = KESTREL_TEST_COMPILER_ID;
  const std::string prefix = id == "GNU" ? "GCC-" : id == "Clang" ? "Clang-" : "";
  ASSERT_FALSE(prefix.empty()) << "no expected name for the compiler " << id;
  EXPECT_EQ(CompilerName(), prefix + KESTREL_TEST_COMPILER_VERSION);
  EXPECT_EQ(CompilerSettings(), "R- Q- O+");
}

// The one real clock measurement of this program: three quarters of a
// second, then cached.
TEST(CpuDescription, ThisMachine) {
  const std::string text = CpuDescription();
  const double rate = MeasureClockRate();
  EXPECT_GT(rate, 1e8);
  EXPECT_EQ(MeasureClockRate(), rate) << "measured once, then cached";
  char clock[64];
  std::snprintf(clock, sizeof(clock), ", %.1f MHz", rate / 1e6);
  EXPECT_NE(text.find(clock), std::string::npos) << text;
  std::printf("cpu: %s\n", text.c_str());
}

}  // namespace
}  // namespace kestrel
