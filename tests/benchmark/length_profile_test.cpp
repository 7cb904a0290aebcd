// The length profile's grid: which strings its cells hold, and a cell timed.
#include "benchmark/length_profile.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(LengthProfile, TheGridCoversEveryLengthShapeAndSharing) {
  const std::vector<ProfileCell>& grid = ProfileGrid();
  EXPECT_EQ(grid.size(), 14u * 5u * 2u);  // 0, 1, 2, 4 ... 4096
  EXPECT_EQ(grid.back().length, 4096);
  EXPECT_EQ(ProfileCellText(grid[15]), "length 1, back, shared");
}

// Where the blanks lie, in characters: '.' a blank, 'x' a significant byte.
TEST(LengthProfile, ShapesPutTheirBlanksInPlace) {
  const struct {
    ProfileShape shape;
    const char* layout;
  } cases[] = {
      {ProfileShape::kNone, "xxxxxxxx"},  {ProfileShape::kFront, "....xxxx"}, {ProfileShape::kBack, "xxxx...."},
      {ProfileShape::kBoth, "..xxxx.."}, {ProfileShape::kBlank, "........"},
  };
  for (const auto& c : cases) {
    std::string layout;
    for (char ch : ProfileCellChars({8, c.shape, false})) layout += IsBlank(ch) ? '.' : 'x';
    EXPECT_EQ(layout, c.layout) << ProfileShapeName(c.shape);
  }
}

TEST(LengthProfile, ACellTimesOneCall) {
  // A counter of 1 MHz that moves 1000 ticks per read: one pass of 8 calls
  // is already long enough, and every run takes 1 ms.
  int64_t now = 0;
  const CounterRead counter = [&now](int64_t& value) {
    value = now += 1000;
    return true;
  };
  EXPECT_DOUBLE_EQ(TimeProfileCell(ReferenceTrim, {64, ProfileShape::kBoth, true}, 1000000, counter), 1e6 / 8);
}

TEST(LengthProfile, OnlyLengthsIsAProfile) {
  EXPECT_EQ(ParseProfileValue(""), std::optional<bool>(false));
  EXPECT_EQ(ParseProfileValue("lengths"), std::optional<bool>(true));
  EXPECT_EQ(ParseProfileValue("Lengths"), std::nullopt);
}

}  // namespace
}  // namespace kestrel
