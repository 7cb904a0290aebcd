// The generator's exact sequence and both workloads byte for byte.
#include "benchmark/workloads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "benchmark/random.h"
#include "benchmark/workload_place.h"
#include "candidates/trim_contract.h"

namespace kestrel {
namespace {

// Pins the generator's sequence and both workloads to exact texts, lengths and totals, then checks
// that workloads built inside a mapped region match those built on the heap. The generator's state
// is the global RandomSeed, so whatever depends on the pseudo-random bytes sets it to 0 before
// building. The workloads are global vectors of raw string handles, which the tests release
// through ReleaseWorkloads; vectors local to a test are cleared by hand. The helpers turn handles
// into std::string, so that comparisons are by content and do not depend on ownership.
std::string Text(CountedString s) { return std::string(StringChars(s), static_cast<std::size_t>(StringLength(s))); }

// Adds up the length fields only, without headers or terminators. A null element counts as 0.
std::size_t TotalBytes(const std::vector<CountedString>& strings) {
  std::size_t total = 0;
  for (CountedString s : strings) total += static_cast<std::size_t>(StringLength(s));
  return total;
}

// The characters are copied into a std::string before the variable holding the result goes out of
// scope.
std::string Trimmed(CountedString s) {
  StringVar result;
  ReferenceTrim(s, result.address());
  return Text(result.get());
}

// Builds the workloads as window creation does, from a fresh generator.
class WorkloadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RandomSeed = 0;
    FillSubBench1Strings();
    FillSubBench2Strings();
  }
  void TearDown() override { ReleaseWorkloads(); }
};

TEST(Generator, FirstDrawsOfAFreshSequence) {
  RandomSeed = 0;
  EXPECT_EQ(RandomInt(226), 0);
  // The second seed is 1 × 134775813 + 1 = 134775814, and 134775814 × 226 / 2^32 is about 7.09,
  // which agrees with the 7 expected here.
  EXPECT_EQ(RandomInt(226), 7);
  EXPECT_EQ(RandomInt(226), 194);
  RandomSeed = 0;
}

TEST_F(WorkloadsTest, BuildingTakesExactlyOneThousandDraws) {
  uint32_t seed = 0;
  // Replays the generator's step from the seed that SetUp chose, relying on uint32_t wrapping
  // modulo 2^32. A single draw more or less while building would leave a different seed.
  for (int i = 0; i < 1000; ++i) seed = seed * 134775813u + 1u;
  EXPECT_EQ(RandomSeed, seed);
}

TEST_F(WorkloadsTest, SubBench1HoldsTheFixedTexts) {
  // ASSERT and not EXPECT, because the indexes below go up to 121 and would run off a shorter
  // vector.
  ASSERT_EQ(SubBench1Strings.size(), 122u);
  EXPECT_EQ(SubBench1Strings.size(), std::size_t{SubBench1NoOfStrings}) << "the count that exports rely on";
  EXPECT_EQ(TotalBytes(SubBench1Strings), 1950u);
  EXPECT_EQ(SubBench1Strings[0], nullptr);
  EXPECT_EQ(SubBench1Strings[121], nullptr);
  struct Case {
    int index;
    std::string text;
  };
  for (const Case& c : {Case{1, "A"}, Case{4, " A "}, Case{13, "  ABC  "}, Case{25, "   ABCDEF   "},
                        Case{26, " ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
                        Case{46, "ABCDEFGHIJKLMNOPQRSTUVWXYZ           "}, Case{47, "AB"},
                        Case{66, "ABCDEFGHIJKLMNOPQRSTU"}, Case{67, "ABCDEFGHIJKLMNOPQRSTUW"},
                        Case{70, "ABCDEFGHIJKLMNOPQRSTUWXYZ"}, Case{94, "ABCDEFGHIJKLMNOPQRSTUWXYZ"},
                        Case{118, "ABCDEFGHIJKLMNOPQRSTUWXYZ"}}) {
    EXPECT_EQ(Text(SubBench1Strings[static_cast<std::size_t>(c.index)]), c.text) << "index " << c.index;
  }
  std::string codes_33_to_80;
  for (int code = 33; code <= 80; ++code) codes_33_to_80.push_back(static_cast<char>(code));
  // Compared after trimming, so this does not check any blanks around the text. Their number only
  // enters the total of 1950 bytes above.
  EXPECT_EQ(Trimmed(SubBench1Strings[119]), codes_33_to_80);
  EXPECT_EQ(Trimmed(SubBench1Strings[120]), codes_33_to_80.substr(0, 18));
  EXPECT_EQ(Trimmed(SubBench1Strings[0]), "");
}

TEST_F(WorkloadsTest, EveryElementIsAHeapStringOfItsOwn) {
  // One set for both workloads, so storage shared between them is caught as well as storage shared
  // within one.
  std::set<CountedString> seen;
  for (const auto* workload : {&SubBench1Strings, &SubBench2Strings}) {
    for (CountedString s : *workload) {
      // Null elements have no header to read, and there are several of them, which the set would
      // report as duplicates.
      if (s == nullptr) continue;
      EXPECT_EQ(RefCountField(s), 1);
      EXPECT_TRUE(seen.insert(s).second) << "two elements share storage";
    }
  }
}

TEST_F(WorkloadsTest, SubBench2GrowsOnePseudoRandomByteAtATime) {
  ASSERT_EQ(SubBench2Strings.size(), 1000u);
  // Lengths run from 1 to 171 and start over: five full rounds of 14706 bytes, then 1 to 145 with
  // 10585, make 84115.
  EXPECT_EQ(TotalBytes(SubBench2Strings), 84115u);
  EXPECT_EQ(Text(SubBench2Strings[0]), std::string(1, char(29)));
  // Each byte is 29 plus a draw below 226: the first draws 0, 7 and 194 give 29, 36 and 223. This
  // also bounds the bytes to 29 through 254.
  const unsigned char element9[] = {29, 36, 223, 74, 90, 180, 101, 65, 113, 125};
  EXPECT_EQ(Text(SubBench2Strings[9]), std::string(reinterpret_cast<const char*>(element9), 10));
  EXPECT_EQ(StringLength(SubBench2Strings[170]), 171);
  EXPECT_EQ(Text(SubBench2Strings[171]), std::string(1, static_cast<char>(186)));
  EXPECT_EQ(StringLength(SubBench2Strings[999]), 145);

  int trimmable_ends = 0;
  for (std::size_t i = 0; i < SubBench2Strings.size(); ++i) {
    const std::string text = Text(SubBench2Strings[i]);
    EXPECT_EQ(text.size(), i % 171 + 1);
    // The bytes are read as unsigned char because, where char is signed, values above 127 would
    // come out negative and fail the lower bound.
    for (unsigned char c : text) {
      EXPECT_GE(c, 29);
      EXPECT_LE(c, 254);
    }
    // Within a round each string is the one before plus one byte. Multiples of 171 begin a new
    // round and have no such predecessor.
    if (i % 171 != 0) {
      EXPECT_EQ(text.substr(0, text.size() - 1), Text(SubBench2Strings[i - 1])) << i;
    }
    if (i < 171) {
      EXPECT_EQ(static_cast<unsigned char>(text[0]), 29);
    }
    trimmable_ends += IsBlank(text.back()) ? 1 : 0;
  }
  EXPECT_EQ(trimmable_ends, 20);
}

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

// Every string's offset from the first one's, and its text.
std::vector<std::pair<std::ptrdiff_t, std::string>> Placement(const std::vector<CountedString>& strings) {
  std::vector<std::pair<std::ptrdiff_t, std::string>> placement;
  // Element 0 of the first workload is null, so element 1 is the origin. Element 0 of the second
  // workload may then lie at a negative offset, which the signed type allows. Null elements get
  // offset 0 and are told apart from the origin by their empty text.
  const char* first = strings[1];
  for (CountedString s : strings) placement.emplace_back(s == nullptr ? 0 : s - first, Text(s));
  return placement;
}

TEST(WorkloadRegionTest, HoldsTheSameTextsAtTheSameOffsetsInEveryRegion) {
  RandomSeed = 0;
  std::vector<CountedString> heap1, heap2;
  FillSubBench1Strings(heap1);
  FillSubBench2Strings(heap2);
  // The heap's build, then two regions'.
  std::vector<CountedString> regions[2][2];
  WorkloadRegion first, second;
  ASSERT_TRUE(first.mapped() && second.mapped());
  // Set back before each build, so that all three draw the same bytes.
  RandomSeed = 0;
  first.Fill(regions[0][0], regions[0][1]);
  RandomSeed = 0;
  second.Fill(regions[1][0], regions[1][1]);
  for (int k = 0; k < 2; ++k) {
    const auto placed = Placement(regions[0][k]);
    // Offsets are compared between the two regions only. Heap strings are separate allocations
    // with no fixed distance between them, so for those the texts alone are compared.
    EXPECT_EQ(Placement(regions[1][k]), placed) << "sub-benchmark " << k + 1;
    std::vector<std::string> texts, heap_texts;
    for (const auto& [offset, text] : placed) texts.push_back(text);
    for (CountedString s : k == 0 ? heap1 : heap2) heap_texts.push_back(Text(s));
    EXPECT_EQ(texts, heap_texts) << "sub-benchmark " << k + 1 << ": the texts the heap build holds";
  }
  // Within their pages and lines alike: the regions start on one boundary,
  // each block's data 16-byte aligned behind a heap's 8 bytes of bookkeeping.
  const auto page_offset = [](const char* p) { return reinterpret_cast<std::uintptr_t>(p) % 4096; };
  EXPECT_EQ(page_offset(regions[0][0][1]), page_offset(regions[1][0][1]));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(regions[0][0][1] - 8) % 16, 0u);
  for (std::vector<CountedString>* strings : {&heap1, &heap2}) {
    // The vectors hold raw handles and free only their own arrays, so each heap string is released
    // here. The region strings are left out, as they are not single heap allocations.
    for (CountedString& s : *strings) StringClear(&s);
  }
}

TEST(WorkloadRegionTest, InPlaceWorkloadsAreTheWorkloadsAndGoWithoutAFree) {
  RandomSeed = 0;
  FillWorkloadsInPlace();
  ASSERT_EQ(SubBench1Strings.size(), std::size_t{SubBench1NoOfStrings});
  ASSERT_EQ(SubBench2Strings.size(), std::size_t{SubBench2NoOfStrings});
  EXPECT_EQ(TotalBytes(SubBench1Strings), 1950u);
  // A candidate's result shares a workload string and lets it go: the
  // string stays, as on the heap.
  StringVar shared;
  // Sharing raises the count from 1 to 2, and clearing the variable brings it back to 1. It never
  // reaches 0, so the release does not try to free memory inside the region.
  StringAssign(shared.address(), SubBench2Strings[5]);
  EXPECT_EQ(RefCount(SubBench2Strings[5]), 2);
  StringClear(shared.address());
  EXPECT_EQ(RefCount(SubBench2Strings[5]), 1);
  // Built again on the heap after the region: nothing of the region is
  // freed one string at a time (that would abort in the allocator).
  RandomSeed = 0;
  FillSubBench1Strings();
  FillSubBench2Strings();
  EXPECT_EQ(SubBench2Strings.size(), std::size_t{SubBench2NoOfStrings});
  // Has to leave the globals empty, so that no handle is left for a later test to find.
  ReleaseWorkloads();
  EXPECT_TRUE(SubBench1Strings.empty());
}

}  // namespace
}  // namespace kestrel
