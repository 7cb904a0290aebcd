// The features beyond SSE3: a bit the processor reports counts only where
// the operating system saves the registers it needs.
#include <gtest/gtest.h>

#include "sysinfo/cpu_features.h"

namespace kestrel {
namespace {

using platform::CpuidRegisters;

// Bit positions within one CPUID register: OSXSAVE, AVX and SSSE3 in ECX of leaf 1, the next four
// in EBX of leaf 7.
constexpr uint32_t kOsxsave = 1u << 27;
constexpr uint32_t kAvx = 1u << 28;
constexpr uint32_t kSsse3 = 1u << 9;
constexpr uint32_t kAvx2 = 1u << 5;
constexpr uint32_t kBmi2 = 1u << 8;
constexpr uint32_t kAvx512f = 1u << 16;
constexpr uint32_t kAvx512bw = 1u << 30;
// Belongs to ECX of leaf 0x80000001. It equals kAvx2 in value, so passing it for the wrong
// register would compile unnoticed.
constexpr uint32_t kLzcnt = 1u << 5;

// Answers leaf 7 with its bits even when max_leaf is below 7, so code that reads the leaf without
// checking the highest one first is caught. The subleaf is ignored.
CpuidQuery Processor(uint32_t max_leaf, uint32_t leaf1_ecx, uint32_t leaf7_ebx, uint32_t extended_ecx) {
  return [=](uint32_t leaf, uint32_t) {
    CpuidRegisters r;
    if (leaf == 0) r.eax = max_leaf;
    if (leaf == 0x80000000) r.eax = 0x80000008;
    if (leaf == 1) r.ecx = leaf1_ecx;
    if (leaf == 7) r.ebx = leaf7_ebx;
    if (leaf == 0x80000001) r.ecx = extended_ecx;
    return r;
  };
}

// In XCR0, 0x7 means that x87, SSE and AVX state is saved, and 0xE7 adds the three AVX-512 parts.
// BMI2 works on general registers and so stays listed without OSXSAVE. The lists are compared in
// order.
TEST(CpuFeatures, ListsWhatProcessorAndSystemBothOffer) {
  const uint32_t avx512 = kAvx2 | kBmi2 | kAvx512f | kAvx512bw;
  const struct {
    const char* why;
    CpuidQuery query;
    uint64_t xcr0;
    std::vector<std::string> features;
  } cases[] = {
      {"an AVX-512 processor whose system saves every register", Processor(7, kSsse3 | kAvx | kOsxsave, avx512, kLzcnt),
       0xE7, {"SSSE3", "LZCNT", "AVX", "AVX2", "BMI2", "AVX512F", "AVX512BW"}},
      {"the system saves no AVX-512 state: AVX2 yes, AVX-512 no",
       Processor(7, kSsse3 | kAvx | kOsxsave, avx512, 0), 0x7, {"SSSE3", "AVX", "AVX2", "BMI2"}},
      {"no OSXSAVE: no AVX family at all, the scalar extensions still",
       Processor(7, kSsse3 | kAvx, avx512, 0), 0xE7, {"SSSE3", "BMI2"}},
      {"leaf 7 beyond the processor's highest leaf is not read", Processor(1, kSsse3, avx512, 0), 0, {"SSSE3"}},
      {"a processor of the system line's time", Processor(1, 0, 0, 0), 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtendedCpuFeatures(c.query, c.xcr0), c.features) << c.why;
  EXPECT_EQ(ExtendedCpuFeatureText({}), "none");
  EXPECT_EQ(ExtendedCpuFeatureText({"AVX", "AVX2"}), "AVX AVX2");
}

}  // namespace
}  // namespace kestrel
