#include "platform/process_readings.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace kestrel::platform {

bool ReadProcFile(const std::string& path, std::string& text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[512];
  text.clear();
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return !text.empty();
}

bool ReadTaskState(pid_t pid, TaskState& task) {
  std::string stat;
  if (!ReadProcFile("/proc/" + std::to_string(pid) + "/stat", stat)) return false;
  // The name in parentheses may hold anything, spaces and ')' included.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  task.state = stat[close + 2];
  // Time on a processor and waiting on a run queue: a task that gets either
  // is not blocked. schedstat is missing where the kernel keeps no
  // scheduler statistics; the processor time in stat is the fallback.
  std::string schedstat;
  unsigned long long run = 0;
  unsigned long long wait = 0;
  if (ReadProcFile("/proc/" + std::to_string(pid) + "/schedstat", schedstat) &&
      std::sscanf(schedstat.c_str(), "%llu %llu", &run, &wait) == 2) {
    task.run_ns = run + wait;
    task.on_cpu_ns = run;
    return true;
  }
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  // Fields 3 (state) to 15 (stime): utime and stime are the last two.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  task.run_ns = (utime + stime) * 1000000ull;
  return true;
}

std::string WaitChannel(pid_t pid) {
  std::string wchan;
  if (!ReadProcFile("/proc/" + std::to_string(pid) + "/wchan", wchan) || wchan == "0") return "unknown";
  while (!wchan.empty() && (wchan.back() == '\n' || wchan.back() == ' ')) wchan.pop_back();
  return wchan.empty() ? "unknown" : wchan;
}

// What a child started comes to this process, as a subreaper, once the
// child has ended: killed with the child's group (reaped here), or left
// behind in a session of its own, which outlives the kill of the group.
// Every process whose parent is now this one and that is in the child's
// group or in another session was started by no one here: it is killed and
// reaped. (The children this process starts itself stay in its session.)
namespace {

// The processes whose parent is this one: each of its threads' lists of
// children (a child, an orphan handed to this subreaper, lies on the list
// of the thread it came to). False where the kernel keeps no such lists.
bool OwnChildren(std::vector<pid_t>& children) {
  const std::string tasks = "/proc/" + std::to_string(getpid()) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return false;
  bool listed = false;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::string list;
    const std::string path = tasks + "/" + entry->d_name + "/children";
    if (access(path.c_str(), R_OK) != 0) continue;
    listed = true;
    if (!ReadProcFile(path, list)) continue;  // empty: no children
    const char* at = list.c_str();
    char* end = nullptr;
    for (long pid = std::strtol(at, &end, 10); end != at; pid = std::strtol(at, &end, 10)) {
      children.push_back(static_cast<pid_t>(pid));
      at = end;
    }
  }
  closedir(dir);
  return listed;
}

// Every process there is, for a kernel without lists of children.
std::vector<pid_t> EveryProcess() {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    pids.push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
  }
  closedir(proc);
  return pids;
}

}  // namespace

void KillReparentedOrphans(pid_t child_group) {
  const pid_t self = getpid();
  const pid_t own_session = getsid(0);
  // Only this process's own children can be orphans handed to it: their
  // few lists, not every process of the machine, which on a busy machine
  // took tens of milliseconds after every child.
  std::vector<pid_t> candidates;
  if (!OwnChildren(candidates)) candidates = EveryProcess();
  std::vector<pid_t> orphans;
  for (const pid_t pid : candidates) {
    std::string stat;
    if (!ReadProcFile("/proc/" + std::to_string(pid) + "/stat", stat)) continue;
    const std::size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    int group = 0;
    int session = 0;
    if (std::sscanf(stat.c_str() + close_paren + 1, " %c %d %d %d", &state, &parent, &group, &session) != 4) continue;
    if (parent == self && pid != child_group && (group == child_group || session != own_session)) {
      orphans.push_back(pid);
    }
  }
  for (const pid_t pid : orphans) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace kestrel::platform
