#include "platform/child_process.h"

#include "platform/child_descriptors.h"
#include "platform/child_shared.h"
#include "platform/fault_guard.h"
#include "platform/process_readings.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kestrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Exit codes of a child that never got to its work.
constexpr int kOrphanedExit = 125;

// Where no pidfd is to be had, or poll itself fails, the end of a child is
// checked this often.
constexpr int kReapPollMs = 10;

// A child whose progress is watched is looked at this often.
constexpr int kProgressPollMs = 100;

// Set when this process is a subreaper (PrepareProcessForChildren).
bool subreaper = false;

// This process's settings as PrepareProcessForChildren found them.
struct RunStartSettings {
  bool noted = false;
  rlimit limits[RLIM_NLIMITS] = {};
  cpu_set_t processors{};
  int policy = SCHED_OTHER;
};
RunStartSettings run_start;

void NoteRunStartSettings() {
  for (int resource = 0; resource < RLIM_NLIMITS; ++resource) getrlimit(resource, &run_start.limits[resource]);
  CPU_ZERO(&run_start.processors);
  if (sched_getaffinity(0, sizeof run_start.processors, &run_start.processors) != 0) CPU_ZERO(&run_start.processors);
  run_start.policy = sched_getscheduler(0);
  run_start.noted = true;
}

// In this process or a child: every limit back to what it was at the
// start. A soft limit goes back within the hard one; a hard limit that was
// lowered comes back only with the privilege to raise it.
void RestoreRunStartLimits() {
  if (!run_start.noted) return;
  for (int resource = 0; resource < RLIM_NLIMITS; ++resource) {
    rlimit now{};
    if (getrlimit(resource, &now) != 0) continue;
    const rlimit& then = run_start.limits[resource];
    if (now.rlim_cur == then.rlim_cur && now.rlim_max == then.rlim_max) continue;
    if (setrlimit(resource, &then) != 0) {
      const rlimit within{std::min(then.rlim_cur, now.rlim_max), now.rlim_max};
      setrlimit(resource, &within);
    }
  }
}

// In a child: the processor set and the policy of the start as well.
void RestoreRunStartScheduling() {
  if (!run_start.noted) return;
  if (CPU_COUNT(&run_start.processors) > 0) sched_setaffinity(0, sizeof run_start.processors, &run_start.processors);
  if (run_start.policy >= 0 && sched_getscheduler(0) != run_start.policy) {
    const sched_param param{};
    sched_setscheduler(0, run_start.policy, &param);
  }
}

// The environment entry that brings the exec's strings (the path twice:
// as the program and as what the kernel notes it was started as; the
// arguments; the environment) to a whole number of pages.
std::string LayoutPadding(const std::vector<std::string>& exec, const std::vector<std::string>& environment) {
  constexpr std::size_t kPage = 4096;
  constexpr char kName[] = "KESTREL_LAYOUT_PAD=";
  std::size_t bytes = exec.front().size() + 1;
  for (const std::string& argument : exec) bytes += argument.size() + 1;
  for (const std::string& variable : environment) bytes += variable.size() + 1;
  bytes += sizeof kName;  // the entry's name and its terminating zero
  std::string entry(kName);
  entry.append((kPage - bytes % kPage) % kPage, 'x');
  return entry;
}

std::atomic<int> termination_signal{0};
int stop_pipe[2] = {-1, -1};
std::once_flag stop_once;

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// In the child, before the work: everything the parent set up for itself is
// dropped, and the child is tied to the parent's life.
[[noreturn]] void RunChild(pid_t parent, const int report[2], const int printed[2],
                           const std::function<void(int)>& work, const ChildOptions& options,
                           const SharedBlock& shared, char* const* exec_argv, char* const* exec_envp) {
  // Every handler the parent installed (stopping a console run, Qt's, the
  // fault guard's, a sanitizer's) is dropped first: none of them has any
  // business in the child, and the child's own set-up installs what it needs.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);  // refused for the reserved ones
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Only the fault guard's own come back, for the guards the work arms.
  ReinstallFaultHandlers();

  setpgid(0, 0);
  // The signal comes when the forking thread ends; check the race with a
  // parent that ended before this line.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(kOrphanedExit);

  // Descriptor 0 reads nothing, 1 and 2 go into the printed pipe, 3 is the
  // report pipe; nothing else stays: the window's connection, other
  // children's pipes and the parent's files are out of the candidate's reach.
  close(report[0]);
  close(printed[0]);
  // Out of the way of 0 to 3 first, so that no move overwrites another.
  const int report_end = fcntl(report[1], F_DUPFD_CLOEXEC, 10);
  const int printed_end = fcntl(printed[1], F_DUPFD_CLOEXEC, 10);
  const int shared_end = exec_argv != nullptr ? fcntl(shared.fd, F_DUPFD_CLOEXEC, 10) : 10;
  if (report_end < 0 || printed_end < 0 || shared_end < 0) _exit(kOrphanedExit);
  close(report[1]);
  close(printed[1]);
  // Without /dev/null, nothing at all: never the parent's terminal.
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) {
    close(0);
  } else if (null != 0) {
    dup2(null, 0);
    close(null);
  }
  if (dup2(printed_end, 1) != 1 || dup2(printed_end, 2) != 2) _exit(kOrphanedExit);
  close(printed_end);
  if (!MoveFd(report_end, 3)) _exit(kOrphanedExit);
  // The shared block goes on 4 for a program the child execs; a child that
  // does not exec keeps it mapped where it is.
  if (exec_argv != nullptr) {
    if (!MoveFd(shared_end, kSharedBlockFd)) _exit(kOrphanedExit);
    CloseFrom(kSharedBlockFd + 1);
  } else {
    // dup2 clears close-on-exec on 0 to 3; nothing execs, but be exact.
    CloseFrom(4);
  }
  UseSharedBlockInChild(shared.address);

  RestoreRunStartLimits();
  RestoreRunStartScheduling();
  SetCurrentThreadPriority(options.priority);
  if (options.processor >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<unsigned>(options.processor), &set);
    sched_setaffinity(0, sizeof set, &set);
  }
  // A candidate that aborts leaves no core file behind.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (options.cpu_limit.count() > 0) {
    // SIGXCPU at the limit; SIGKILL a second later should it be caught.
    const auto seconds = static_cast<rlim_t>(options.cpu_limit.count());
    const rlimit limit{seconds, seconds + 1};
    setrlimit(RLIMIT_CPU, &limit);
  }
  // Takes effect at the exec: a personality the kernel refuses leaves the
  // layout random, which costs steadiness, not correctness.
  if (options.fixed_layout) personality(static_cast<unsigned long>(personality(0xffffffff)) | ADDR_NO_RANDOMIZE);
  if (options.before_work) options.before_work();
  if (exec_argv != nullptr) {
    execve(exec_argv[0], exec_argv, exec_envp);
    NoteExecError(errno);
    _exit(kExecFailedExit);
  }
  work(3);
  _exit(0);
}

const char* SignalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation != nullptr ? abbreviation : "unknown";
}

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void OnTerminationSignal(int signal) {
  int expected = 0;
  termination_signal.compare_exchange_strong(expected, signal);
  const char byte = 1;
  const int saved = errno;
  if (stop_pipe[1] >= 0) (void)!write(stop_pipe[1], &byte, 1);
  errno = saved;
}

void ThrowIfStopped() {
  const int signal = termination_signal.load();
  if (signal != 0) throw StopRequested(signal);
}

}  // namespace

StopRequested::StopRequested(int signal)
    : std::runtime_error(std::string("Stopped by SIG") + SignalName(signal)), signal_(signal) {}

std::string DescribeChildEnd(const ChildEnd& end, const std::string& where) {
  switch (end.kind) {
    case ChildEnd::Kind::Exited:
      return "exited with code " + std::to_string(end.code);
    case ChildEnd::Kind::Signalled:
      return "killed by signal " + std::to_string(end.code) + " (SIG" + SignalName(end.code) + ")";
    case ChildEnd::Kind::TimedOut: {
      const auto ms = end.limit.count();
      const std::string limit = ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
      return "did not end within " + limit + where + " and was killed";
    }
    case ChildEnd::Kind::OutOfCpuTime: {
      const auto seconds = end.cpu_limit.count();
      return "used up its " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") +
             " of processor time" + where + " and was killed";
    }
    case ChildEnd::Kind::OutputTooLong:
      return "sent more than " + std::to_string(kMaxChildOutput) + " bytes and was killed";
    case ChildEnd::Kind::Blocked: {
      const auto seconds = end.block_limit.count();
      return "blocked for " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") + " (in " +
             end.wchan + ")";
    }
    case ChildEnd::Kind::Stopped:
      return "was stopped" + where + " and was killed";
    case ChildEnd::Kind::WaitFailed:
      return std::string("could not be waited for (") + strerror(end.error) + ") and was killed";
    case ChildEnd::Kind::StartFailed:
      return strerror(end.error);
  }
  return "ended";
}

ChildProcess::ChildProcess(const std::function<void(int fd)>& work, const ChildOptions& options) {
  Start(work, options);
}

void ChildProcess::Start(const std::function<void(int fd)>& work, const ChildOptions& options) {
  end_.limit = options.time_limit;
  end_.cpu_limit = options.cpu_limit;
  end_.block_limit = options.block_limit;
  block_limit_ = options.block_limit;
  const auto refuse = [this](int error) {
    end_.error = error;
    ended_ = true;
  };
  if (const int error = CreateSharedBlock(options.shared_size, shared_); error != 0) return refuse(error);
  shared_size_ = options.shared_size;
  // The program's arguments, ready before the fork: the child allocates
  // nothing.
  std::vector<char*> exec_argv;
  for (const std::string& argument : options.exec) exec_argv.push_back(const_cast<char*>(argument.c_str()));
  exec_argv.push_back(nullptr);
  std::vector<char*> exec_envp;
  for (const std::string& variable : options.environment) exec_envp.push_back(const_cast<char*>(variable.c_str()));
  const std::string layout_pad = options.fixed_layout && options.pad_exec_strings && !options.exec.empty()
                                     ? LayoutPadding(options.exec, options.environment)
                                     : std::string();
  if (!layout_pad.empty()) exec_envp.push_back(const_cast<char*>(layout_pad.c_str()));
  exec_envp.push_back(nullptr);
  // A limit a child's program changed on this process (it cannot, under
  // the sandbox; nor can anything else be allowed to stop the run) is put
  // back first.
  RestoreRunStartLimits();
  int report[2];
  int printed[2];
  if (pipe2(report, O_CLOEXEC) != 0) return refuse(errno);
  if (pipe2(printed, O_CLOEXEC) != 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return refuse(error);
  }
  NoteLibraryCode();
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    for (int fd : {report[0], report[1], printed[0], printed[1]}) close(fd);
    return refuse(error);
  }
  if (pid == 0) {
    RunChild(parent, report, printed, work, options, shared_, options.exec.empty() ? nullptr : exec_argv.data(),
             exec_envp.data());
  }

  pid_ = pid;
  // Both sides set the group, so a kill right after the fork reaches it.
  setpgid(pid, pid);
  close(report[1]);
  close(printed[1]);
  pipe_ = report[0];
  printed_ = printed[0];
  for (int fd : {pipe_, printed_}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  pidfd_ = PidfdOpen(pid);
  started_ = Clock::now();
  last_look_ = started_;
  deadline_ = started_ + options.time_limit;
}

ChildProcess::~ChildProcess() {
  if (!ended_) Finish(true, ChildEnd::Kind::Signalled);
  CloseFd(pipe_);
  CloseFd(printed_);
  CloseFd(pidfd_);
  ReleaseSharedBlock(shared_);
}

bool ChildProcess::ReadPipe() {
  if (pipe_ < 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(pipe_, buffer, sizeof buffer);
    if (n > 0) {
      end_.output.append(buffer, static_cast<std::size_t>(n));
      if (end_.output.size() > kMaxChildOutput) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    CloseFd(pipe_);  // at its end (or broken): nothing more will come
    return false;
  }
}

bool ChildProcess::ReadPrinted() {
  if (printed_ < 0) return false;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(printed_, buffer, sizeof buffer);
    if (n > 0) {
      // Kept up to the caps; the rest is read and dropped, so the child
      // never blocks on a full pipe.
      std::size_t room = printed_lines_ >= kMaxChildPrintedLines
                             ? 0
                             : kMaxChildPrinted - std::min(kMaxChildPrinted, end_.printed.size());
      room = std::min(room, static_cast<std::size_t>(n));
      for (std::size_t at = 0; at < room; ++at) {
        if (buffer[at] == '\n' && ++printed_lines_ == kMaxChildPrintedLines) room = at + 1;
      }
      end_.printed.append(buffer, room);
      if (static_cast<std::size_t>(n) > room) end_.printed_cut = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    CloseFd(printed_);
    return false;
  }
}

namespace {

}  // namespace

void ChildProcess::Finish(bool killed, ChildEnd::Kind kind) {
  // The group first: whatever the child started goes with it. The child
  // itself is a zombie or about to be killed, so its number is not reused
  // before the wait below.
  kill(-pid_, SIGKILL);
  if (killed) kill(pid_, SIGKILL);
  // The processor time the ended child had, read while it is still a
  // zombie: the scheduler's figure, beside the rusage below.
  TaskState last{};
  if (!killed) ReadTaskState(pid_, last);
  int status = 0;
  rusage status_usage{};
  pid_t waited = -1;
  while ((waited = wait4(pid_, &status, 0, &status_usage)) < 0 && errno == EINTR) {
  }
  const int wait_error = waited < 0 ? errno : 0;
  if (subreaper) KillReparentedOrphans(pid_);
  ReadPipe();
  ReadPrinted();
  CloseFd(pipe_);
  CloseFd(printed_);
  CloseFd(pidfd_);
  if (shared_.address != nullptr) {
    const auto* header = static_cast<const SharedHeader*>(shared_.address);
    end_.progress = header->progress;
    end_.forbidden_call = header->forbidden_call;
    end_.exec_error = header->exec_error;
    end_.shared.assign(static_cast<const char*>(shared_.address) + kSharedHeaderSize, shared_size_);
  }
  ended_ = true;
  if (killed) {
    end_.kind = kind;
    return;
  }
  if (waited < 0) {
    // Without the status nothing is known of how it ended: not a success.
    end_.kind = ChildEnd::Kind::WaitFailed;
    end_.error = wait_error;
    return;
  }
  if (WIFSIGNALED(status)) {
    end_.code = WTERMSIG(status);
    // Told from a candidate that raised SIGXCPU itself by the time used.
    // The kernel checks the limit against processor time sampled at each
    // tick, which on a loaded machine (many switches within a tick) runs
    // well ahead of the time the child really had, as rusage and the
    // scheduler report it: half the limit is the bar.
    const double used = std::max(CpuSeconds(status_usage), static_cast<double>(last.on_cpu_ns) / 1e9);
    const bool out_of_cpu = end_.cpu_limit.count() > 0 && (end_.code == SIGXCPU || end_.code == SIGKILL) &&
                            used >= static_cast<double>(end_.cpu_limit.count()) / 2;
    end_.kind = out_of_cpu ? ChildEnd::Kind::OutOfCpuTime : ChildEnd::Kind::Signalled;
  } else {
    end_.kind = ChildEnd::Kind::Exited;
    end_.code = WEXITSTATUS(status);
  }
}

void ChildProcess::WatchProgress() {
  if (block_limit_.count() <= 0 || ended_) return;
  TaskState task;
  const auto now = Clock::now();
  if (!ReadTaskState(pid_, task)) return;  // gone already: its end follows
  if (task.state == 'T') {
    Finish(true, ChildEnd::Kind::Stopped);
    return;
  }
  // Held by a debugger: that time is not the child's.
  if (task.state == 't') held_ += now - last_look_;
  last_look_ = now;
  // Running or waiting for a processor: the time it waited is credited to
  // it only once it runs, so it is judged when next it sleeps. A child that
  // is only starved (however long a busy machine keeps a child at idle
  // priority waiting) is never asleep.
  if (task.state == 'R' || task.state == 't' || task.state == 'Z') return;
  // Asleep or blocked, in all since the start: every moment neither on a
  // processor nor waiting for one, so that waits cut into short stretches
  // add up.
  const auto alive = std::chrono::duration_cast<std::chrono::nanoseconds>(now - started_ - held_);
  const long long asleep_ns = alive.count() - static_cast<long long>(task.run_ns);
  if (asleep_ns >= std::chrono::duration_cast<std::chrono::nanoseconds>(block_limit_).count()) {
    end_.wchan = WaitChannel(pid_);
    Finish(true, ChildEnd::Kind::Blocked);
  }
}

void ChildProcess::Service(short pipe_events, short printed_events, short pid_events, bool unpolled) {
  if (ended_) return;
  if (pipe_events != 0 || unpolled) ReadPipe();
  if (printed_events != 0 || unpolled) ReadPrinted();
  if (end_.output.size() > kMaxChildOutput) {
    Finish(true, ChildEnd::Kind::OutputTooLong);
    return;
  }
  bool exited = pid_events != 0;
  if (pidfd_ < 0 || unpolled) {
    siginfo_t info{};
    exited = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
  }
  if (exited) {
    Finish(false, ChildEnd::Kind::Exited);
  } else if (Clock::now() >= deadline_) {
    Finish(true, ChildEnd::Kind::TimedOut);
  } else {
    WatchProgress();
  }
}

int ChildProcess::PollTimeoutMs() const {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
  long long cap = pidfd_ < 0 ? kReapPollMs : INT_MAX;
  if (block_limit_.count() > 0) cap = std::min<long long>(cap, kProgressPollMs);
  return static_cast<int>(std::clamp<long long>(left, 0, cap));
}

const ChildEnd& ChildProcess::Wait(const std::function<void()>& while_waiting) {
  while (!ended_) WaitForAny({this}, while_waiting);
  return end_;
}

void ChildProcess::WaitForAny(const std::vector<ChildProcess*>& children,
                              const std::function<void()>& while_waiting) {
  for (;;) {
    ThrowIfStopped();
    std::vector<pollfd> fds;
    std::vector<std::pair<ChildProcess*, std::size_t>> slots;  // child, index of its first fd
    int timeout = -1;
    for (ChildProcess* child : children) {
      if (child->ended_) continue;
      slots.emplace_back(child, fds.size());
      // A closed descriptor (-1) is skipped by poll.
      fds.push_back({child->pipe_, POLLIN, 0});
      fds.push_back({child->printed_, POLLIN, 0});
      fds.push_back({child->pidfd_, POLLIN, 0});
      const int child_timeout = child->PollTimeoutMs();
      timeout = timeout < 0 ? child_timeout : std::min(timeout, child_timeout);
    }
    if (slots.empty()) return;
    if (while_waiting) timeout = timeout < 0 ? kWhileWaitingMs : std::min(timeout, kWhileWaitingMs);
    if (stop_pipe[0] >= 0) fds.push_back({stop_pipe[0], POLLIN, 0});
    bool unpolled = false;
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      // A lasting error (more descriptors than RLIMIT_NOFILE now allows,
      // say) would come back at once on every round: wait a little instead,
      // then read every pipe and check every end without poll.
      unpolled = true;
      fds.assign(fds.size(), pollfd{-1, 0, 0});
      const int nap = std::clamp(timeout < 0 ? kReapPollMs : timeout, 0, kReapPollMs);
      const timespec pause_for{0, static_cast<long>(nap) * 1000000L};
      nanosleep(&pause_for, nullptr);
    }
    ThrowIfStopped();
    bool any_ended = false;
    for (const auto& [child, first] : slots) {
      child->Service(fds[first].revents, fds[first + 1].revents, fds[first + 2].revents, unpolled);
      any_ended = any_ended || child->ended_;
    }
    if (any_ended) return;
    // However often the children wake the wait (a chatty one, many at
    // once), the caller's work runs at most once a period.
    static thread_local Clock::time_point last_call;
    if (while_waiting && Clock::now() - last_call >= std::chrono::milliseconds(kWhileWaitingMs)) {
      last_call = Clock::now();
      while_waiting();
    }
  }
}

ChildEnd RunInChild(const std::function<void(int fd)>& work, const ChildOptions& options,
                    const std::function<void()>& while_waiting) {
  ChildProcess child(work, options);
  return child.Wait(while_waiting);
}

void StopOnTerminationSignals() {
  std::call_once(stop_once, [] {
    if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) stop_pipe[0] = stop_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in progress returns at once.
    for (int signal : {SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
  });
}

int TerminationSignal() { return termination_signal.load(); }

void ThrowIfStopRequested() { ThrowIfStopped(); }

void PrepareProcessForChildren() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCHLD, &action, nullptr);
  prctl(PR_SET_DUMPABLE, 0);
  // What a candidate's child leaves behind in a session of its own comes
  // here when the child ends, to be killed.
  subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  NoteRunStartSettings();
}

}  // namespace kestrel::platform
