#include "platform/child_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace kestrel::platform {

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Closes every descriptor from `first` on. close_range is missing before
// Linux 5.9 (and a filter may refuse it): then they are closed one by one,
// as /proc/self/fd lists them, or up to the descriptor limit without /proc.
void CloseFrom(int first) {
  if (syscall(SYS_close_range, static_cast<unsigned>(first), UINT_MAX, 0u) == 0) return;
  const int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    // getdents64 into a buffer on the stack: after a fork of a process with
    // threads, nothing here may allocate.
    alignas(8) char buffer[4096];
    bool closed_any = true;
    while (closed_any) {
      closed_any = false;
      lseek(dir, 0, SEEK_SET);
      for (;;) {
        const long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
          const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
          at += entry->d_reclen;
          int fd = 0;
          const char* c = entry->d_name;
          if (*c < '0' || *c > '9') continue;
          for (; *c >= '0' && *c <= '9'; ++c) fd = fd * 10 + (*c - '0');
          if (fd >= first && fd != dir) {
            close(fd);
            closed_any = true;
          }
        }
      }
    }
    close(dir);
    return;
  }
  rlimit limit{};
  const long top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                       ? static_cast<long>(limit.rlim_cur)
                       : 65536;
  for (long fd = first; fd < top; ++fd) close(static_cast<int>(fd));
}


bool MoveFd(int from, int to) {
  if (from == to) return true;
  if (dup2(from, to) != to) return false;
  close(from);
  return true;
}

}  // namespace kestrel::platform
