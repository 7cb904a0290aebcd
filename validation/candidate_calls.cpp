/*
 * Judges what a candidate did to the protected registers and controls, and prepares and exercises
 * the floating-point unit around such calls. The two functions that read a PreservedState apply
 * the same conditions, one as a yes or no and one as text, so a change to either must be made in
 * both. The other two work on the processor directly and keep no state here.
 */
#include "validation/candidate_calls.h"

namespace kestrel {
namespace {

constexpr uint64_t kDirectionFlag = 1u << 10;
// Precision, rounding and the six exception masks; bit 6 is reserved.
constexpr uint16_t kX87ControlBits = 0x1F3F;
// DAZ, the exception masks, rounding and FZ; bits 0 to 5 are sticky flags.
constexpr uint32_t kMxcsrControlBits = 0xFFC0;

}  // namespace

bool PreservedStateIntact(const PreservedState& state) {
  for (int i = 0; i < 7; ++i) {
    if (state.seen[i] != state.left[i]) return false;
  }
  return (state.flags_left & kDirectionFlag) == 0 &&
         (state.x87_control_seen & kX87ControlBits) == (state.x87_control_left & kX87ControlBits) &&
         (state.mxcsr_seen & kMxcsrControlBits) == (state.mxcsr_left & kMxcsrControlBits);
}

std::string PreservedStateChanges(const PreservedState& state) {
  // The order must follow the seen and left arrays, because the index alone links a value to its
  // name.
  static const char* const kNames[7] = {"rbx", "rbp", "r12", "r13", "r14", "r15", "rsp"};
  std::string changes;
  const auto add = [&changes](const std::string& what) { changes += (changes.empty() ? "" : ", ") + what; };
  for (int i = 0; i < 7; ++i) {
    if (state.seen[i] != state.left[i]) add(kNames[i]);
  }
  // Judged by its final value alone: the calling convention wants the flag clear on return.
  if ((state.flags_left & kDirectionFlag) != 0) add("the direction flag (left set)");
  if ((state.x87_control_seen & kX87ControlBits) != (state.x87_control_left & kX87ControlBits)) {
    add("the x87 control word");
  }
  if ((state.mxcsr_seen & kMxcsrControlBits) != (state.mxcsr_left & kMxcsrControlBits)) add("the MXCSR control bits");
  return changes;
}

void ResetFloatingPointUnit(uint16_t x87_control, uint32_t mxcsr) {
  // fninit comes first because it loads a default control word, which would overwrite the one
  // given.
  asm volatile(
      "fninit\n\t"
      "fldcw %0\n\t"
      "ldmxcsr %1"
      :
      : "m"(x87_control), "m"(mxcsr));
}

uint16_t RunX87Step() {
  static const long double kTwo = 2.0L;
  static const long double kThree = 3.0L;
  static const float kSix = 6.0f;
  long double product;
  uint16_t status;
  // Each load is matched by a popping instruction, so with an empty stack at the start the step
  // leaves it empty. The waits let a pending unmasked exception surface here, not in later code,
  // and fnstsw reads the flags without clearing them.
  asm volatile(
      "fldt %[two]\n\t"
      "fldt %[three]\n\t"
      "fmulp\n\t"
      "fstpt %[product]\n\t"
      "fwait\n\t"
      "fldt %[product]\n\t"
      "fcomps %[six]\n\t"
      "fwait\n\t"
      "fnstsw %[status]"
      : [product] "=m"(product), [status] "=m"(status)
      : [two] "m"(kTwo), [three] "m"(kThree), [six] "m"(kSix)
      : "st", "st(1)", "cc");
  return status;
}

}  // namespace kestrel
