// Thread priorities as nice values of the calling thread: Idle is nice 19,
// Normal nice 0 and Highest nice -10. Linux lets a user without the privilege
// lower a nice value only down to 20 − RLIMIT_NICE (with the usual limit of
// 0: not at all), so a literal mapping would leave Benchmark All failing for
// good after one Validate All. Normal and Highest therefore go as far towards
// their value as the system allows and count a refusal for lack of privilege
// as done; only another failure (an invalid thread, say) reports false.
#include "platform/priority.h"

#include <errno.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace kestrel::platform {

namespace {

constexpr int kIdleNice = 19;
constexpr int kNormalNice = 0;
constexpr int kHighestNice = -10;

int NiceOf(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::Idle: return kIdleNice;
    case ThreadPriority::Normal: return kNormalNice;
    case ThreadPriority::Highest: return kHighestNice;
  }
  return kNormalNice;
}

bool LacksPrivilege(int error) { return error == EACCES || error == EPERM; }

}  // namespace

int LowestAllowedNice() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return 20;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40) return -20;
  return 20 - static_cast<int>(limit.rlim_cur);
}

std::optional<int> CurrentThreadNice() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  if (nice == -1 && errno != 0) return std::nullopt;
  return nice;
}

bool SetCurrentThreadPriority(ThreadPriority priority) {
  const id_t thread = static_cast<id_t>(gettid());
  const int wanted = NiceOf(priority);
  if (setpriority(PRIO_PROCESS, thread, wanted) == 0) return true;
  if (!LacksPrivilege(errno)) return false;

  // Not allowed to go that high: go as far as the limit lets us, if that is
  // above where the thread stands now.
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return false;
  const int reachable = std::max(wanted, LowestAllowedNice());
  if (reachable >= current) return true;
  if (setpriority(PRIO_PROCESS, thread, reachable) == 0) return true;
  return LacksPrivilege(errno);
}

}  // namespace kestrel::platform
