#include "platform/child_shared.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/child_process.h"

namespace kestrel::platform {

namespace {

// The child's block shared with its parent, in the child.
SharedHeader* shared_in_child = nullptr;
std::size_t shared_in_child_size = 0;

// The blocks of the children alive, so that each child forked without an
// exec can unmap its siblings': a candidate must not write into another
// one's. Only the thread that forks changes it.
std::vector<SharedBlock>& Blocks() {
  static std::vector<SharedBlock> blocks;
  return blocks;
}

}  // namespace

int CreateSharedBlock(std::size_t caller_size, SharedBlock& block) {
  const std::size_t size = kSharedHeaderSize + caller_size;
  const int fd = memfd_create("kestrel-child-notes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return errno;
  // Sealed at its size: no child can shrink the file under the mapping
  // (a read past its end would fault the workbench) or grow it.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    const int error = errno;
    close(fd);
    return error;
  }
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) {
    const int error = errno;
    close(fd);
    return error;
  }
  block = {address, size, fd};
  static_cast<SharedHeader*>(address)->forbidden_call = -1;
  Blocks().push_back(block);
  return 0;
}

// A second call returns at once, because the first resets the block to a null address.
void ReleaseSharedBlock(SharedBlock& block) {
  if (block.address == nullptr) return;
  std::vector<SharedBlock>& blocks = Blocks();
  blocks.erase(std::remove_if(blocks.begin(), blocks.end(),
                              [&](const SharedBlock& other) { return other.address == block.address; }),
               blocks.end());
  munmap(block.address, block.size);
  if (block.fd >= 0) close(block.fd);
  block = SharedBlock();
}

void UseSharedBlockInChild(void* own) {
  std::size_t own_size = 0;
  for (const SharedBlock& block : Blocks()) {
    if (block.address == own) {
      own_size = block.size;
    } else {
      // Removes only this child's mapping; the parent and the sibling keep theirs.
      munmap(block.address, block.size);
    }
  }
  shared_in_child = static_cast<SharedHeader*>(own);
  shared_in_child_size = own_size;
}

bool AdoptSharedBlock(int fd) {
  struct stat status {};
  // Refusing a file shorter than the header keeps the subtraction in SharedWithParentSize from
  // wrapping; exactly 64 bytes passes and leaves 0 for the caller.
  if (fstat(fd, &status) != 0 || static_cast<std::size_t>(status.st_size) < kSharedHeaderSize) return false;
  const auto size = static_cast<std::size_t>(status.st_size);
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (address == MAP_FAILED) return false;
  shared_in_child = static_cast<SharedHeader*>(address);
  shared_in_child_size = size;
  return true;
}

void* SharedWithParent() {
  return shared_in_child != nullptr ? reinterpret_cast<char*>(shared_in_child) + kSharedHeaderSize : nullptr;
}

std::size_t SharedWithParentSize() {
  return shared_in_child != nullptr ? shared_in_child_size - kSharedHeaderSize : 0;
}

void NoteChildProgress(int32_t step) {
  if (shared_in_child != nullptr) shared_in_child->progress = step;
}

void NoteForbiddenCall(int32_t number) {
  if (shared_in_child != nullptr) shared_in_child->forbidden_call = number;
}

void NoteExecError(int32_t error) {
  if (shared_in_child != nullptr) shared_in_child->exec_error = error;
}

}  // namespace kestrel::platform
