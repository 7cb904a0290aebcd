// How close a whole-catalogue Validate All comes to its limit: the real
// workbench (`kestrel -C -V` on the console, in a fresh folder) started
// `runs` times, each timed from its start to its reaping. For each run it
// prints the wall time, the processor time of the workbench and all its
// children, the processors it may use, the limit (processor time divided by
// processors) and the ratio of wall time to limit; then where the wall time
// went, from a look at the workbench's children every few milliseconds:
//   start-up   from the start to the first catalogue child,
//   catalogue  while the modules' programs list their catalogues,
//   set-up     from the last catalogue child to the first work child,
//   work       from the first work child's start to the last one's end,
//              with how many work children ran on average and the
//              processor-seconds left idle (processors less children, in
//              all) in that stretch,
//   tail       from the last work child's end to the exit;
// and the children that ran longest, with when each started.
//
//   bench_validate_all [runs] [--workbench=PATH] [--no-timeline] [--children]   (default 3 runs, this build's kestrel)
//
// --workbench times another build's kestrel (an older one, side by side);
// --no-timeline leaves the look at the children out, for figures without
// the few per cent of one processor it takes; --children lists every work
// child (candidate, start, length), in the order started. Run it pinned as the
// workbench should be measured (taskset -c 0-11: 12 processors).
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pass_figures.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string ReadSmallFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// The workbench's children now: pid and command line (arguments joined by
// blanks), from every thread's list of children.
std::map<pid_t, std::string> ChildrenOf(pid_t pid) {
  std::map<pid_t, std::string> children;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return children;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string list = ReadSmallFile(tasks + "/" + entry->d_name + "/children");
    std::size_t at = 0;
    while (at < list.size()) {
      const std::size_t end = std::min(list.find(' ', at), list.size());
      const pid_t child = static_cast<pid_t>(std::strtol(list.c_str() + at, nullptr, 10));
      if (child > 0) {
        std::string line = ReadSmallFile("/proc/" + std::to_string(child) + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        children[child] = line;
      }
      at = end + 1;
    }
  }
  closedir(dir);
  return children;
}

struct ChildSpan {
  std::string what;
  double first = 0;
  double last = 0;
};

struct Run {
  double wall = 0;
  double cpu = 0;
  int status = 0;
  bool timeline = false;
  std::vector<ChildSpan> catalogue;
  std::vector<ChildSpan> work;
  // At each look: seconds since the start and the work children present.
  std::vector<std::pair<double, int>> looks;
};

// A work child's candidate, from its command line.
std::string CandidateOf(const std::string& line) {
  const std::size_t at = line.find("candidate=");
  if (at == std::string::npos) return line;
  const std::size_t end = line.find(' ', at);
  return line.substr(at + 10, end == std::string::npos ? std::string::npos : end - at - 10);
}

Run TimeOneRun(const std::string& workbench, bool timeline) {
  char folder[] = "/tmp/kestrel-validate-all-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  Run run;
  run.timeline = timeline;
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder) != 0) _exit(127);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || null < 0) _exit(127);
    dup2(null, 0);
    dup2(out, 1);
    dup2(err, 2);
    execl(workbench.c_str(), workbench.c_str(), "-C", "-V", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  std::map<pid_t, ChildSpan> seen;
  rusage usage{};
  int status = 0;
  for (;;) {
    const pid_t waited = wait4(pid, &status, timeline ? WNOHANG : 0, &usage);
    if (waited == pid) break;
    if (waited < 0 && errno != EINTR) {
      std::perror("wait4");
      std::exit(1);
    }
    if (!timeline) continue;
    const double now = Seconds(Clock::now() - start);
    int working = 0;
    for (const auto& [child, line] : ChildrenOf(pid)) {
      const bool work = line.find(" --work ") != std::string::npos;
      const bool catalogue = line.find(" --catalogue") != std::string::npos;
      if (!work && !catalogue) continue;  // between fork and exec: not known yet
      auto [span, fresh] = seen.try_emplace(child);
      if (fresh) {
        span->second.what = work ? CandidateOf(line) : std::string("catalogue");
        span->second.first = now;
      }
      span->second.last = now;
      working += work ? 1 : 0;
    }
    run.looks.emplace_back(now, working);
    usleep(3000);
  }
  run.wall = Seconds(Clock::now() - start);
  run.status = status;
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  for (auto& [child, span] : seen) (span.what == "catalogue" ? run.catalogue : run.work).push_back(span);
  const std::string clean = std::string("rm -rf ") + folder;
  if (std::system(clean.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", folder);
  return run;
}

bool list_children = false;

void PrintRun(int number, const Run& run, int processors) {
  const double limit = run.cpu / processors;
  std::printf("run %d: wall %.2f s, processor time %.2f s on %d processors, limit %.2f s, ratio %.2f%s\n", number,
              run.wall, run.cpu, processors, limit, run.wall / limit,
              WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0 ? "" : " (the workbench did not exit with 0)");
  if (!run.timeline || run.work.empty()) return;
  double catalogue_first = run.wall;
  double catalogue_last = 0;
  for (const ChildSpan& span : run.catalogue) {
    catalogue_first = std::min(catalogue_first, span.first);
    catalogue_last = std::max(catalogue_last, span.last);
  }
  if (run.catalogue.empty()) catalogue_first = catalogue_last = 0;
  double work_first = run.wall;
  double work_last = 0;
  for (const ChildSpan& span : run.work) {
    work_first = std::min(work_first, span.first);
    work_last = std::max(work_last, span.last);
  }
  // Over the work: the children present at each look, weighted by the time
  // to the next look.
  double children_seconds = 0;
  double idle_seconds = 0;
  for (std::size_t i = 0; i + 1 < run.looks.size(); ++i) {
    const auto [at, working] = run.looks[i];
    if (at < work_first || at >= work_last) continue;
    const double step = run.looks[i + 1].first - at;
    children_seconds += working * step;
    idle_seconds += std::max(0, processors - working) * step;
  }
  const double work = work_last - work_first;
  std::printf("  start-up %.3f s, catalogue %.3f s (%zu children), set-up %.3f s, work %.3f s, tail %.3f s\n",
              catalogue_first, catalogue_last - catalogue_first, run.catalogue.size(), work_first - catalogue_last,
              work, run.wall - work_last);
  std::printf("  work: %zu children, %.1f running on average, %.2f processor-seconds idle (%.2f s of wall time)\n",
              run.work.size(), work > 0 ? children_seconds / work : 0.0, idle_seconds, idle_seconds / processors);
  std::vector<ChildSpan> longest = run.work;
  std::sort(longest.begin(), longest.end(),
            [](const ChildSpan& a, const ChildSpan& b) { return a.last - a.first > b.last - b.first; });
  // The children present over the work, a quarter of a second at a time.
  std::printf("  running, each 0.25 s of the work:");
  for (double from = work_first; from < work_last; from += 0.25) {
    double sum = 0;
    double span = 0;
    for (std::size_t i = 0; i + 1 < run.looks.size(); ++i) {
      if (run.looks[i].first < from || run.looks[i].first >= from + 0.25) continue;
      const double step = run.looks[i + 1].first - run.looks[i].first;
      sum += run.looks[i].second * step;
      span += step;
    }
    std::printf(" %.1f", span > 0 ? sum / span : 0.0);
  }
  std::printf("\n");
  std::printf("  longest children (start, length):");
  for (std::size_t i = 0; i < std::min<std::size_t>(5, longest.size()); ++i) {
    std::printf(" %s %.2f+%.2f", longest[i].what.c_str(), longest[i].first - work_first,
                longest[i].last - longest[i].first);
  }
  std::printf("\n");
  if (!list_children) return;
  std::vector<ChildSpan> started = run.work;
  std::sort(started.begin(), started.end(), [](const ChildSpan& a, const ChildSpan& b) { return a.first < b.first; });
  for (const ChildSpan& span : started) {
    std::printf("    %s %.3f %.3f\n", span.what.c_str(), span.first - work_first, span.last - span.first);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::string workbench = KESTREL_WORKBENCH;
  bool timeline = true;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--workbench=", 0) == 0) {
      workbench = argument.substr(12);
    } else if (argument == "--children") {
      list_children = true;
    } else if (argument == "--no-timeline") {
      timeline = false;
    } else {
      runs = std::max(1, std::atoi(argument.c_str()));
    }
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  const int processors = CPU_COUNT(&set);
  std::printf("%s, %d runs\n", workbench.c_str(), runs);
  std::vector<double> walls;
  std::vector<double> ratios;
  for (int k = 1; k <= runs; ++k) {
    const Run run = TimeOneRun(workbench, timeline);
    PrintRun(k, run, processors);
    walls.push_back(run.wall);
    ratios.push_back(run.wall / (run.cpu / processors));
  }
  std::printf("median: wall %.2f s, ratio %.2f\n", kestrel::bench::Median(walls), kestrel::bench::Median(ratios));
  return 0;
}
