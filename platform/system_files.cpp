#include "platform/system_files.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace kestrel::platform {

namespace {

constexpr std::size_t kMaxFileBytes = 1 << 20;

}  // namespace

std::optional<std::string> ReadSystemFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Files under /proc and /sys report no size: read until the end.
  std::string text;
  char buffer[4096];
  bool failed = false;
  while (text.size() < kMaxFileBytes) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  if (failed) return std::nullopt;
  return text;
}

int CurrentProcessor() { return sched_getcpu(); }

void SleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

}  // namespace kestrel::platform
