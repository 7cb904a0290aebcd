// Work run in a child process of its own: fork, a pipe for what the child
// sends back, a wait with a time limit, and the child's whole process group
// killed when it is over. Whatever the child does (fault, hang, abort, exit,
// scribble over its memory), the parent only sees how it ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/priority.h"

namespace kestrel::platform {

// How a child ended, as its parent saw it.
struct ChildEnd {
  enum class Kind {
    Exited,         // code holds the exit code
    Signalled,      // code holds the signal number
    TimedOut,       // killed at the time limit
    OutOfCpuTime,   // killed for using up its processor time
    OutputTooLong,  // killed for sending more than kMaxChildOutput bytes
    StartFailed,    // no child: error holds the errno of the refusal
  };
  Kind kind = Kind::StartFailed;
  int code = 0;
  int error = 0;
  std::chrono::milliseconds limit{0};
  std::chrono::seconds cpu_limit{0};
  std::string output;  // every byte the child wrote into its pipe
};

// The most a child may send back; a child that sends more is killed.
constexpr std::size_t kMaxChildOutput = 16u << 20;

// What the end says, for example "killed by signal 6 (SIGABRT)", "exited
// with code 3", "did not end within 120 seconds and was killed", "used up
// its 120 seconds of processor time and was killed"; for StartFailed the
// system's reason ("Resource temporarily unavailable").
std::string DescribeChildEnd(const ChildEnd& end);

// Two limits: processor time, which a child that loops for ever uses up
// however busy the machine is (a child at idle priority may wait long for
// its share), and wall-clock time, for a child that blocks.
struct ChildOptions {
  std::chrono::milliseconds time_limit{std::chrono::seconds(60)};
  std::chrono::seconds cpu_limit{0};  // 0: none
  // The child's own priority, set before the work starts.
  ThreadPriority priority = ThreadPriority::Normal;
};

// Raised by a wait when SIGINT or SIGTERM arrived after StopOnTerminationSignals.
class StopRequested : public std::runtime_error {
 public:
  explicit StopRequested(int signal);
  int signal() const { return signal_; }

 private:
  int signal_;
};

// One child. The constructor forks; the child then
//   - leads a process group of its own (so a kill reaches whatever it starts),
//   - is killed when the thread that forked it ends (also when the parent is
//     killed),
//   - has the default action for the termination signals and none blocked,
//   - keeps only descriptors 0 to 2 and the pipe's write end,
//   - runs at options.priority, within options.cpu_limit,
// and runs work(fd) with fd the pipe's write end; when work returns the
// child ends with _exit(0): no exit handlers, no stream flushed. work must
// not touch the window toolkit or any file the parent uses.
// A fork that fails leaves the object ended with Kind::StartFailed.
class ChildProcess {
 public:
  ChildProcess(const std::function<void(int fd)>& work, const ChildOptions& options);
  // A child still running is killed with its group and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool ended() const { return ended_; }
  const ChildEnd& end() const { return end_; }
  pid_t pid() const { return pid_; }

  // Waits until this child has ended. Throws StopRequested.
  const ChildEnd& Wait();
  // Waits until at least one of the children that are still running has
  // ended (returns at once if none is). Throws StopRequested; the children
  // are then left to their destructors.
  static void WaitForAny(const std::vector<ChildProcess*>& children);

 private:
  void Start(const std::function<void(int fd)>& work, const ChildOptions& options);
  // Takes what the pipe holds without waiting; false once it is at its end.
  bool ReadPipe();
  // The child has ended or must: kill its group, reap it, take the rest of
  // the pipe, and record how it ended unless `kind` says otherwise.
  void Finish(bool killed, ChildEnd::Kind kind);
  // Handles what poll reported for this child, and the time limit.
  void Service(short pipe_events, short pid_events);
  int PollTimeoutMs() const;

  pid_t pid_ = -1;
  int pipe_ = -1;    // read end, non-blocking
  int pidfd_ = -1;   // readable once the child has ended; -1 where unsupported
  std::chrono::steady_clock::time_point deadline_;
  bool ended_ = false;
  ChildEnd end_;
};

// Runs work in a child and waits for its end.
ChildEnd RunInChild(const std::function<void(int fd)>& work, const ChildOptions& options);

// From now on SIGINT and SIGTERM make every child wait throw StopRequested
// (the children are killed on the way out) instead of ending the process;
// the console program uses this so that an interrupted run leaves nothing
// running and nothing half written.
void StopOnTerminationSignals();
// The termination signal that arrived since, or 0.
int TerminationSignal();

}  // namespace kestrel::platform
