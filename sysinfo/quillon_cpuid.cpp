/*
 * Reads a processor's CPUID leaves into a TProcessorInfo record and turns that record into a
 * target number and a results-file tag. IdentifyInto drives the reading: the vendor comes first
 * because later steps branch on it, then the standard leaves, then the extended ones, which may
 * overwrite cache sizes found earlier. ClassifyTarget works on the finished record alone.
 * Functions with a source or record parameter leave the globals untouched; those without
 * parameters work on ProcessorInfo and ProcessorTarget, which InitializeProcessorIdentification
 * fills in the required order.
 */
#include "sysinfo/quillon_cpuid.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/cpu_instructions.h"
#include "platform/fault_guard.h"

namespace kestrel {

TProcessorInfo ProcessorInfo;
uint8_t ProcessorTarget = 0;

// VendorIndex is a row number here and in VendorNames, and the kVendor constants repeat some of
// the rows, so a change of order must be made in all three. The identifiers are 12 characters
// long, with trailing spaces where needed.
const std::array<const char*, 11> VendorIdStrings = {
    "",             "AuthenticAMD", "CentaurHauls", "CyrixInstead", "GenuineIntel", "GenuineTMx86",
    "NexGenDriven", "RiseRiseRise", "UMC UMC UMC ", "Geode by NSC", "SiS SiS SiS ",
};

const std::array<const char*, 11> VendorNames = {
    "Unknown", "AMD",    "Centaur (VIA)", "Cyrix", "Intel",
    "Transmeta", "NexGen", "Rise", "UMC", "National Semiconductor", "SiS",
};

// Rows correspond to the kTarget constants. The names become part of results-file names, so
// renaming a row changes where results are filed.
const std::array<const char*, 11> TargetNames = {
    "RTLReplacement", "Blended_IA32", "Blended_MMX", "Blended_SSE", "Blended_SSE2", "Dothan",
    "Yonah",          "Northwood",    "Presler",     "AMD_64",      "AMD_64X2",
};

namespace {

constexpr uint8_t kVendorAmd = 1;
constexpr uint8_t kVendorCentaur = 2;
constexpr uint8_t kVendorCyrix = 3;
constexpr uint8_t kVendorIntel = 4;
constexpr uint8_t kVendorNsc = 9;

// The order carries meaning: TargetFileTag treats every number above kTargetSse2 as a target for
// one processor family.
constexpr uint8_t kTargetRtl = 0, kTargetIa32 = 1, kTargetMmx = 2, kTargetSse = 3, kTargetSse2 = 4;
constexpr uint8_t kTargetDothan = 5, kTargetYonah = 6, kTargetNorthwood = 7, kTargetPresler = 8;
constexpr uint8_t kTargetAmd64 = 9, kTargetAmd64X2 = 10;

constexpr uint32_t Bits(uint32_t value, int high, int low) { return (value >> low) & ((1u << (high - low + 1)) - 1); }
constexpr bool Bit(uint32_t value, int bit) { return ((value >> bit) & 1u) != 0; }

class HardwareSource final : public CpuidSource {
 public:
  bool HasCpuidInstruction() const override { return platform::CpuidInstructionPresent(); }
  bool HasFpu() const override { return platform::FpuPresent(); }
  TCpuidResult Query(uint32_t leaf, uint32_t subleaf) const override {
    const platform::CpuidRegisters r = platform::ExecuteCpuid(leaf, subleaf);
    return {r.eax, r.ebx, r.ecx, r.edx};
  }
  void ExecuteSseInstruction() const override { platform::ExecuteSseInstruction(); }
};

// Identification queries always run with sub-leaf 0.
TCpuidResult QueryCpuid(const CpuidSource& source, uint32_t leaf) { return source.Query(leaf, 0); }

// The identifier is spread over EBX, EDX and ECX in that order: "Genu", "ineI", "ntel". The copied
// 12 bytes have no terminator, hence the comparison by length.
void DetectVendor(const TCpuidResult& leaf0, TProcessorInfo& info) {
  char id[12];
  std::memcpy(id, &leaf0.EBX, 4);
  std::memcpy(id + 4, &leaf0.EDX, 4);
  std::memcpy(id + 8, &leaf0.ECX, 4);
  info.VendorIndex = 0;
  // Stops before row 0, which stands for an unknown vendor and is already set as the result. The
  // index is unsigned, so a condition of row >= 0 would never end the loop.
  for (std::size_t row = VendorIdStrings.size() - 1; row >= 1; --row) {
    // The length test comes first so that memcmp cannot read past the end of a shorter table
    // string.
    if (std::strlen(VendorIdStrings[row]) == sizeof(id) && std::memcmp(VendorIdStrings[row], id, sizeof(id)) == 0) {
      info.VendorIndex = static_cast<uint8_t>(row);
      break;
    }
  }
}

// Pairs a bit position in a CPUID register with the flag it sets in TProcessorInfo::Features.
struct FeatureBit {
  uint16_t flag;
  int bit;
};

constexpr FeatureBit kStandardEdx[] = {
    {FeatureFPU, 0},   {FeatureTSC, 4},  {FeatureCX8, 8},  {FeatureSEP, 11}, {FeatureCMOV, 15},
    {FeatureMMX, 23},  {FeatureFXSR, 24}, {FeatureSSE, 25}, {FeatureSSE2, 26},
};
constexpr FeatureBit kStandardEcx[] = {{FeatureSSE3, 0}, {FeatureMONITOR, 3}, {FeatureCX16, 13}};
constexpr FeatureBit kExtendedEdx[] = {
    {FeatureX64, 29}, {FeatureMMXExt, 22}, {Feature3DNowExt, 30}, {Feature3DNow, 31}};

// Translates register bits to Feature flags; the array reference lets the compiler deduce the
// table size. An EDX of 0x06000000 has bits 25 and 26 set and yields FeatureSSE and FeatureSSE2
// with kStandardEdx.
template <std::size_t N>
uint16_t FlagsOf(uint32_t reg, const FeatureBit (&table)[N]) {
  uint16_t flags = 0;
  for (const FeatureBit& f : table) {
    if (Bit(reg, f.bit)) flags |= f.flag;
  }
  return flags;
}

// Needs VendorIndex from DetectVendor, because two of the flags are filtered by vendor.
void ReadStandardFeatures(const CpuidSource& source, TProcessorInfo& info) {
  const TCpuidResult leaf1 = QueryCpuid(source, 1);
  info.ProcessorSignature = leaf1.EAX;
  info.EffectiveFamily = static_cast<uint8_t>(Bits(leaf1.EAX, 11, 8));
  info.BaseModel = static_cast<uint8_t>(Bits(leaf1.EAX, 7, 4));
  info.EffectiveModel = info.BaseModel;
  // With base family 15, the extended family is added and the extended model becomes the high four
  // bits. Signature 0x00020FB1 gives family 15 and model 0x2B, or 43, while BaseModel keeps the 11
  // that ClassifyTarget tests.
  if (info.EffectiveFamily == 15) {
    info.EffectiveFamily = static_cast<uint8_t>(info.EffectiveFamily + Bits(leaf1.EAX, 27, 20));
    info.EffectiveModel = static_cast<uint8_t>(info.EffectiveModel + (Bits(leaf1.EAX, 19, 16) << 4));
  }
  uint16_t flags = FlagsOf(leaf1.EDX, kStandardEdx) | FlagsOf(leaf1.ECX, kStandardEcx);
  if (info.VendorIndex != kVendorIntel) flags &= static_cast<uint16_t>(~FeatureMONITOR);
  // Early Intel processors report SEP without a working SYSENTER.
  if (info.VendorIndex == kVendorIntel && (info.ProcessorSignature & 0x0FFF3FFF) < 0x633) {
    flags &= static_cast<uint16_t>(~FeatureSEP);
  }
  info.Features |= flags;
}

void ReadExtendedFeatures(const CpuidSource& source, TProcessorInfo& info) {
  info.Features |= FlagsOf(QueryCpuid(source, 0x80000001).EDX, kExtendedEdx);
}

// Each descriptor assigns a size rather than adding to it, so a later one for the same cache
// replaces an earlier one. Unknown codes, and the zero bytes that fill unused positions, change
// nothing.
void ApplyCacheDescriptor(uint8_t descriptor, TProcessorInfo& info) {
  // For these two vendors, codes 0x70 and 0x80 are interpreted differently.
  const bool cyrix_like = info.VendorIndex == kVendorCyrix || info.VendorIndex == kVendorNsc;
  switch (descriptor) {
    case 0x06: info.CodeCacheKB = 8; break;
    case 0x08: info.CodeCacheKB = 16; break;
    case 0x0A: info.DataCacheKB = 8; break;
    case 0x0C: info.DataCacheKB = 16; break;
    case 0x22: info.Level3CacheKB = 512; break;
    case 0x23: info.Level3CacheKB = 1024; break;
    case 0x25: info.Level3CacheKB = 2048; break;
    case 0x29: info.Level3CacheKB = 4096; break;
    case 0x2C: info.DataCacheKB = 32; break;
    case 0x30: info.CodeCacheKB = 32; break;
    case 0x39: case 0x3B: case 0x41: case 0x79: info.Level2CacheKB = 128; break;
    case 0x3C: case 0x42: case 0x7A: case 0x82: info.Level2CacheKB = 256; break;
    case 0x40:
      // Depends on order: Level 3 is cleared only if an earlier descriptor has already set a Level
      // 2 size.
      if (info.Level2CacheKB != 0) info.Level3CacheKB = 0;
      break;
    case 0x43: case 0x7B: case 0x7F: case 0x83: case 0x86: info.Level2CacheKB = 512; break;
    case 0x44: case 0x78: case 0x7C: case 0x84: case 0x87: info.Level2CacheKB = 1024; break;
    case 0x45: case 0x7D: case 0x85: info.Level2CacheKB = 2048; break;
    case 0x60: info.DataCacheKB = 16; break;
    case 0x66: info.DataCacheKB = 8; break;
    case 0x67: info.DataCacheKB = 16; break;
    case 0x68: info.DataCacheKB = 32; break;
    case 0x70:
      if (!cyrix_like) info.CodeCacheKB = 12;  // trace cache, 12K micro-operations
      break;
    case 0x71: info.CodeCacheKB = 16; break;
    case 0x72: info.CodeCacheKB = 32; break;
    case 0x80:
      if (cyrix_like) {
        info.CodeCacheKB = 8;
        info.DataCacheKB = 8;
      }
      break;
    default: break;
  }
}

// Goes from the lowest byte to the highest, which fixes the order in which descriptors replace one
// another.
void ApplyRegisterBytes(uint32_t reg, int first_byte, TProcessorInfo& info) {
  for (int byte = first_byte; byte < 4; ++byte) ApplyCacheDescriptor(static_cast<uint8_t>(reg >> (8 * byte)), info);
}

void ReadCacheDescriptors(const CpuidSource& source, TProcessorInfo& info) {
  TCpuidResult leaf2 = QueryCpuid(source, 2);
  const uint8_t passes = static_cast<uint8_t>(leaf2.EAX);
  // The counter is wider than the 8-bit limit, so a count of 255 still ends the loop. A count of 0
  // applies no descriptors.
  for (unsigned pass = 1; pass <= passes; ++pass) {
    // Byte 0 of EAX is the pass count, not a descriptor.
    ApplyRegisterBytes(leaf2.EAX, 1, info);
    ApplyRegisterBytes(leaf2.EBX, 0, info);
    ApplyRegisterBytes(leaf2.ECX, 0, info);
    ApplyRegisterBytes(leaf2.EDX, 0, info);
    // Leaf 2 is queried again only if another pass follows, so the source sees exactly as many
    // queries as the count asks for, with a minimum of one.
    if (pass < passes) leaf2 = QueryCpuid(source, 2);
  }
}

// Must follow ReadCacheDescriptors, since these values take precedence. Level 2 is replaced for
// every vendor, but Cyrix and Intel keep the code and data cache sizes from their descriptors.
void ReadExtendedCacheSizes(const CpuidSource& source, TProcessorInfo& info) {
  const TCpuidResult l1 = QueryCpuid(source, 0x80000005);
  if (info.VendorIndex != kVendorCyrix && info.VendorIndex != kVendorIntel) {
    info.CodeCacheKB = static_cast<uint16_t>(Bits(l1.EDX, 31, 24));
    info.DataCacheKB = static_cast<uint16_t>(Bits(l1.ECX, 31, 24));
  }
  const TCpuidResult l2 = QueryCpuid(source, 0x80000006);
  if (info.VendorIndex == kVendorAmd && (info.ProcessorSignature & 0xFFF) == 0x630) {
    info.Level2CacheKB = 64;  // Duron rev. A0 reports its L2 size wrongly
  } else if (info.VendorIndex == kVendorCentaur && info.EffectiveFamily == 6 &&
             (info.EffectiveModel == 7 || info.EffectiveModel == 8)) {
    // These models hold the size in the top 8 bits only, whereas the general case below uses 16:
    // there an ECX of 0x02006140 means 0x0200, or 512 KB.
    info.Level2CacheKB = static_cast<uint16_t>(Bits(l2.ECX, 31, 24));
  } else {
    info.Level2CacheKB = static_cast<uint16_t>(Bits(l2.ECX, 31, 16));
  }
}

void IdentifyInto(const CpuidSource& source, TProcessorInfo& info) {
  // Without the instruction no leaf can be queried, so the record keeps its defaults apart from
  // the FPU flag.
  if (!source.HasCpuidInstruction()) {
    if (source.HasFpu()) info.Features |= FeatureFPU;
    return;
  }
  const TCpuidResult leaf0 = QueryCpuid(source, 0);
  const uint32_t max_standard = leaf0.EAX;
  DetectVendor(leaf0, info);
  if (max_standard >= 1) ReadStandardFeatures(source, info);
  if (max_standard >= 2) ReadCacheDescriptors(source, info);
  const uint32_t max_extended = QueryCpuid(source, 0x80000000).EAX;
  if (max_extended >= 0x80000001) ReadExtendedFeatures(source, info);
  // CPUID tells what the processor offers, not whether the operating system supports it. The test
  // must follow ReadStandardFeatures, which sets the flag, and is skipped where SSE is not
  // reported.
  if ((info.Features & FeatureSSE) != 0) CheckOsXmmSupport(source, info);
  // One test covers both leaves read inside, 0x80000005 and 0x80000006.
  if (max_extended >= 0x80000006) ReadExtendedCacheSizes(source, info);
}

}  // namespace

// The local static is built on first use, so the source is also available to code that runs during
// static initialisation.
const CpuidSource& HardwareCpuid() {
  static const HardwareSource source;
  return source;
}

void CheckOsXmmSupport(const CpuidSource& source, TProcessorInfo& info) {
  try {
    // The catch below relies on the guard turning a fault into an exception. MMX and the other
    // flags stay as they are.
    platform::Guarded([&] { source.ExecuteSseInstruction(); });
  } catch (...) {
    info.Features &= static_cast<uint16_t>(~(FeatureSSE | FeatureSSE2 | FeatureSSE3));
  }
}

TProcessorInfo IdentifyProcessor(const CpuidSource& source) {
  // Declared outside the try block so that a partly filled record survives an exception.
  TProcessorInfo info;
  try {
    IdentifyInto(source, info);
  } catch (...) {
    // Identification never fails outwardly; the record keeps what was
    // filled before the failing step.
  }
  return info;
}

// Chooses a generic target from the features, then lets certain AMD and Intel families override it
// by model. Intel family 15 model 4 matches no override and gets Blended_SSE2 if it has SSE2.
uint8_t ClassifyTarget(const TProcessorInfo& info) {
  // True only if every requested flag is present, not just one of them.
  const auto has = [&](uint16_t flags) { return (info.Features & flags) == flags; };
  uint8_t target = kTargetRtl;
  if (has(FeatureSSE2)) {
    target = kTargetSse2;
  } else if (has(FeatureSSE)) {
    target = kTargetSse;
  } else if (has(FeatureFPU | FeatureCMOV | FeatureMMX)) {
    target = kTargetMmx;
  } else if (has(FeatureFPU | FeatureCMOV)) {
    target = kTargetIa32;
  }
  if (info.VendorIndex == kVendorAmd && info.EffectiveFamily == 15) {
    // Tests the low four model bits, so effective models 11, 27 and 43 all count as 11. Without
    // SSE3 the result is the plain AMD_64 target.
    const bool dual_core_model = info.BaseModel == 3 || info.BaseModel == 11;
    return dual_core_model && has(FeatureSSE3) ? kTargetAmd64X2 : kTargetAmd64;
  }
  if (info.VendorIndex == kVendorIntel && info.EffectiveFamily == 6) {
    if (info.EffectiveModel == 13) return kTargetDothan;
    if (info.EffectiveModel == 14) return kTargetYonah;
  }
  if (info.VendorIndex == kVendorIntel && info.EffectiveFamily == 15) {
    if (info.EffectiveModel <= 2) return kTargetNorthwood;
    if (info.EffectiveModel == 6) return kTargetPresler;
  }
  return target;
}

void IdentifyProcessor() { ProcessorInfo = IdentifyProcessor(HardwareCpuid()); }

// Reads the global record, so IdentifyProcessor must have run before.
void ClassifyTarget() { ProcessorTarget = ClassifyTarget(ProcessorInfo); }

void InitializeProcessorIdentification() {
  static std::once_flag once;
  // Concurrent callers wait here until both steps are finished, so none goes on with a half-filled
  // record.
  std::call_once(once, [] {
    IdentifyProcessor();
    ClassifyTarget();
  });
}

std::string TargetFileTag(uint8_t target, const TProcessorInfo& info) {
  // An out-of-range number takes the name of row 0 and, failing the test below, also gets the long
  // form of the tag.
  const char* target_name = target < TargetNames.size() ? TargetNames[target] : TargetNames[0];
  if (target > kTargetSse2 && target < TargetNames.size()) return target_name;
  const char* vendor = info.VendorIndex < VendorNames.size() ? VendorNames[info.VendorIndex] : VendorNames[0];
  char tag[600];
  // Target 4 on an Intel processor of family 15, model 4 gives "Blended_SSE2_Intel_F15_M4".
  std::snprintf(tag, sizeof(tag), "%s_%s_F%d_M%d", target_name, vendor, int{info.EffectiveFamily},
                int{info.EffectiveModel});
  return tag;
}

std::string TargetFileTag() {
  InitializeProcessorIdentification();
  return TargetFileTag(ProcessorTarget, ProcessorInfo);
}

}  // namespace kestrel
