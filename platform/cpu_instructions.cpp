#include "platform/cpu_instructions.h"

#include <cpuid.h>
#include <x86intrin.h>

namespace kestrel::platform {

CpuidRegisters ExecuteCpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidRegisters r;
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

bool CpuidInstructionPresent() {
  constexpr unsigned long long kIdFlag = 0x200000;
  const unsigned long long original = __readeflags();
  __writeeflags(original ^ kIdFlag);
  const unsigned long long flipped = __readeflags();
  __writeeflags(original);
  return ((original ^ flipped) & kIdFlag) != 0;
}

bool FpuPresent() {
  uint16_t saved_control = 0;
  uint16_t status = 0x5A5A;
  uint16_t control = 0;
  // FNINIT resets the control word; the saved one is loaded back so the
  // test leaves the floating-point settings as it found them.
  __asm__ volatile(
      "fnstcw %0\n\t"
      "fninit\n\t"
      "fnstsw %1\n\t"
      "fnstcw %2\n\t"
      "fldcw %0"
      : "+m"(saved_control), "+m"(status), "+m"(control));
  return status == 0 && (control & 0x103F) == 0x003F;
}

uint64_t ReadXcr0() {
  uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
}

void ExecuteSseInstruction() { __asm__ volatile("andps %%xmm0, %%xmm0" ::: "xmm0"); }

}  // namespace kestrel::platform
