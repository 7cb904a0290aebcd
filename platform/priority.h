// Priority of the calling thread. Idle, normal and highest map onto the
// thread's nice value; see priority.cpp for how an unprivileged user keeps
// every command usable.
#pragma once

namespace kestrel::platform {

enum class ThreadPriority { Idle, Normal, Highest };

// False when the system refuses the change for a reason other than lacking
// the privilege to raise the priority.
bool SetCurrentThreadPriority(ThreadPriority priority);

}  // namespace kestrel::platform
