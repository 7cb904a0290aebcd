/*
 * Turns CPUID registers and the XCR0 value into a list of feature names, driven by one table. A
 * feature is listed when its CPUID bit is set and the operating system has enabled the register
 * state it needs. The function without arguments reads the hardware and hands over to the one that
 * takes a query, so live and recorded registers go through the same decisions. Table order is the
 * order of the names returned.
 */
#include "sysinfo/cpu_features.h"

namespace kestrel {

namespace {

enum class Reg { Ecx, Ebx, Edx };

// Which OS-saved state a feature needs: none, the AVX registers (XCR0 bits
// 1 and 2), or those and the AVX-512 ones (bits 5 to 7).
enum class State { None, Avx, Avx512 };

// The leaf must be 1, 7 or 0x80000001: the lookup treats any value other than 1 and 7 as the
// extended leaf.
struct FeatureBit {
  const char* name;
  uint32_t leaf;
  Reg reg;
  int bit;
  State state;
};

// Leaf 1, leaf 7 subleaf 0 and leaf 0x80000001, as the vendors document them.
constexpr FeatureBit kFeatures[] = {
    {"SSSE3", 1, Reg::Ecx, 9, State::None},
    {"SSE4.1", 1, Reg::Ecx, 19, State::None},
    {"SSE4.2", 1, Reg::Ecx, 20, State::None},
    {"POPCNT", 1, Reg::Ecx, 23, State::None},
    {"LZCNT", 0x80000001, Reg::Ecx, 5, State::None},
    {"AES", 1, Reg::Ecx, 25, State::None},
    {"PCLMULQDQ", 1, Reg::Ecx, 1, State::None},
    {"AVX", 1, Reg::Ecx, 28, State::Avx},
    {"F16C", 1, Reg::Ecx, 29, State::Avx},
    {"FMA", 1, Reg::Ecx, 12, State::Avx},
    {"AVX2", 7, Reg::Ebx, 5, State::Avx},
    {"BMI1", 7, Reg::Ebx, 3, State::None},
    {"BMI2", 7, Reg::Ebx, 8, State::None},
    {"SHA", 7, Reg::Ebx, 29, State::None},
    {"AVX512F", 7, Reg::Ebx, 16, State::Avx512},
    {"AVX512DQ", 7, Reg::Ebx, 17, State::Avx512},
    {"AVX512CD", 7, Reg::Ebx, 28, State::Avx512},
    {"AVX512BW", 7, Reg::Ebx, 30, State::Avx512},
    {"AVX512VL", 7, Reg::Ebx, 31, State::Avx512},
    {"AVX512IFMA", 7, Reg::Ebx, 21, State::Avx512},
    {"AVX512VBMI", 7, Reg::Ecx, 1, State::Avx512},
    {"AVX512VBMI2", 7, Reg::Ecx, 6, State::Avx512},
    {"AVX512VNNI", 7, Reg::Ecx, 11, State::Avx512},
    {"AVX512BITALG", 7, Reg::Ecx, 12, State::Avx512},
    {"AVX512VPOPCNTDQ", 7, Reg::Ecx, 14, State::Avx512},
    {"AVX512FP16", 7, Reg::Edx, 23, State::Avx512},
    {"GFNI", 7, Reg::Ecx, 8, State::None},
    {"VAES", 7, Reg::Ecx, 9, State::Avx},
    {"VPCLMULQDQ", 7, Reg::Ecx, 10, State::Avx},
};

constexpr uint64_t kAvxState = 0x6;      // SSE and AVX registers
constexpr uint64_t kAvx512State = 0xE6;  // and the mask and upper ZMM registers
// Bit of leaf 1 ECX that tells whether the operating system has turned on XSAVE, without which
// XCR0 says nothing.
constexpr int kOsxsaveBit = 27;

uint32_t Value(const platform::CpuidRegisters& r, Reg reg) {
  switch (reg) {
    case Reg::Ecx: return r.ecx;
    case Reg::Ebx: return r.ebx;
    case Reg::Edx: return r.edx;
  }
  return 0;
}

}  // namespace

std::vector<std::string> ExtendedCpuFeatures(const CpuidQuery& query, uint64_t xcr0) {
  // A leaf above the reported maximum may answer with unrelated data, so it is not queried; its
  // registers stay zero and its features count as absent.
  const uint32_t max_leaf = query(0, 0).eax;
  const uint32_t max_extended = query(0x80000000, 0).eax;
  const platform::CpuidRegisters leaf1 = max_leaf >= 1 ? query(1, 0) : platform::CpuidRegisters{};
  const platform::CpuidRegisters leaf7 = max_leaf >= 7 ? query(7, 0) : platform::CpuidRegisters{};
  const platform::CpuidRegisters extended =
      max_extended >= 0x80000001 ? query(0x80000001, 0) : platform::CpuidRegisters{};
  const bool osxsave = (leaf1.ecx >> kOsxsaveBit) & 1;
  // All bits of the mask must be set, not just one. An XCR0 of 0x7 passes for AVX, but masked with
  // 0xE6 it leaves 0x6 and fails for AVX-512.
  const bool avx_state = osxsave && (xcr0 & kAvxState) == kAvxState;
  const bool avx512_state = osxsave && (xcr0 & kAvx512State) == kAvx512State;

  std::vector<std::string> present;
  for (const FeatureBit& feature : kFeatures) {
    const platform::CpuidRegisters& r = feature.leaf == 1 ? leaf1 : feature.leaf == 7 ? leaf7 : extended;
    if (((Value(r, feature.reg) >> feature.bit) & 1) == 0) continue;
    if (feature.state == State::Avx && !avx_state) continue;
    if (feature.state == State::Avx512 && !avx512_state) continue;
    present.emplace_back(feature.name);
  }
  return present;
}

std::vector<std::string> ExtendedCpuFeatures() {
  // Without the CPUID instruction nothing can be asked, so the list is empty.
  if (!platform::CpuidInstructionPresent()) return {};
  const CpuidQuery query = [](uint32_t leaf, uint32_t subleaf) { return platform::ExecuteCpuid(leaf, subleaf); };
  // The bit is tested before XCR0 is read, because the instruction that reads it faults when the
  // operating system has not enabled XSAVE.
  const bool osxsave = (platform::ExecuteCpuid(1, 0).ecx >> kOsxsaveBit) & 1;
  return ExtendedCpuFeatures(query, osxsave ? platform::ReadXcr0() : 0);
}

// Built on the first call and kept until the program ends, so the reference stays valid for
// callers.
const std::vector<std::string>& KnownExtendedCpuFeatures() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const FeatureBit& feature : kFeatures) all.emplace_back(feature.name);
    return all;
  }();
  return names;
}

std::string ExtendedCpuFeatureText(const std::vector<std::string>& features) {
  if (features.empty()) return "none";
  std::string text;
  for (const std::string& name : features) {
    if (!text.empty()) text += ' ';
    text += name;
  }
  return text;
}

}  // namespace kestrel
