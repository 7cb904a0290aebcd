// Work run in a child process of its own: fork, a pipe for what the child
// sends back, a wait with a time limit, and the child's whole process group
// killed when it is over. Whatever the child does (fault, hang, abort, exit,
// scribble over its memory), the parent only sees how it ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/child_shared.h"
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
    Blocked,        // killed for neither running nor waiting to run too long
    Stopped,        // killed because it was stopped (SIGSTOP, SIGTTIN, ...)
    WaitFailed,     // the wait for it failed: error holds the errno; killed
    StartFailed,    // no child: error holds the errno of the refusal
  };
  Kind kind = Kind::StartFailed;
  int code = 0;
  int error = 0;
  std::chrono::milliseconds limit{0};
  std::chrono::seconds cpu_limit{0};
  std::chrono::seconds block_limit{0};
  std::string wchan;    // Blocked: the kernel function it waited in, if shown
  std::string output;   // every byte the child wrote into its pipe
  // What the child wrote on its descriptors 1 and 2, at most
  // kMaxChildPrinted bytes and kMaxChildPrintedLines lines, whichever comes
  // first; printed_cut when there was more.
  std::string printed;
  bool printed_cut = false;
  // The block shared with the child (ChildOptions::shared_size bytes) as the
  // child left it.
  std::string shared;
  // The last step the child noted (NoteChildProgress), 0 for none.
  int32_t progress = 0;
  // The system call the child's sandbox refused last (NoteForbiddenCall),
  // -1 for none.
  int32_t forbidden_call = -1;
  // Why the exec of ChildOptions::exec failed (an errno), 0 when it did not.
  int32_t exec_error = 0;
};

// The exit code of a child whose exec failed; ChildEnd::exec_error says why.
constexpr int kExecFailedExit = 126;

// In a program a child execs: the descriptor of the block shared with the
// parent.
constexpr int kSharedBlockFd = 4;

// The most of a child's own printing that is kept: bytes, and lines.
constexpr std::size_t kMaxChildPrinted = 64u << 10;
constexpr std::size_t kMaxChildPrintedLines = 1000;

// The most a child may send back; a child that sends more is killed. A
// whole report with the longest failure dialog the suite makes takes a
// small part of it, and the workbench keeps this much for every child that
// has not been taken yet.
constexpr std::size_t kMaxChildOutput = 1u << 20;

// What the end says, for example "killed by signal 6 (SIGABRT)", "exited
// with code 3", "did not end within 120 seconds and was killed", "used up
// its 120 seconds of processor time and was killed", "blocked for 10
// seconds (in futex_wait_queue)"; for StartFailed the system's reason
// ("Resource temporarily unavailable"). `where`, when given (" in test 9"),
// says what the child was doing when a time limit ended or a stop found it.
std::string DescribeChildEnd(const ChildEnd& end, const std::string& where = "");

// Two limits: processor time, which a child that loops for ever uses up
// however busy the machine is (a child at idle priority may wait long for
// its share), and wall-clock time, for a child that blocks.
struct ChildOptions {
  std::chrono::milliseconds time_limit{std::chrono::seconds(60)};
  std::chrono::seconds cpu_limit{0};  // 0: none
  // The child's own priority, set before the work starts.
  ThreadPriority priority = ThreadPriority::Normal;
  // A child that has spent this long in all neither running nor waiting for
  // a processor (asleep or in an uninterruptible wait, in one stretch or
  // many) is killed; a stopped one at once. 0: neither is watched.
  std::chrono::seconds block_limit{0};
  // The processor the child is pinned to; -1: not pinned.
  int processor = -1;
  // Bytes of memory shared with the child (SharedWithParent in the child),
  // zero-filled at the start, copied into ChildEnd::shared at the end.
  std::size_t shared_size = 0;
  // The child and what it execs start with address space layout
  // randomisation off: the same stack, heap and mapping addresses in every
  // such child.
  bool fixed_layout = false;
  // With fixed_layout and a program to exec: the strings the exec copies
  // onto the new stack (the path, the arguments, the environment) are
  // padded with one environment entry to a whole number of pages, so that
  // the stack starts at the same address whatever the arguments say.
  // Without it, a run number or a seed of another length moves the stack
  // by a few bytes, and what a candidate keeps there against the strings it
  // reads. Off only to measure what it does.
  bool pad_exec_strings = true;
  // Runs in the child after its own set-up, right before the work (the
  // sandbox goes here).
  std::function<void()> before_work;
  // When set, the child execs this program (its path first, then its
  // arguments) after before_work instead of running the work: it starts
  // with none of this process's memory, and finds the report pipe on 3 and
  // the shared block on kSharedBlockFd.
  std::vector<std::string> exec;
  // The program's whole environment ("NAME=value"): nothing of this
  // process's is passed on.
  std::vector<std::string> environment;
};

// In a child: the ChildOptions::shared_size bytes shared with its parent;
// nullptr outside a child. SharedWithParentSize says how many there are.
void* SharedWithParent();
std::size_t SharedWithParentSize();
// In a program a child exec'd, before anything else: maps the block shared
// with the parent from descriptor fd (kSharedBlockFd) and closes it. False
// when there is none.
bool AdoptSharedBlock(int fd);
// In a child whose exec failed: why.
void NoteExecError(int32_t error);
// In a child: the step of its work it is in (a test's number), for the
// parent to name when a limit ends the child. Outside a child: nothing.
// Async-signal-safe.
void NoteChildProgress(int32_t step);
// In a child, from a signal handler: the system call just refused.
void NoteForbiddenCall(int32_t number);

// Raised by a wait when SIGINT or SIGTERM arrived after StopOnTerminationSignals,
// or by what the wait calls while it waits (the window, when it is closed:
// signal 0 then, and `text` says why).
class StopRequested : public std::runtime_error {
 public:
  explicit StopRequested(int signal);
  explicit StopRequested(const std::string& text) : std::runtime_error(text), signal_(0) {}
  int signal() const { return signal_; }

 private:
  int signal_;
};

// One child. The constructor forks; the child then
//   - has the default action for every signal and none blocked,
//   - leads a process group of its own (so a kill reaches whatever it starts),
//   - is killed when the thread that forked it ends (also when the parent is
//     killed),
//   - reads /dev/null on descriptor 0, writes into a second pipe on 1 and 2
//     (ChildEnd::printed), has the report pipe on 3 and no other descriptor,
//   - starts from this process's limits, processor set and scheduling
//     policy as they were at PrepareProcessForChildren (as far as the
//     kernel lets a process go back to them), whatever changed them since,
//   - runs at options.priority, on options.processor, within
//     options.cpu_limit, with no core file,
// then runs options.before_work and work(fd) with fd the pipe's write end; when work returns the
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

  // Waits until this child has ended. Throws StopRequested. While it
  // waits, `while_waiting` (when set) is called every kWhileWaitingMs or
  // sooner; what it throws leaves the wait.
  const ChildEnd& Wait(const std::function<void()>& while_waiting = {});
  // Waits until at least one of the children that are still running has
  // ended (returns at once if none is). Throws StopRequested, and what
  // while_waiting throws; the children are then left to their destructors.
  static void WaitForAny(const std::vector<ChildProcess*>& children,
                         const std::function<void()>& while_waiting = {});

 private:
  void Start(const std::function<void(int fd)>& work, const ChildOptions& options);
  // Takes what the pipe holds without waiting; false once it is at its end.
  bool ReadPipe();
  // The child has ended or must: kill its group, reap it, take the rest of
  // the pipe, and record how it ended unless `kind` says otherwise.
  void Finish(bool killed, ChildEnd::Kind kind);
  bool ReadPrinted();
  // Handles what poll reported for this child, and the limits. With
  // `unpolled` the descriptors are read and the end checked whatever poll
  // said (it failed).
  void Service(short pipe_events, short printed_events, short pid_events, bool unpolled);
  // A stopped child, or one blocked past the limit, is finished here.
  void WatchProgress();
  int PollTimeoutMs() const;

  pid_t pid_ = -1;
  int pipe_ = -1;     // read end, non-blocking
  int printed_ = -1;  // read end of descriptors 1 and 2, non-blocking
  std::size_t printed_lines_ = 0;  // line feeds kept in end_.printed
  int pidfd_ = -1;    // readable once the child has ended; -1 where unsupported
  SharedBlock shared_;  // a SharedHeader, then the caller's bytes
  std::size_t shared_size_ = 0;  // the caller's bytes
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::seconds block_limit_{0};
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_look_;
  std::chrono::steady_clock::duration held_{0};  // stopped by a debugger
  bool ended_ = false;
  ChildEnd end_;
};

// How often a wait calls its while_waiting: often enough for a window to
// repaint smoothly while a child runs.
constexpr int kWhileWaitingMs = 40;

// Runs work in a child and waits for its end (see Wait).
ChildEnd RunInChild(const std::function<void(int fd)>& work, const ChildOptions& options,
                    const std::function<void()>& while_waiting = {});

// From now on SIGINT and SIGTERM make every child wait throw StopRequested
// (the children are killed on the way out) instead of ending the process;
// the console program uses this so that an interrupted run leaves nothing
// running and nothing half written.
void StopOnTerminationSignals();
// The termination signal that arrived since, or 0.
int TerminationSignal();
// Throws StopRequested if a termination signal arrived since.
void ThrowIfStopRequested();

// Once at start-up of the workbench: SIGCHLD back to its default action (a
// launcher may leave it ignored, and then the kernel reaps children before
// their end can be read); no other process of the user may read or write
// this one's memory; this process becomes the subreaper of what its
// children start, so that a process a child left behind in a session of its
// own is killed when the child has ended; and its limits, processor set and
// scheduling policy are noted: before each child starts, a limit of this
// process that differs is put back (a file limit that stops the run, a
// processor-time limit that kills it), and every child starts from them.
void PrepareProcessForChildren();

}  // namespace kestrel::platform
