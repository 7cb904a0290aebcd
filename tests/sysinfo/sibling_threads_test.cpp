#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/processors.h"
#include "sysinfo/system_info.h"

namespace kestrel {
namespace {

// Answers leaf 1 with an initial APIC identifier derived from the processor
// the calling thread really runs on, so the result depends on each probe
// thread being pinned where it should be.
class ApicByProcessor : public CpuidSource {
 public:
  explicit ApicByProcessor(uint32_t factor) : factor_(factor), cpus_(platform::AllowedProcessors()) {}
  bool HasCpuidInstruction() const override { return true; }
  bool HasFpu() const override { return true; }
  TCpuidResult Query(uint32_t leaf, uint32_t) const override {
    if (leaf != 1) return {};
    const auto position = std::find(cpus_.begin(), cpus_.end(), sched_getcpu()) - cpus_.begin();
    return {0, (static_cast<uint32_t>(position) * factor_) << 24, 0, 0};
  }
  void ExecuteSseInstruction() const override {}

 private:
  uint32_t factor_;
  std::vector<int> cpus_;
};

uint32_t TwoOrSkip() {
  const uint32_t count = platform::ProcessorCount();
  return count >= 2 ? 2 : 0;
}

TEST(SiblingThreadsActive, OddApicIdentifierMeansSiblings) {
  const uint32_t count = TwoOrSkip();
  if (count == 0) GTEST_SKIP() << "needs two processors";
  // Processor positions 0 and 1 give identifiers 0 and 1.
  EXPECT_TRUE(SiblingThreadsActive({count, 2, 1}, ApicByProcessor(1)));
}

TEST(SiblingThreadsActive, EvenApicIdentifiersOnlyMeanNoSiblings) {
  const uint32_t count = TwoOrSkip();
  if (count == 0) GTEST_SKIP() << "needs two processors";
  const ApicByProcessor even(2);
  EXPECT_FALSE(SiblingThreadsActive({count, 2, 1}, even));
  // And so the count takes one thread per core.
  class HyperThreadedPackage : public ApicByProcessor {
   public:
    HyperThreadedPackage() : ApicByProcessor(2) {}
    TCpuidResult Query(uint32_t leaf, uint32_t subleaf) const override {
      if (leaf == 0) return {1, 0, 0, 0};
      TCpuidResult r = ApicByProcessor::Query(leaf, subleaf);
      r.EBX |= 2u << 16;  // two logical processors per package
      r.EDX |= 1u << 28;  // hardware-thread flag
      return r;
    }
  } package;
  const TProcessorCounts counts = CountOtherProcessors(
      package, count, count, [&](const TProcessorCounts& c) { return SiblingThreadsActive(c, package); });
  EXPECT_EQ(counts.ThreadsPerCore, 1u);
  EXPECT_EQ(ProcessorCountSuffix(counts), ", 2 physical CPUs");
}

TEST(SiblingThreadsActive, MoreSlotsThanProcessorsRaises) {
  const uint32_t count = platform::ProcessorCount() + 1;
  try {
    SiblingThreadsActive({count, 2, 1}, ApicByProcessor(1));
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot pin processor probe thread"), std::string::npos) << e.what();
  }
}

TEST(SiblingThreadsActive, RunsOnThisMachine) {
  const uint32_t count = platform::ProcessorCount();
  EXPECT_NO_THROW(SiblingThreadsActive({count, 2, 1}));
}

}  // namespace
}  // namespace kestrel
