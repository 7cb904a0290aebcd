// The processor's features beyond the results files' fixed feature text
// (which stops at SSE3): what candidate code may use on this machine, as
// the processor reports it through CPUID and, for the AVX families, as the
// operating system has enabled their register state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/cpu_instructions.h"

namespace kestrel {

// The names, in this fixed order, of those present: "SSSE3", "SSE4.1",
// "SSE4.2", "POPCNT", "LZCNT", "AES", "PCLMULQDQ", "AVX", "F16C", "FMA",
// "AVX2", "BMI1", "BMI2", "SHA", "AVX512F", "AVX512DQ", "AVX512CD",
// "AVX512BW", "AVX512VL", "AVX512IFMA", "AVX512VBMI", "AVX512VBMI2",
// "AVX512VNNI", "AVX512BITALG", "AVX512VPOPCNTDQ", "AVX512FP16", "GFNI",
// "VAES", "VPCLMULQDQ".
std::vector<std::string> ExtendedCpuFeatures();

// The same over recorded registers: `query` answers CPUID (leaf, subleaf),
// `xcr0` the operating system's enabled state.
using CpuidQuery = std::function<platform::CpuidRegisters(uint32_t leaf, uint32_t subleaf)>;
std::vector<std::string> ExtendedCpuFeatures(const CpuidQuery& query, uint64_t xcr0);

// Every name of the list above, in its order (present or not).
const std::vector<std::string>& KnownExtendedCpuFeatures();

// The names joined by blanks; "none" for an empty list.
std::string ExtendedCpuFeatureText(const std::vector<std::string>& features);

}  // namespace kestrel
