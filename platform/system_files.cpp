/*
 * Asks Linux for small facts about the host and the calling thread, one system call or small file
 * at a time, and turns a failure into nullopt, an empty text, -1 or a count of 1.
 */
#include "platform/system_files.h"

#include "platform/file_io.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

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
  const int error = ReadToEnd(fd, text, kMaxFileBytes);
  close(fd);
  if (error != 0) return std::nullopt;
  return text;
}

int CurrentProcessor() { return sched_getcpu(); }

std::string HostName() {
  char name[256] = {};
  // Offering one byte less keeps the last byte zero, so a name that fills the rest still ends.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

int OnlineProcessorCount() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

void SleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

}  // namespace kestrel::platform
