#include "platform/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

namespace kestrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Exit codes of a child that never got to its work.
constexpr int kOrphanedExit = 125;

// Where no pidfd is to be had, the end of a child is polled this often.
constexpr int kReapPollMs = 10;

// Signals whose handlers the child must not inherit: the parent's own
// reactions (stopping a console run, Qt's) have no business in the child.
constexpr int kResetSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2};

std::atomic<int> termination_signal{0};
int stop_pipe[2] = {-1, -1};
std::once_flag stop_once;

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// In the child, before the work: everything the parent set up for itself is
// dropped, and the child is tied to the parent's life.
[[noreturn]] void RunChild(pid_t parent, int read_end, int write_end, const std::function<void(int)>& work,
                           const ChildOptions& options) {
  setpgid(0, 0);
  // The signal comes when the forking thread ends; check the race with a
  // parent that ended before this line.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(kOrphanedExit);

  for (int signal : kResetSignals) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // Only 0 to 2 and the pipe stay: the window's connection, other children's
  // pipes and the parent's files are out of the candidate's reach.
  close(read_end);
  int fd = write_end;
  if (fd != 3) {
    fd = dup2(write_end, 3) == 3 ? 3 : write_end;
    if (fd == 3) close(write_end);
  }
  if (fd == 3) syscall(SYS_close_range, 4u, UINT_MAX, 0u);

  SetCurrentThreadPriority(options.priority);
  // A candidate that aborts leaves no core file behind.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (options.cpu_limit.count() > 0) {
    // SIGXCPU at the limit; SIGKILL a second later should it be caught.
    const auto seconds = static_cast<rlim_t>(options.cpu_limit.count());
    const rlimit limit{seconds, seconds + 1};
    setrlimit(RLIMIT_CPU, &limit);
  }
  work(fd);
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

std::string DescribeChildEnd(const ChildEnd& end) {
  switch (end.kind) {
    case ChildEnd::Kind::Exited:
      return "exited with code " + std::to_string(end.code);
    case ChildEnd::Kind::Signalled:
      return "killed by signal " + std::to_string(end.code) + " (SIG" + SignalName(end.code) + ")";
    case ChildEnd::Kind::TimedOut: {
      const auto ms = end.limit.count();
      const std::string limit = ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
      return "did not end within " + limit + " and was killed";
    }
    case ChildEnd::Kind::OutOfCpuTime: {
      const auto seconds = end.cpu_limit.count();
      return "used up its " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") +
             " of processor time and was killed";
    }
    case ChildEnd::Kind::OutputTooLong:
      return "sent more than " + std::to_string(kMaxChildOutput) + " bytes and was killed";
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
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    end_.error = errno;
    ended_ = true;
    return;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    end_.error = errno;
    ended_ = true;
    close(ends[0]);
    close(ends[1]);
    return;
  }
  if (pid == 0) RunChild(parent, ends[0], ends[1], work, options);

  pid_ = pid;
  // Both sides set the group, so a kill right after the fork reaches it.
  setpgid(pid, pid);
  close(ends[1]);
  pipe_ = ends[0];
  fcntl(pipe_, F_SETFL, fcntl(pipe_, F_GETFL) | O_NONBLOCK);
  pidfd_ = PidfdOpen(pid);
  deadline_ = Clock::now() + options.time_limit;
}

ChildProcess::~ChildProcess() {
  if (!ended_) Finish(true, ChildEnd::Kind::Signalled);
  CloseFd(pipe_);
  CloseFd(pidfd_);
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

void ChildProcess::Finish(bool killed, ChildEnd::Kind kind) {
  // The group first: whatever the child started goes with it. The child
  // itself is a zombie or about to be killed, so its number is not reused
  // before the wait below.
  kill(-pid_, SIGKILL);
  if (killed) kill(pid_, SIGKILL);
  int status = 0;
  rusage status_usage{};
  while (wait4(pid_, &status, 0, &status_usage) < 0 && errno == EINTR) {
  }
  ReadPipe();
  CloseFd(pipe_);
  CloseFd(pidfd_);
  ended_ = true;
  if (killed) {
    end_.kind = kind;
    return;
  }
  if (WIFSIGNALED(status)) {
    end_.code = WTERMSIG(status);
    // Told from a candidate that raised SIGXCPU itself by the time used.
    const bool out_of_cpu = end_.cpu_limit.count() > 0 && (end_.code == SIGXCPU || end_.code == SIGKILL) &&
                            CpuSeconds(status_usage) >= static_cast<double>(end_.cpu_limit.count()) - 0.1;
    end_.kind = out_of_cpu ? ChildEnd::Kind::OutOfCpuTime : ChildEnd::Kind::Signalled;
  } else {
    end_.kind = ChildEnd::Kind::Exited;
    end_.code = WEXITSTATUS(status);
  }
}

void ChildProcess::Service(short pipe_events, short pid_events) {
  if (ended_) return;
  if (pipe_events != 0) ReadPipe();
  if (end_.output.size() > kMaxChildOutput) {
    Finish(true, ChildEnd::Kind::OutputTooLong);
    return;
  }
  bool exited = pid_events != 0;
  if (pidfd_ < 0) {
    siginfo_t info{};
    exited = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
  }
  if (exited) {
    Finish(false, ChildEnd::Kind::Exited);
  } else if (Clock::now() >= deadline_) {
    Finish(true, ChildEnd::Kind::TimedOut);
  }
}

int ChildProcess::PollTimeoutMs() const {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
  const long long capped = std::clamp<long long>(left, 0, pidfd_ < 0 ? kReapPollMs : INT_MAX);
  return static_cast<int>(capped);
}

const ChildEnd& ChildProcess::Wait() {
  while (!ended_) WaitForAny({this});
  return end_;
}

void ChildProcess::WaitForAny(const std::vector<ChildProcess*>& children) {
  for (;;) {
    ThrowIfStopped();
    std::vector<pollfd> fds;
    std::vector<std::pair<ChildProcess*, std::size_t>> slots;  // child, index of its first fd
    int timeout = -1;
    for (ChildProcess* child : children) {
      if (child->ended_) continue;
      slots.emplace_back(child, fds.size());
      fds.push_back({child->pipe_, POLLIN, 0});  // a closed pipe (-1) is skipped by poll
      fds.push_back({child->pidfd_, POLLIN, 0});
      const int child_timeout = child->PollTimeoutMs();
      timeout = timeout < 0 ? child_timeout : std::min(timeout, child_timeout);
    }
    if (slots.empty()) return;
    if (stop_pipe[0] >= 0) fds.push_back({stop_pipe[0], POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      // Nothing sensible to wait on: treat as a timed-out wait round.
      fds.assign(fds.size(), pollfd{-1, 0, 0});
    }
    ThrowIfStopped();
    bool any_ended = false;
    for (const auto& [child, first] : slots) {
      child->Service(fds[first].revents, fds[first + 1].revents);
      any_ended = any_ended || child->ended_;
    }
    if (any_ended) return;
  }
}

ChildEnd RunInChild(const std::function<void(int fd)>& work, const ChildOptions& options) {
  ChildProcess child(work, options);
  return child.Wait();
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

}  // namespace kestrel::platform
