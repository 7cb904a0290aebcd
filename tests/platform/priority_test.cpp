// Thread priority as the calling thread's nice value, for a privileged and
// for an unprivileged user: after idle, every command must still be usable.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/priority.h"

namespace kestrel::platform {
namespace {

constexpr int kLimitRefused = 4;

int OwnNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

// Runs the steps in a child process as an unprivileged user whose nice limit
// lets it go down to 20 - nice_limit; returns the child's exit code.
int AsUnprivilegedUser(rlim_t nice_limit, bool (*steps)()) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{nice_limit, nice_limit};
    if (setrlimit(RLIMIT_NICE, &limit) != 0) _exit(kLimitRefused);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(steps() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST(ThreadPriority, MapsOntoTheThreadsOwnNiceValue) {
  const int before = OwnNice();
  std::thread([] {
    EXPECT_TRUE(SetCurrentThreadPriority(ThreadPriority::Idle));
    EXPECT_EQ(OwnNice(), 19);
    EXPECT_TRUE(SetCurrentThreadPriority(ThreadPriority::Highest));
    if (geteuid() == 0) {
      EXPECT_EQ(OwnNice(), -10);
    }
    EXPECT_TRUE(SetCurrentThreadPriority(ThreadPriority::Normal));
  }).join();
  EXPECT_EQ(OwnNice(), before) << "only the calling thread changes";
}

TEST(ThreadPriority, UnprivilegedUserStaysIdleWithoutFailing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become an unprivileged user";
  // The usual limit: once idle, a thread can never come back.
  EXPECT_EQ(AsUnprivilegedUser(0, [] {
              return SetCurrentThreadPriority(ThreadPriority::Idle) && OwnNice() == 19 &&
                     SetCurrentThreadPriority(ThreadPriority::Highest) && OwnNice() == 19 &&
                     SetCurrentThreadPriority(ThreadPriority::Normal) && OwnNice() == 19 &&
                     SetCurrentThreadPriority(ThreadPriority::Idle) && OwnNice() == 19;
            }),
            0);
}

TEST(ThreadPriority, UnprivilegedUserWithANiceLimitGoesDownToIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become an unprivileged user";
  // A limit of 25 allows nice -5: Highest gets there, not to -10.
  const int code = AsUnprivilegedUser(25, [] {
    return SetCurrentThreadPriority(ThreadPriority::Idle) && OwnNice() == 19 &&
           SetCurrentThreadPriority(ThreadPriority::Normal) && OwnNice() == 0 &&
           SetCurrentThreadPriority(ThreadPriority::Highest) && OwnNice() == -5;
  });
  // Raising the hard limit takes CAP_SYS_RESOURCE, which a container's root
  // often lacks: the kind of machine, not a missing tool.
  if (code == kLimitRefused) GTEST_SKIP() << "this machine does not let root raise RLIMIT_NICE (no CAP_SYS_RESOURCE)";
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace kestrel::platform
