// A child started with a fixed layout execs into the same stack, heap and
// mapping addresses every time, its stack starting at one address whatever
// its arguments; without it, every exec draws new ones.
#include <gtest/gtest.h>

#include <sstream>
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

// Where the exec'd program's stack starts (field 28 of its stat), started
// with `argument` as one of its arguments.
std::string StackStartWith(const std::string& argument, bool padded) {
  ChildOptions options;
  options.time_limit = std::chrono::seconds(30);
  options.fixed_layout = true;
  options.pad_exec_strings = padded;
  options.exec = {"/bin/cat", "/proc/self/stat", argument};
  ChildProcess child([](int) {}, options);
  const ChildEnd& end = child.Wait();
  EXPECT_EQ(end.kind, ChildEnd::Kind::Exited) << end.printed;
  // The fields after the program's name, which closes with ')'.
  std::istringstream fields(end.printed.substr(end.printed.rfind(')') + 2));
  std::string field;
  for (int at = 3; at <= 28 && fields >> field; ++at) {
  }
  return field;
}

TEST(FixedLayoutTest, TheStackStartsAtOneAddressWhateverTheArguments) {
  // Two spellings of one file, 1 and 300 bytes long in the arguments.
  const std::string short_path = "/dev/null";
  const std::string long_path = "/dev" + std::string(291, '/') + "null";
  const std::string start = StackStartWith(short_path, true);
  ASSERT_FALSE(start.empty());
  EXPECT_EQ(StackStartWith(long_path, true), start);
  // What the padding mends: unpadded, the longer arguments move the stack.
  EXPECT_NE(StackStartWith(long_path, false), StackStartWith(short_path, false));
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
