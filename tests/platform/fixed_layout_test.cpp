// A child started with a fixed layout execs into the same stack, heap and
// mapping addresses every time; without it, every exec draws new ones.
#include <gtest/gtest.h>

#include <string>

#include "platform/child_process.h"

namespace kestrel::platform {
namespace {

// The exec'd program's own map of its address space, as it printed it.
std::string MapsOfExecdChild(bool fixed_layout) {
  ChildOptions options;
  options.time_limit = std::chrono::seconds(30);
  options.fixed_layout = fixed_layout;
  options.exec = {"/bin/cat", "/proc/self/maps"};
  ChildProcess child([](int) {}, options);
  const ChildEnd& end = child.Wait();
  EXPECT_EQ(end.kind, ChildEnd::Kind::Exited) << end.printed;
  EXPECT_FALSE(end.printed_cut);
  return end.printed;
}

TEST(FixedLayoutTest, EveryExecdChildGetsTheSameLayout) {
  const std::string first = MapsOfExecdChild(true);
  ASSERT_NE(first.find("[stack]"), std::string::npos) << first;
  for (int child = 0; child < 3; ++child) EXPECT_EQ(MapsOfExecdChild(true), first);
}

TEST(FixedLayoutTest, WithoutItEveryExecDrawsANewLayout) {
  // Three random layouts that all match would take odds of one in 2^50
  // and more; a kernel with randomisation switched off is no such machine.
  const std::string first = MapsOfExecdChild(false);
  bool differed = false;
  for (int child = 0; child < 3 && !differed; ++child) differed = MapsOfExecdChild(false) != first;
  EXPECT_TRUE(differed) << "randomisation is off on this machine (/proc/sys/kernel/randomize_va_space)";
}

}  // namespace
}  // namespace kestrel::platform
