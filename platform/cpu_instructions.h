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

// ANDPS XMM0, XMM0: faults (SIGILL) when the operating system has not
// enabled SSE state.
void ExecuteSseInstruction();

}  // namespace kestrel::platform
