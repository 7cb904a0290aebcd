// What /proc tells the workbench about a child process: its state, the
// processor time it has had, and where it waits.
#pragma once

#include <sys/types.h>

#include <string>

namespace kestrel::platform {

// The whole of a small file such as /proc/PID/stat; false when it cannot be
// read or is empty.
bool ReadProcFile(const std::string& path, std::string& text);

// The task state letter of /proc/PID/stat ('R' running or runnable, 'S'
// asleep, 'D' in an uninterruptible wait, 'T' stopped, 't' stopped by a
// debugger, 'Z' ended), and the processor time the task has had.
struct TaskState {
  char state = '?';
  unsigned long long run_ns = 0;      // on a processor and waiting for one
  unsigned long long on_cpu_ns = 0;   // on a processor; 0 where not known
};
bool ReadTaskState(pid_t pid, TaskState& task);

// Where the task sleeps, as the kernel names it ("futex_wait_queue"), or
// "unknown" where the kernel does not show it to this user.
std::string WaitChannel(pid_t pid);

// What a child started comes to this process, as a subreaper, once the
// child has ended: every process whose parent is now this one and that is
// in the child's group or in another session is killed and reaped.
void KillReparentedOrphans(pid_t child_group);

}  // namespace kestrel::platform
