// The child-process runner: every way a child can end is seen and named,
// a child past its time limit is killed with everything it started, and no
// zombie or orphan is left behind, also when the parent itself is killed.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/child_shared.h"
#include "platform/file_io.h"
#include "platform/processors.h"
#include "support/processes.h"

namespace kestrel::platform {
namespace {

using namespace std::chrono_literals;

void Send(int fd, const std::string& text) { WriteAll(fd, text.data(), text.size()); }

void SleepForever() {
  for (;;) pause();
}

// Exit codes of a helper process that runs a scenario on its own.
constexpr int kHelperPassed = 0;
constexpr int kHelperFailed = 1;

// Runs the scenario in a forked helper, so that what it changes in its
// process (signal handlers, limits, the user) stays there.
int InHelper(int (*scenario)()) {
  const pid_t helper = fork();
  if (helper == 0) _exit(scenario());
  int status = 0;
  waitpid(helper, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Reaps every orphan that came to this process, as a subreaper, and says
// whether all of them were killed.
bool OrphansAllKilled(int& count) {
  count = 0;
  bool all_killed = true;
  int status = 0;
  while (waitpid(-1, &status, 0) > 0) {
    ++count;
    all_killed = all_killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  return all_killed;
}

struct EndCase {
  const char* what;
  void (*work)(int fd);
  ChildEnd::Kind kind;
  int code;
  const char* output;
  const char* description;
  std::chrono::seconds cpu_limit{0};
  std::chrono::seconds block_limit{0};
};

// A wait that no one will ever wake.
void WaitOnFutexForever() {
  static int word = 0;
  for (;;) syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
}

const EndCase kEndCases[] = {
    {"reports and returns", [](int fd) { Send(fd, "report"); }, ChildEnd::Kind::Exited, 0, "report",
     "exited with code 0"},
    {"exits on its own", [](int fd) {
       Send(fd, "half");
       _exit(3);
     },
     ChildEnd::Kind::Exited, 3, "half", "exited with code 3"},
    {"aborts", [](int) { std::abort(); }, ChildEnd::Kind::Signalled, SIGABRT, "", "killed by signal 6 (SIGABRT)"},
    {"resets the fault handler and faults", [](int) {
       signal(SIGSEGV, SIG_DFL);
       raise(SIGSEGV);
     },
     ChildEnd::Kind::Signalled, SIGSEGV, "", "killed by signal 11 (SIGSEGV)"},
    {"raises SIGTERM on itself", [](int) { raise(SIGTERM); }, ChildEnd::Kind::Signalled, SIGTERM, "",
     "killed by signal 15 (SIGTERM)"},
    {"never ends", [](int fd) {
       Send(fd, "started");
       SleepForever();
     },
     ChildEnd::Kind::TimedOut, 0, "started", "did not end within 300 ms and was killed"},
    {"loops for ever", [](int) {
       for (;;) asm volatile("" ::: "memory");
     },
     ChildEnd::Kind::OutOfCpuTime, SIGXCPU, "", "used up its 1 second of processor time and was killed", 1s},
    {"raises SIGXCPU itself", [](int) { raise(SIGXCPU); }, ChildEnd::Kind::Signalled, SIGXCPU, "",
     "killed by signal 24 (SIGXCPU)", 1s},
    {"floods the pipe", [](int fd) {
       const std::string block(1 << 20, 'x');
       for (;;) Send(fd, block);
     },
     ChildEnd::Kind::OutputTooLong, 0, nullptr, "sent more than 1048576 bytes and was killed"},
    {"waits on a futex for ever", [](int) { WaitOnFutexForever(); }, ChildEnd::Kind::Blocked, 0, "",
     "blocked for 1 second (in ", 0s, 1s},
    // No one nap reaches the limit; together they pass it.
    {"naps in short stretches", [](int) {
       for (;;) {
         const timespec nap{0, 300000000L};
         nanosleep(&nap, nullptr);
         for (volatile int spin = 0; spin < 100000; spin = spin + 1) {
         }
       }
     },
     ChildEnd::Kind::Blocked, 0, "", "blocked for 1 second (in ", 0s, 1s},
    // What a read of the terminal from a background group does to it.
    {"stops itself", [](int) { raise(SIGTTIN); }, ChildEnd::Kind::Stopped, 0, "", "was stopped and was killed", 0s,
     1s},
    {"reads its standard input", [](int fd) {
       char byte = 0;
       Send(fd, read(0, &byte, 1) == 0 ? "end of file" : "something");
     },
     ChildEnd::Kind::Exited, 0, "end of file", "exited with code 0"},
};

class ChildEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(ChildEnds, AreSeenAndNamed) {
  const EndCase& c = GetParam();
  const bool spins = c.kind == ChildEnd::Kind::OutOfCpuTime;
  const bool watched = c.block_limit.count() > 0;
  const ChildEnd end = RunInChild(c.work, ChildOptions{spins || watched ? 60000ms : 300ms, c.cpu_limit,
                                                       ThreadPriority::Normal, c.block_limit});
  EXPECT_EQ(end.kind, c.kind);
  EXPECT_EQ(end.code, c.code);
  if (c.output != nullptr) {
    EXPECT_EQ(end.output, c.output);
  }
  if (c.kind == ChildEnd::Kind::Blocked) {
    // Where it waits is the kernel's name, shown or not to this user.
    EXPECT_EQ(DescribeChildEnd(end).rfind(c.description, 0), 0u) << DescribeChildEnd(end);
    EXPECT_EQ(DescribeChildEnd(end).back(), ')');
  } else {
    EXPECT_EQ(DescribeChildEnd(end), c.description);
  }
  // Reaped: no child of this process is left.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

INSTANTIATE_TEST_SUITE_P(Table, ChildEnds, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& param) {
                           std::string name = param.param.what;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

// A grandchild that keeps the pipe open must neither hold up the wait nor
// outlive its parent's end: the whole group is killed.
TEST(ChildProcess, WhatTheChildStartedIsKilledWithIt) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const bool child_hangs : {false, true}) {
    const auto start = std::chrono::steady_clock::now();
    const ChildEnd end = RunInChild(
        [child_hangs](int) {
          if (fork() == 0) SleepForever();
          if (fork() == 0) SleepForever();
          if (child_hangs) SleepForever();
        },
        ChildOptions{child_hangs ? 300ms : 60000ms, 0s, ThreadPriority::Normal});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "the wait followed the pipe, not the child";
    EXPECT_EQ(end.kind, child_hangs ? ChildEnd::Kind::TimedOut : ChildEnd::Kind::Exited);
    int orphans = 0;
    EXPECT_TRUE(OrphansAllKilled(orphans));
    EXPECT_EQ(orphans, 2) << (child_hangs ? "after the time limit" : "after the child's exit");
  }
}

// What a child leaves behind in a session of its own outlives the kill of
// its group: the workbench, a subreaper, kills it once the child has
// ended, and leaves its own other children (one still running) alone.
TEST(ChildProcess, AnOrphanInASessionOfItsOwnIsKilledAndTheOtherChildrenAreNot) {
  const int code = InHelper([] {
    PrepareProcessForChildren();
    ChildProcess sibling([](int) { SleepForever(); }, ChildOptions{60000ms, 0s, ThreadPriority::Normal});
    const ChildEnd end = RunInChild(
        [](int fd) {
          const pid_t grandchild = fork();
          if (grandchild == 0) {
            setsid();
            SleepForever();
          }
          Send(fd, std::to_string(grandchild));
        },
        ChildOptions{10000ms, 0s, ThreadPriority::Normal});
    const pid_t grandchild = static_cast<pid_t>(std::atoi(end.output.c_str()));
    if (end.kind != ChildEnd::Kind::Exited || grandchild <= 0) return 2;
    if (kill(grandchild, 0) == 0 || errno != ESRCH) return 3;  // left running, or not reaped
    if (sibling.ended() || kill(sibling.pid(), 0) != 0) return 4;
    return kHelperPassed;
  });
  EXPECT_EQ(code, kHelperPassed) << "2: no grandchild, 3: the orphan was left behind, 4: the other child was killed";
}

// A child whose parent is killed goes with it.
TEST(ChildProcess, ChildrenEndWhenTheirParentIsKilled) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t parent = fork();
  if (parent == 0) {
    close(ready[0]);
    ChildProcess child([](int) { SleepForever(); }, ChildOptions{60000ms, 0s, ThreadPriority::Normal});
    Send(ready[1], "x");
    SleepForever();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  kill(parent, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(parent, &status, 0), parent);
  // The child came to this subreaper: killed, or, if the parent went before
  // the child had tied itself to it, ended on its own when it found out.
  ASSERT_GT(waitpid(-1, &status, 0), 0);
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 125))
      << status;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
}

// Idle and highest: the child sets its own priority, the parent keeps its.
TEST(ChildProcess, RunsAtItsOwnPriorityAndWithOnlyItsPipe) {
  const int parent_nice = getpriority(PRIO_PROCESS, 0);
  const ChildEnd end = RunInChild(
      [](int fd) {
        int open = 0;
        if (DIR* dir = opendir("/proc/self/fd")) {
          while (const dirent* entry = readdir(dir)) open += entry->d_name[0] != '.';
          closedir(dir);
        }
        Send(fd, std::to_string(getpriority(PRIO_PROCESS, 0)) + " " + std::to_string(open - 1) + " " +
                     std::to_string(fd));
      },
      ChildOptions{10000ms, 0s, ThreadPriority::Idle});
  EXPECT_EQ(end.output, "19 4 3") << "nice 19; descriptors 0 to 2 and the pipe at 3";
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), parent_nice);
}

// SIGTERM or SIGINT during a wait stops it, and the child does not outlive
// the stop.
int StopScenario() {
  StopOnTerminationSignals();
  // The signal comes once the child is there.
  std::thread([] {
    const auto bound = std::chrono::steady_clock::now() + 60s;
    while (testing::DescendantsOf(getpid()).empty() && std::chrono::steady_clock::now() < bound) {
      std::this_thread::sleep_for(1ms);
    }
    kill(getpid(), SIGTERM);
  }).detach();
  pid_t pid = 0;
  try {
    ChildProcess child([](int) { SleepForever(); }, ChildOptions{60000ms, 0s, ThreadPriority::Normal});
    pid = child.pid();
    child.Wait();
    return kHelperFailed;
  } catch (const StopRequested& stop) {
    if (stop.signal() != SIGTERM || std::string(stop.what()) != "Stopped by SIGTERM") return kHelperFailed;
  }
  // Reaped by the way out: not even a zombie remains.
  if (kill(pid, 0) == 0 || errno != ESRCH) return kHelperFailed;
  return TerminationSignal() == SIGTERM ? kHelperPassed : kHelperFailed;
}

TEST(ChildProcess, ATerminationSignalStopsTheWaitAndTheChild) { EXPECT_EQ(InHelper(StopScenario), kHelperPassed); }

// A fork that the system refuses is an end of its own, with the reason.
int RefusedForkScenario() {
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_NPROC, &none) != 0) return 2;
  // The limit binds only a user without the privilege to pass it.
  if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
  const ChildEnd end = RunInChild([](int) {}, ChildOptions{});
  return end.kind == ChildEnd::Kind::StartFailed && DescribeChildEnd(end) == std::strerror(EAGAIN) ? kHelperPassed
                                                                                                    : kHelperFailed;
}

TEST(ChildProcess, ARefusedForkIsReportedWithItsReason) { EXPECT_EQ(InHelper(RefusedForkScenario), kHelperPassed); }

// What a child writes on descriptors 1 and 2 comes back beside its report,
// cut at the cap; nothing reaches this process's own output.
TEST(ChildProcess, WhatTheChildPrintsComesBackCut) {
  const ChildEnd end = RunInChild(
      [](int fd) {
        Send(1, "on one\n");
        Send(2, "on two\n");
        Send(fd, "report");
      },
      ChildOptions{});
  EXPECT_EQ(end.output, "report");
  EXPECT_EQ(end.printed, "on one\non two\n");
  EXPECT_FALSE(end.printed_cut);

  const ChildEnd flood = RunInChild([](int) { Send(1, std::string(kMaxChildPrinted + 1000, 'x')); }, ChildOptions{});
  EXPECT_EQ(flood.kind, ChildEnd::Kind::Exited);
  EXPECT_EQ(flood.printed.size(), kMaxChildPrinted);
  EXPECT_TRUE(flood.printed_cut);

  // Short lines are cut at their count, long before the bytes.
  std::string lines;
  for (int i = 0; i < 5000; ++i) lines += "l\n";
  const ChildEnd many = RunInChild([&lines](int) { Send(2, lines); }, ChildOptions{});
  EXPECT_EQ(many.printed, lines.substr(0, 2 * kMaxChildPrintedLines));
  EXPECT_TRUE(many.printed_cut);
  const ChildEnd exact = RunInChild([&lines](int) { Send(2, lines.substr(0, 2 * kMaxChildPrintedLines)); }, ChildOptions{});
  EXPECT_FALSE(exact.printed_cut);
}

// A child at idle priority that a busy processor keeps waiting for its turn
// far longer than the block limit is runnable, not blocked: it must end on
// its own. Two spinning threads share its one processor with it: one of
// those this process may run on, and the pinning must have taken, or the
// child was never starved.
TEST(ChildProcess, AStarvedChildIsNotBlocked) {
  const int processor = AllowedProcessors().back();
  std::atomic<bool> stop{false};
  std::atomic<int> pinned{0};
  std::vector<std::thread> load;
  for (int i = 0; i < 2; ++i) {
    load.emplace_back([&stop, &pinned, processor] {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(processor, &set);
      if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0 && sched_getcpu() == processor) ++pinned;
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  ChildOptions options{600000ms, 0s, ThreadPriority::Idle, 1s};
  options.processor = processor;
  const ChildEnd end = RunInChild(
      [](int fd) {
        // 30 ms of processor time, which at nice 19 beside two busy
        // threads of nice 0 takes seconds.
        timespec start{};
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
        do {
          clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        } while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 30000000L);
        Send(fd, std::to_string(sched_getcpu()));
      },
      options);
  stop = true;
  for (std::thread& thread : load) thread.join();
  EXPECT_EQ(pinned, 2) << "the load did not run on processor " << processor;
  EXPECT_EQ(end.kind, ChildEnd::Kind::Exited) << DescribeChildEnd(end);
  EXPECT_EQ(end.output, std::to_string(processor)) << "pinned to its processor";
}

// Children started, then the descriptor limit lowered below what poll is
// handed: poll fails on every round, and the wait must still read the pipes
// and see the ends rather than spin until the time limit.
int PollFailsScenario() {
  ChildProcess first([](int fd) { Send(fd, "one"); }, ChildOptions{60000ms, 0s, ThreadPriority::Normal});
  ChildProcess second([](int fd) { Send(fd, "two"); }, ChildOptions{60000ms, 0s, ThreadPriority::Normal});
  const rlimit few{1, 1};
  if (setrlimit(RLIMIT_NOFILE, &few) != 0) return 2;
  first.Wait();
  second.Wait();
  const bool both = first.end().kind == ChildEnd::Kind::Exited && first.end().output == "one" &&
                    second.end().kind == ChildEnd::Kind::Exited && second.end().output == "two";
  return both ? kHelperPassed : kHelperFailed;
}

TEST(ChildProcess, APollThatKeepsFailingStillSeesTheEnds) { EXPECT_EQ(InHelper(PollFailsScenario), kHelperPassed); }

// Where close_range is refused (kernels before 5.9), the child still keeps
// no descriptor of the parent's: a filter makes it fail here.
int CloseRangeRefusedScenario() {
  const int opened = open("/dev/null", O_RDONLY);
  if (opened < 0 || dup2(opened, 40) != 40) return 2;
  close(opened);
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr || seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(close_range), 0) != 0 ||
      seccomp_load(filter) != 0) {
    return 2;
  }
  seccomp_release(filter);
  const ChildEnd end = RunInChild(
      [](int fd) { Send(fd, fcntl(40, F_GETFD) >= 0 ? "inherited" : "closed");
      },
      ChildOptions{});
  return end.output == "closed" ? kHelperPassed : kHelperFailed;
}

TEST(ChildProcess, DescriptorsAreClosedWithoutCloseRange) {
  EXPECT_EQ(InHelper(CloseRangeRefusedScenario), kHelperPassed);
}

// A launcher that leaves SIGCHLD ignored makes the kernel reap children on
// its own: the wait then fails, which is no "exited with code 0". Set back
// at start-up, the end is seen again.
int IgnoredSigchldScenario() {
  signal(SIGCHLD, SIG_IGN);
  const ChildEnd lost = RunInChild([](int) { raise(SIGSEGV); }, ChildOptions{});
  if (lost.kind != ChildEnd::Kind::WaitFailed) return kHelperFailed;
  if (DescribeChildEnd(lost) != "could not be waited for (No child processes) and was killed") return kHelperFailed;
  PrepareProcessForChildren();
  const ChildEnd seen = RunInChild([](int) { raise(SIGSEGV); }, ChildOptions{});
  return seen.kind == ChildEnd::Kind::Signalled && seen.code == SIGSEGV ? kHelperPassed : kHelperFailed;
}

// The parent's own handlers (a fault guard's, a sanitizer's, one that
// turns an abort into a clean exit) never reach the child: every signal
// has its default action there.
int InheritedHandlersScenario() {
  struct sigaction quiet {};
  quiet.sa_handler = [](int) { _exit(0); };
  sigemptyset(&quiet.sa_mask);
  for (int signal : {SIGABRT, SIGSEGV, SIGXCPU, SIGSYS}) sigaction(signal, &quiet, nullptr);
  for (int signal : {SIGABRT, SIGSEGV, SIGXCPU, SIGSYS}) {
    const ChildEnd end = RunInChild([signal](int) { raise(signal); }, ChildOptions{});
    if (end.kind != ChildEnd::Kind::Signalled || end.code != signal) return kHelperFailed;
  }
  return kHelperPassed;
}

TEST(ChildProcess, TheParentsHandlersDoNotReachTheChild) {
  EXPECT_EQ(InHelper(InheritedHandlersScenario), kHelperPassed);
}

TEST(ChildProcess, AnIgnoredSigchldIsNoCleanExit) { EXPECT_EQ(InHelper(IgnoredSigchldScenario), kHelperPassed); }

// The block shared with a child is sealed at its size before the child
// starts: a child cannot shrink it under the workbench's mapping (a read
// past its end would fault the workbench) or grow it, nor take the seals
// off.
TEST(ChildProcess, TheSharedBlockIsSealedAtItsSize) {
  SharedBlock block;
  ASSERT_EQ(CreateSharedBlock(4096, block), 0);
  EXPECT_EQ(fcntl(block.fd, F_GET_SEALS), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  EXPECT_NE(ftruncate(block.fd, 0), 0);
  EXPECT_NE(ftruncate(block.fd, 1 << 20), 0);
  EXPECT_NE(fcntl(block.fd, F_ADD_SEALS, F_SEAL_WRITE), 0);
  ReleaseSharedBlock(block);
}

// What a child's settings were changed to since the start (this process's
// limits, processors, policy) reaches neither the next child nor, for the
// limits, this process: both go back to the run's start.
int RunStartSettingsScenario() {
  PrepareProcessForChildren();
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  if (files.rlim_cur < 16 || CPU_COUNT(&all) < 2) return 2;
  const rlimit few{8, files.rlim_max};
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  const sched_param none{};
  const bool root = geteuid() == 0;
  if (setrlimit(RLIMIT_NOFILE, &few) != 0 || sched_setaffinity(0, sizeof one, &one) != 0 ||
      (root && sched_setscheduler(0, SCHED_IDLE, &none) != 0)) {
    return 2;
  }
  const ChildEnd end = RunInChild(
      [](int fd) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        cpu_set_t set;
        sched_getaffinity(0, sizeof set, &set);
        Send(fd, std::to_string(limit.rlim_cur) + " " + std::to_string(CPU_COUNT(&set)) + " " +
                     std::to_string(sched_getscheduler(0)));
      },
      ChildOptions{});
  const std::string expected = std::to_string(files.rlim_cur) + " " + std::to_string(CPU_COUNT(&all)) + " " +
                               std::to_string(root ? SCHED_OTHER : sched_getscheduler(0));
  rlimit now{};
  getrlimit(RLIMIT_NOFILE, &now);
  return end.output == expected && now.rlim_cur == files.rlim_cur ? kHelperPassed : kHelperFailed;
}

TEST(ChildProcess, EveryChildStartsFromTheRunStartSettings) {
  const int result = InHelper(RunStartSettingsScenario);
  if (result == 2) GTEST_SKIP() << "needs two processors and room to lower the descriptor limit";
  EXPECT_EQ(result, kHelperPassed);
}

}  // namespace
}  // namespace kestrel::platform
