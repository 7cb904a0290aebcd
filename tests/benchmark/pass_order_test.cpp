// The random order of Benchmark All's passes: every candidate once, the same
// order for the same seed and pass, and the program's random sequence left
// where it was.
#include "benchmark/pass_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "benchmark/random.h"

namespace kestrel {
namespace {

TEST(PassOrder, EveryCandidateOnceInAnOrderFixedBySeedAndPass) {
  const uint32_t seed_before = RandomSeed;
  std::vector<int> sorted(93);
  std::iota(sorted.begin(), sorted.end(), 0);
  const std::vector<int> first = InterleavedOrder(93, 12345, 0);
  std::vector<int> check = first;
  std::sort(check.begin(), check.end());
  EXPECT_EQ(check, sorted) << "a permutation";
  EXPECT_NE(first, sorted);
  EXPECT_EQ(InterleavedOrder(93, 12345, 0), first) << "a seed repeats its order";
  EXPECT_NE(InterleavedOrder(93, 12345, 1), first) << "the next pass has an order of its own";
  EXPECT_NE(InterleavedOrder(93, 12346, 0), first);
  EXPECT_EQ(RandomSeed, seed_before) << "the workloads' and the suite's sequence is not moved";
  EXPECT_TRUE(InterleavedOrder(0, 1, 0).empty());
  EXPECT_EQ(InterleavedOrder(1, 1, 0), std::vector<int>{0});
}

}  // namespace
}  // namespace kestrel
