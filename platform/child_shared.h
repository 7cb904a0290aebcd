// The block of memory a child process shares with its parent: a header
// every child can write (the step it is in, the system call its sandbox
// refused, why its exec failed), then the caller's own bytes. It lives in a
// memory file, so that it stays shared when the child execs a program (which
// finds it on kSharedBlockFd, see AdoptSharedBlock).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel::platform {

struct SharedHeader {
  volatile int32_t progress;
  volatile int32_t forbidden_call;
  volatile int32_t exec_error;  // errno of a failed exec, 0 for none
};
constexpr std::size_t kSharedHeaderSize = 64;  // keeps the caller's bytes aligned
static_assert(sizeof(SharedHeader) <= kSharedHeaderSize);

struct SharedBlock {
  void* address = nullptr;
  std::size_t size = 0;  // header included
  int fd = -1;           // the memory file, close-on-exec
};

// A zero-filled block with `caller_size` bytes after the header; returns 0
// or the errno of the refusal. The block is noted, so that the other
// children can unmap it.
int CreateSharedBlock(std::size_t caller_size, SharedBlock& block);
// Unmaps and closes the block, and forgets it.
void ReleaseSharedBlock(SharedBlock& block);

// In a child: every other child's block is unmapped, and `own` becomes the
// block NoteChildProgress and the rest write into. Allocates nothing.
void UseSharedBlockInChild(void* own);

}  // namespace kestrel::platform
