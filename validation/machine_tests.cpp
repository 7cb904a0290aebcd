// Tests 12, 13 and 18: the registers and floating-point state that the
// calling convention protects, and reads outside the string caught by
// inaccessible pages.
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "platform/page_protection.h"
#include "validation/suite_steps.h"

namespace kestrel {
namespace {

using platform::InaccessiblePage;
using platform::kGuardPageSize;
using platform::PageBlock;
using suite_steps::AppendChar;

// The harness's own floating-point controls, put back when the test ends
// whatever a candidate left (MMX state, a changed rounding mode).
class FloatingPointKeeper {
 public:
  FloatingPointKeeper() {
    asm volatile("fnstcw %0" : "=m"(x87_control_));
    asm volatile("stmxcsr %0" : "=m"(mxcsr_));
  }
  ~FloatingPointKeeper() { Reset(); }
  FloatingPointKeeper(const FloatingPointKeeper&) = delete;
  FloatingPointKeeper& operator=(const FloatingPointKeeper&) = delete;
  void Reset() const { ResetFloatingPointUnit(x87_control_, mxcsr_); }

 private:
  uint16_t x87_control_ = 0;
  uint32_t mxcsr_ = 0;
};

// The result variable of a guarded-page test. A candidate that shares its
// input stores a pointer into the test's pages; that reference is dropped,
// never released, since the header it points at is rewritten or unmapped.
class PageResult {
 public:
  explicit PageResult(const PageBlock& block) : block_(block) {}
  ~PageResult() { Drop(); }
  PageResult(const PageResult&) = delete;
  PageResult& operator=(const PageResult&) = delete;

  CountedString* address() { return &value_; }
  void DropShare() {
    const char* begin = block_.page(0);
    const char* end = block_.page(block_.pages());
    if (value_ >= begin && value_ < end) value_ = nullptr;
  }

 private:
  void Drop() {
    DropShare();
    StringClear(&value_);
  }
  const PageBlock& block_;
  CountedString value_ = nullptr;
};

void Write32(char* at, int32_t value) { std::memcpy(at, &value, sizeof value); }

}  // namespace

bool ValidationTest12(const ValidationRun& run) {
  FloatingPointKeeper keeper;
  StringVar input;
  StringVar result;
  PreservedState state{};
  bool passed = false;
  bool x87_left_full = false;
  bool raised = false;
  std::string detail;
  try {
    platform::Guarded([&] {
      for (int j = 1; j <= kRegisterCheckIterations; ++j) {
        // Only what this call and the step below raise counts.
        asm volatile("fnclex");
        CallRecordingPreservedState(CurrentFunction, input.get(), result.address(), &state);
        if (!PreservedStateIntact(state)) return;
        // x87 exceptions stay masked in this program; the flags they leave
        // tell the same story: a full register stack or one left in MMX
        // use makes the first load fail.
        if ((RunX87Step() & (kX87InvalidOperation | kX87StackFault)) != 0) {
          x87_left_full = true;
          return;
        }
        AppendChar(input, static_cast<char>(j % 255));
      }
      passed = true;
    });
  } catch (...) {
    passed = false;
    raised = true;
    detail = ExceptionDetail(std::current_exception());
  }
  if (!passed) {
    keeper.Reset();
    if (detail.empty()) {
      detail = x87_left_full ? "the x87 register stack was left in use (MMX without EMMS, or values left on it)"
                             : "not kept: " + PreservedStateChanges(state);
    }
    ReportValidationFailure(run.host, 12, input.get(), detail, raised);
  }
  return passed;
}

bool ValidationTest13(const ValidationRun& run) {
  // The string ends right at page B; for i = 0 the byte behind its last
  // character is already inaccessible, and the sixteen placements put its
  // first character at every address modulo 16.
  PageBlock block(2);
  char* const b = block.page(1);
  PageResult result(block);
  for (int i = 0; i < kGuardedEndPlacements; ++i) {
    for (int d = 0; d < 10; ++d) b[-11 - i + d] = static_cast<char>('0' + d);
    b[-1 - i] = 0;
    // The length's high byte lands on the digit "0": the string reads
    // "123456789" and a zero byte.
    Write32(b - 14 - i, kGuardedEndLength);
    Write32(b - 18 - i, 1);
    InaccessiblePage end_page(b);
    std::string detail;
    try {
      platform::Guarded([&] { CallShielded(CurrentFunction, b - 10 - i, result.address()); });
    } catch (...) {
      detail = ExceptionDetail(std::current_exception());
    }
    result.DropShare();
    end_page.Restore();
    if (!detail.empty()) {
      // Test 13 ends without a failure report; the line still says why.
      std::string input = DescribeString(b - 10 - i);
      input.insert(input.size() - 1,
                   ", first character at " + std::to_string(reinterpret_cast<uintptr_t>(b - 10 - i) % 16) +
                       " modulo 16");
      ReportSilentFailure(run.host, 13, input, detail);
      return false;
    }
  }
  return true;
}

bool ValidationTest18(const ValidationRun& run) {
  PageBlock block(3);
  char* const a = block.page(0);
  char* const m = block.page(1);
  char* const c = block.page(2);
  PageResult result(block);
  // Restored in reverse order on every way out: the page at C, then A.
  InaccessiblePage before(a);
  InaccessiblePage after(c);
  for (std::size_t k = 0; k < kGuardPageSize; ++k) m[k] = static_cast<char>(k % 255);
  m[kGuardPageSize - 1] = 0;
  Write32(m, 1);
  Write32(m + 4, kGuardedBothLength);
  CountedString s = m + 8;
  bool raised = false;
  std::string detail;
  try {
    platform::Guarded([&] { CallShielded(CurrentFunction, s, result.address()); });
  } catch (...) {
    raised = true;
    detail = ExceptionDetail(std::current_exception());
  }
  result.DropShare();
  // With both pages still inaccessible, so a candidate that faulted faults
  // again in the report and its exception leaves the suite.
  if (raised) ReportValidationFailure(run.host, 18, s, detail, true);
  after.Restore();
  before.Restore();
  return !raised;
}

}  // namespace kestrel
