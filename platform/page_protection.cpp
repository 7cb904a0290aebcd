/*
 * Maps anonymous pages and switches access to one of them off and on with mprotect; a refusal in a
 * constructor or in Restore throws OSError. InaccessiblePage only borrows its address, so the
 * PageBlock must outlive it.
 */
#include "platform/page_protection.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kestrel::platform {

OSError::OSError(int code, const char* operation)
    : std::runtime_error("System Error.  Code: " + std::to_string(code) + ". " + std::strerror(code) +
                         " (" + operation + ")"),
      code_(code) {}

PageBlock::PageBlock(std::size_t pages) : base_(nullptr), pages_(pages) {
  void* block = mmap(nullptr, pages * kGuardPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Throwing from the constructor skips the destructor, so munmap never runs on the null base_.
  if (block == MAP_FAILED) throw OSError(errno, "mmap");
  base_ = static_cast<char*>(block);
}

PageBlock::~PageBlock() { munmap(base_, pages_ * kGuardPageSize); }

InaccessiblePage::InaccessiblePage(char* page) : page_(page), protected_(false) {
  if (mprotect(page_, kGuardPageSize, PROT_NONE) != 0) throw OSError(errno, "mprotect");
  protected_ = true;
}

InaccessiblePage::~InaccessiblePage() {
  if (protected_) mprotect(page_, kGuardPageSize, PROT_READ | PROT_WRITE);
}

void InaccessiblePage::Restore() {
  if (!protected_) return;
  if (mprotect(page_, kGuardPageSize, PROT_READ | PROT_WRITE) != 0) throw OSError(errno, "mprotect");
  // Cleared only once mprotect has succeeded: after a throw the destructor still tries again.
  protected_ = false;
}

}  // namespace kestrel::platform
