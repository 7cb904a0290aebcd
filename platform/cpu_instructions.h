// The processor instructions that identification runs directly: the
// identification query (CPUID), its availability test, the floating-point
// unit test and one SSE instruction.
#pragma once

#include <cstdint>

namespace kestrel::platform {

struct CpuidRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// One CPUID query with `leaf` in EAX and `subleaf` in ECX.
CpuidRegisters ExecuteCpuid(uint32_t leaf, uint32_t subleaf);

// Flips bit 21 (ID) of RFLAGS and reports whether the change stuck.
bool CpuidInstructionPresent();

// FNINIT, then the status word must read 0 and the control word, masked
// with 0x103F, 0x003F. The caller's x87 control word is restored afterwards.
bool FpuPresent();

// XGETBV with ECX 0: the register state the operating system saves (XCR0).
// Only call it when CPUID leaf 1 reports OSXSAVE (ECX bit 27).
uint64_t ReadXcr0();

// ANDPS XMM0, XMM0: faults (SIGILL) when the operating system has not
// enabled SSE state.
void ExecuteSseInstruction();

}  // namespace kestrel::platform
