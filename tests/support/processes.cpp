#include "support/processes.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

namespace kestrel::testing {
namespace {

// What the file holds, as far as it can be read: a process that ends while
// its files are read leaves them failing with ESRCH, which a stream's read
// turns into an exception.
std::string FileText(const std::filesystem::path& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  return text;
}

// The parent of the process whose /proc/PID/stat this is; 0 when it is gone.
// The name field may hold blanks and parentheses, so the fields are read
// after its last ')'.
pid_t ParentIn(const std::string& stat) {
  const std::size_t close = stat.rfind(')');
  int parent = 0;
  if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) != 1) return 0;
  return static_cast<pid_t>(parent);
}

std::vector<std::string> Arguments(pid_t pid) {
  const std::string text = FileText("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> argv;
  std::istringstream in(text);
  for (std::string argument; std::getline(in, argument, '\0');) argv.push_back(argument);
  return argv;
}

}  // namespace

std::vector<ProcessEntry> DescendantsOf(pid_t ancestor) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t parent = ParentIn(FileText(entry.path() / "stat"));
    if (parent > 0) children.emplace(parent, static_cast<pid_t>(std::atoi(name.c_str())));
  }
  std::vector<ProcessEntry> found;
  std::vector<pid_t> parents{ancestor};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      found.push_back({it->second, Arguments(it->second)});
      parents.push_back(it->second);
    }
  }
  return found;
}

void BecomeSubreaper() {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) throw std::runtime_error("cannot become a subreaper");
}

std::string ProgramName(const ProcessEntry& process) {
  if (process.argv.empty()) return {};
  return std::filesystem::path(process.argv.front()).filename().string();
}

}  // namespace kestrel::testing
