// Priority of the calling thread. Idle, normal and highest map onto the
// thread's nice value; see priority.cpp for how an unprivileged user keeps
// every command usable.
#pragma once

#include <optional>

namespace kestrel::platform {

enum class ThreadPriority { Idle, Normal, Highest };

// False when the system refuses the change for a reason other than lacking
// the privilege to raise the priority.
bool SetCurrentThreadPriority(ThreadPriority priority);

// The calling thread's nice value; nullopt when it cannot be read.
std::optional<int> CurrentThreadNice();

// The lowest nice value RLIMIT_NICE lets this process set without the
// privilege to raise priorities (20 when the limit cannot be read).
int LowestAllowedNice();

}  // namespace kestrel::platform
