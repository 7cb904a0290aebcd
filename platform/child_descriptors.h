// The descriptors of a child process between its fork and its work: closing
// what the parent had open and moving the child's own onto fixed numbers.
// Nothing here allocates: after a fork of a process with threads, the child
// may not.
#pragma once

namespace kestrel::platform {

// Closes fd if it is open, and sets it to -1.
void CloseFd(int& fd);

// Closes every descriptor from `first` on.
void CloseFrom(int first);

// Puts `from` on descriptor `to` and closes `from`; false if it cannot.
bool MoveFd(int from, int to);

}  // namespace kestrel::platform
