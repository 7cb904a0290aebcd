#include "platform/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

namespace kestrel::platform {
namespace {

using std::chrono::milliseconds;

TEST(AllowedProcessors, MatchesTheAffinitySet) {
  const std::vector<int> cpus = AllowedProcessors();
  ASSERT_FALSE(cpus.empty());
  EXPECT_EQ(ProcessorCount(), cpus.size());
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  EXPECT_EQ(static_cast<int>(cpus.size()), CPU_COUNT(&set));
  for (int cpu : cpus) EXPECT_TRUE(CPU_ISSET(cpu, &set)) << cpu;
}

TEST(RunPinnedProbes, EachSlotRunsOnItsProcessor) {
  const std::vector<int> cpus = AllowedProcessors();
  const auto count = static_cast<uint32_t>(cpus.size());
  const std::vector<uint32_t> seen =
      RunPinnedProbes(count, [](uint32_t) { return static_cast<uint32_t>(sched_getcpu()); }, milliseconds(10000));
  ASSERT_EQ(seen.size(), cpus.size());
  // A slot is an index into the allowed list, not a processor number: with processors 2 and 5
  // allowed, slot 1 must report 5.
  for (std::size_t i = 0; i < cpus.size(); ++i) EXPECT_EQ(seen[i], static_cast<uint32_t>(cpus[i])) << "slot " << i;
}

TEST(RunPinnedProbes, SlotsBeyondTheProcessorsRaise) {
  const uint32_t count = ProcessorCount() + 1;
  // Probes that take a while, so that one the error left running would
  // still be in its probe when the error arrives here.
  std::atomic<uint32_t> started{0};
  std::atomic<uint32_t> finished{0};
  try {
    RunPinnedProbes(
        count,
        [&](uint32_t) {
          ++started;
          std::this_thread::sleep_for(milliseconds(200));
          return ++finished;
        },
        milliseconds(10000));
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    // Every probe that did start has finished by the time the error leaves.
    EXPECT_EQ(finished.load(), started.load());
    EXPECT_EQ(e.code(), std::errc::invalid_argument);
    EXPECT_NE(std::string(e.what()).find("Cannot pin processor probe thread"), std::string::npos) << e.what();
  }
}

TEST(RunPinnedProbes, ThreadsThatDoNotEndInTimeRaise) {
  // A probe far slower than the allowed wait: the wait gives up with its
  // own error instead of reporting the slot.
  try {
    // The probe captures nothing, so it touches no local of this test even if it is still sleeping
    // when the call gives up after 20 ms.
    RunPinnedProbes(1, [](uint32_t) { std::this_thread::sleep_for(milliseconds(500)); return 7u; }, milliseconds(20));
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::timed_out);
    EXPECT_NE(std::string(e.what()).find("did not all end within 20 ms"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kestrel::platform
