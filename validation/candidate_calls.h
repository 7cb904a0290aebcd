// How the suite calls a candidate: shielded (the harness keeps its registers
// whatever the candidate does), or recording what the candidate saw and left
// in the registers and controls that the calling convention protects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "candidates/trim_contract.h"

namespace kestrel {

// Filled by CallRecordingPreservedState; the layout is fixed by the thunk.
struct PreservedState {
  // rbx, rbp, r12, r13, r14, r15, rsp
  uint64_t seen[7];
  uint64_t left[7];
  uint64_t flags_left;
  uint16_t x87_control_seen;
  uint16_t x87_control_left;
  uint32_t mxcsr_seen;
  uint32_t mxcsr_left;
};
static_assert(offsetof(PreservedState, left) == 56);
static_assert(offsetof(PreservedState, flags_left) == 112);
static_assert(offsetof(PreservedState, x87_control_seen) == 120);
static_assert(offsetof(PreservedState, mxcsr_seen) == 124);
static_assert(offsetof(PreservedState, mxcsr_left) == 128);

// True when the candidate left every protected register as it found it, the
// direction flag clear, and the x87 control word and MXCSR control bits (not
// the sticky status flags, which a callee may set) unchanged.
bool PreservedStateIntact(const PreservedState& state);

// What the candidate did not keep, for the failure line: "rbx and the
// direction flag", "the MXCSR control bits"; empty when intact.
std::string PreservedStateChanges(const PreservedState& state);

// Clears the x87 exception flags, empties its register stack (as EMMS does
// after MMX use) and loads the given control word and MXCSR.
void ResetFloatingPointUnit(uint16_t x87_control, uint32_t mxcsr);

// The floating-point step of the register check: 2 x 3 in extended
// precision, stored, reloaded and compared with 6. Returns the x87 status
// word; a full register stack makes the first load set the invalid-operation
// and stack-fault flags.
uint16_t RunX87Step();

constexpr uint16_t kX87InvalidOperation = 0x0001;
constexpr uint16_t kX87StackFault = 0x0040;

}  // namespace kestrel

extern "C" {
void CallRecordingPreservedState(TrimFunction fn, CountedString s, CountedString* result,
                                 kestrel::PreservedState* record);
void CallShielded(TrimFunction fn, CountedString s, CountedString* result);
}
