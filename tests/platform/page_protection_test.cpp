/*
 * Guards single pages of a small block and probes them with real one-byte reads, each turned into
 * a true or false answer by catching the fault.
 */
#include "platform/page_protection.h"

#include <sys/mman.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/fault_guard.h"

namespace kestrel::platform {
namespace {

bool Faults(char* p) {
  try {
    // The loaded byte is unused, so the asm must be volatile or the compiler could drop the read
    // and no fault would occur.
    Guarded([p] { asm volatile("movb (%0), %%al" : : "r"(p) : "al", "memory"); });
  } catch (const FaultError&) {
    return true;
  }
  return false;
}

TEST(PageProtection, PageIsInaccessibleWhileGuardedAndReadWriteAfter) {
  PageBlock block(3);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(block.page(0)) % kGuardPageSize, 0u);
  {
    InaccessiblePage middle(block.page(1));
    EXPECT_TRUE(Faults(block.page(1)));
    EXPECT_TRUE(Faults(block.page(1) + kGuardPageSize - 1));
    EXPECT_FALSE(Faults(block.page(1) - 1));  // neighbours untouched
    EXPECT_FALSE(Faults(block.page(2)));
    middle.Restore();
    block.page(1)[0] = 7;  // writable again
  }
  {
    InaccessiblePage last(block.page(2));
  }  // the destructor restores too
  EXPECT_FALSE(Faults(block.page(2)));
}

TEST(PageProtection, ARefusedChangeRaisesTheSystemError) {
  // A page that is not mapped at all: mprotect refuses with ENOMEM.
  char* hole = nullptr;
  {
    // The block has to go out of scope before the address is used, since its destructor is what
    // unmaps the page.
    PageBlock block(1);
    hole = block.page(0);
  }
  try {
    InaccessiblePage page(hole);
    FAIL() << "no error";
  } catch (const OSError& e) {
    EXPECT_EQ(e.code(), ENOMEM);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(e.what()).rfind("System Error.  Code: 12. ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace kestrel::platform
