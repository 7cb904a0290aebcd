#include "platform/fault_guard.h"

#include <fenv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A page that faults on every access.
class NoAccessPage {
 public:
  NoAccessPage() {
    size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    page_ = static_cast<char*>(mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  }
  ~NoAccessPage() { munmap(page_, size_); }
  char* get() const { return page_; }

 private:
  std::size_t size_;
  char* page_;
};

std::string Hex(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  return text;
}

std::string FaultMessage(void (*fn)(void*), void* context) {
  try {
    RunGuarded(fn, context);
  } catch (const FaultError& e) {
    return e.what();
  }
  return "no fault";
}

// In assembly, so the sanitizers do not stop at the bad address first.
void ReadByte(void* p) { asm volatile("movb (%0), %%al" : : "r"(p) : "al", "memory"); }
void WriteByte(void* p) { asm volatile("movb $1, (%0)" : : "r"(p) : "memory"); }
void Undefined(void*) { asm volatile("ud2"); }
void DivideByZero(void*) {
  int zero = 0;
  asm volatile("cltd\n\tidivl %1" : : "a"(1), "r"(zero) : "edx", "cc");
}
// Touches a page of a file mapping that lies past the end of the file.
void PastEndOfFile(void* p) { ReadByte(p); }

#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}
void OverflowStack(void*) { (void)Recurse(0); }

}  // namespace
}  // namespace kestrel::platform

#if !defined(__SANITIZE_ADDRESS__)
// While faults_in_new is above 0, operator new faults (and counts down)
// before it allocates, as it would in a heap whose bookkeeping was
// overwritten. The sanitizer runtime brings its own operator new.
namespace {
int faults_in_new = 0;
}
void* operator new(std::size_t size) {
  if (faults_in_new > 0) {
    --faults_in_new;
    asm volatile("movb 16, %%al" : : : "al", "memory");
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The pair of the operator new above: malloc and free on both sides.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace kestrel::platform {
namespace {

TEST(FaultGuard, EachFaultKindBecomesAFaultErrorWithAClearMessage) {
  NoAccessPage page;
  std::FILE* empty = std::tmpfile();
  ASSERT_NE(empty, nullptr);
  void* past_end = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(empty), 0);
  ASSERT_NE(past_end, MAP_FAILED);

  struct Case {
    const char* what;
    void (*fn)(void*);
    void* context;
    std::string starts;
    std::string contains;
  } cases[] = {
      {"read", ReadByte, page.get(), "Access violation at address 0x", " reading address " + Hex(page.get())},
      {"write", WriteByte, page.get() + 5, "Access violation at address 0x", " writing address " + Hex(page.get() + 5)},
      {"null read", ReadByte, nullptr, "Access violation at address 0x", " reading address 0x0000000000000000"},
      {"bus", PastEndOfFile, past_end, "Bus error at address 0x", " accessing address " + Hex(past_end)},
      {"ud2", Undefined, nullptr, "Illegal instruction at address 0x", ""},
      {"idiv", DivideByZero, nullptr, "Integer division by zero at address 0x", ""},
      {"overflow", OverflowStack, nullptr, "Stack overflow at address 0x", ""},
  };
  // Run twice: a signal left blocked after the first recovery would kill the
  // process on the second.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      const std::string message = FaultMessage(c.fn, c.context);
      EXPECT_THAT(message, StartsWith(c.starts)) << c.what;
      EXPECT_THAT(message, HasSubstr(c.contains)) << c.what;
    }
  }
  munmap(past_end, 4096);
  std::fclose(empty);
}

TEST(FaultGuard, NestedGuardsCatchAtTheInnermostArmedOne) {
  NoAccessPage page;
  std::string inner_message;
  std::string outer_message;
  try {
    Guarded([&] {
      inner_message = FaultMessage(ReadByte, page.get());
      // The inner guard is gone: this fault belongs to the outer one.
      WriteByte(page.get());
    });
  } catch (const FaultError& e) {
    outer_message = e.what();
  }
  EXPECT_THAT(inner_message, HasSubstr("reading"));
  EXPECT_THAT(outer_message, HasSubstr("writing"));
}

TEST(FaultGuard, ExceptionsFromTheGuardedCodePassThroughAndUnlinkTheGuard) {
  NoAccessPage page;
  std::string seen;
  try {
    Guarded([&] {
      try {
        Guarded([] { throw std::out_of_range("from inside"); });
      } catch (const std::out_of_range& e) {
        seen = e.what();
      }
      // A stale inner guard would jump into a dead frame here.
      WriteByte(page.get());
    });
  } catch (const FaultError& e) {
    seen += std::string(" then ") + e.what();
  }
  EXPECT_THAT(seen, StartsWith("from inside then Access violation"));
  EXPECT_THROW(Guarded([] { throw 42; }), int);
}

TEST(FaultGuard, RecoveryRestoresTheCallersFloatingPointControls) {
  fenv_t original;
  fegetenv(&original);
  // Harness settings that differ from the fresh state a handler starts with.
  uint16_t control = 0x027F;  // 53-bit precision
  asm volatile("fldcw %0" : : "m"(control));
  fesetround(FE_DOWNWARD);  // x87 and MXCSR

  NoAccessPage page;
  EXPECT_THROW(Guarded([&] {
                 uint16_t other = 0x0F7F;
                 asm volatile("fldcw %0" : : "m"(other));
                 fesetround(FE_UPWARD);
                 ReadByte(page.get());
               }),
               FaultError);
  uint16_t after_control = 0;
  uint32_t after_mxcsr = 0;
  asm volatile("fnstcw %0" : "=m"(after_control));
  asm volatile("stmxcsr %0" : "=m"(after_mxcsr));
  fesetenv(&original);
  EXPECT_EQ(after_control, 0x067F);  // 53-bit precision, round down
  EXPECT_EQ(after_mxcsr & 0x6000u, 0x2000u);  // round down
}

TEST(FaultGuard, WorksOnAnotherThreadWithItsOwnChain) {
  std::string message;
  std::thread worker([&] { message = FaultMessage(OverflowStack, nullptr); });
  worker.join();
  EXPECT_THAT(message, StartsWith("Stack overflow"));
}

#if !defined(__SANITIZE_ADDRESS__)
// A heap that a candidate corrupted makes the allocation of the FaultError
// itself fault. The guard that caught the first fault is left before that
// throw, so the second fault reaches the guard outside instead of jumping
// back into the same throw for ever.
TEST(FaultGuard, AFaultWhileThrowingTheFaultErrorReachesTheGuardOutside) {
  bool inner_caught = false;
  bool outer_caught = false;
  try {
    Guarded([&] {
      try {
        Guarded([] {
          faults_in_new = 1;
          ReadByte(reinterpret_cast<void*>(16));
        });
      } catch (const FaultError&) {
        inner_caught = true;
      }
    });
  } catch (const FaultError& e) {
    outer_caught = true;
    EXPECT_THAT(e.what(), HasSubstr("reading address 0x0000000000000010"));
  }
  EXPECT_FALSE(inner_caught);
  EXPECT_TRUE(outer_caught);
  EXPECT_EQ(faults_in_new, 0);
}
#endif

TEST(FaultGuardDeathTest, AFaultOutsideAnyGuardStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  NoAccessPage page;
  Guarded([] {});  // handlers are installed now
  EXPECT_DEATH(ReadByte(page.get()), "");
}

}  // namespace
}  // namespace kestrel::platform
