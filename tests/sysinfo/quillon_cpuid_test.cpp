#include "sysinfo/quillon_cpuid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "recorded_processors.h"
#include "sysinfo/system_info.h"

namespace kestrel {
namespace {

using testing::ReplayCpuid;

constexpr uint16_t kBaseFeatures =
    FeatureFPU | FeatureTSC | FeatureCX8 | FeatureSEP | FeatureCMOV | FeatureMMX | FeatureFXSR | FeatureSSE | FeatureSSE2;
constexpr uint16_t kAmd64Extensions = FeatureX64 | FeatureMMXExt | Feature3DNowExt | Feature3DNow;

struct ProcessorCase {
  const char* name;
  std::function<ReplayCpuid()> record;
  uint8_t vendor, family, model, base_model;
  uint16_t features;
  uint16_t code_kb, data_kb, level2_kb;
  const char* target;
  const char* feature_text;
  const char* file_tag;
};

ReplayCpuid WithoutCpuid() {
  ReplayCpuid cpu;
  cpu.has_cpuid = false;
  return cpu;
}

ReplayCpuid FaultingOnSse(ReplayCpuid cpu) {
  cpu.os_faults_on_sse = true;
  return cpu;
}

const ProcessorCase kProcessors[] = {
    {"NoCpuidWithFpu", WithoutCpuid, 0, 0, 0, 0, FeatureFPU, 0, 0, 0, "RTLReplacement", "Unknown",
     "RTLReplacement_Unknown_F0_M0"},
    // Unknown vendor: features and target still count, MONITOR (reported in
    // ECX bit 3) is an Intel-only flag, and no AMD rule applies.
    {"UnknownVendor", testing::Dhyana, 0, 24, 0, 0, kBaseFeatures | FeatureSSE3 | FeatureCX16 | FeatureX64 | FeatureMMXExt, 64, 32,
     512, "Blended_SSE2", "Unknown MMX SSE SSE2 SSE3", "Blended_SSE2_Unknown_F24_M0"},
    {"Dothan", testing::Dothan, 4, 6, 13, 13, kBaseFeatures, 32, 32, 2048, "Dothan", "Intel MMX SSE SSE2", "Dothan"},
    {"Yonah", testing::Yonah, 4, 6, 14, 14, kBaseFeatures | FeatureSSE3 | FeatureMONITOR, 32, 32, 2048, "Yonah",
     "Intel MMX SSE SSE2 SSE3", "Yonah"},
    // Trace cache (0x70) of 12K micro-operations, the 0x40 byte before any
    // L2 descriptor changes nothing.
    {"Northwood", testing::Northwood, 4, 15, 2, 2, kBaseFeatures, 12, 8, 512, "Northwood", "Intel MMX SSE SSE2",
     "Northwood"},
    {"Presler", testing::Presler, 4, 15, 6, 6,
     kBaseFeatures | FeatureSSE3 | FeatureMONITOR | FeatureCX16 | FeatureX64, 12, 16, 2048, "Presler",
     "Intel MMX SSE SSE2 SSE3", "Presler"},
    {"IntelFamily15Model3KeepsGenericTarget", testing::Prescott, 4, 15, 3, 3,
     kBaseFeatures | FeatureSSE3 | FeatureMONITOR, 0, 0, 0, "Blended_SSE2", "Intel MMX SSE SSE2 SSE3",
     "Blended_SSE2_Intel_F15_M3"},
    {"Athlon64X2WithSse3", testing::Athlon64X2, 1, 15, 0x23, 3, kBaseFeatures | FeatureSSE3 | kAmd64Extensions, 64,
     64, 1024, "AMD_64X2", "AMD MMX SSE SSE2 SSE3", "AMD_64X2"},
    {"Athlon64X2WithoutSse3", testing::Athlon64X2WithoutSse3, 1, 15, 0x2B, 11, kBaseFeatures | kAmd64Extensions, 64,
     64, 512, "AMD_64", "AMD MMX SSE SSE2", "AMD_64"},
    // Signature below 0x633: SEP is reported but does not work.
    {"PentiumProLosesSep", testing::PentiumPro, 4, 6, 1, 1, FeatureFPU | FeatureTSC | FeatureCX8 | FeatureCMOV, 8, 8,
     0, "Blended_IA32", "Intel", "Blended_IA32_Intel_F6_M1"},
    // The operating system faults on SSE: the SSE flags go, the target falls
    // back to the MMX blend ...
    {"OsFaultsOnSse", [] { return FaultingOnSse(testing::Conroe()); }, 4, 6, 15, 15,
     (kBaseFeatures & ~(FeatureSSE | FeatureSSE2)) | FeatureMONITOR | FeatureCX16 | FeatureX64, 0, 0, 4096,
     "Blended_MMX", "Intel MMX", "Blended_MMX_Intel_F6_M15"},
    // ... unless a family rule names the processor.
    {"OsFaultsOnSseDothan", [] { return FaultingOnSse(testing::Dothan()); }, 4, 6, 13, 13,
     kBaseFeatures & ~(FeatureSSE | FeatureSSE2), 32, 32, 2048, "Dothan", "Intel MMX", "Dothan"},
};

void PrintTo(const ProcessorCase& c, std::ostream* os) { *os << c.name; }

class RecordedProcessor : public ::testing::TestWithParam<ProcessorCase> {};

TEST_P(RecordedProcessor, IdentifiesAndClassifies) {
  const ProcessorCase& c = GetParam();
  const TProcessorInfo info = IdentifyProcessor(c.record());
  EXPECT_EQ(info.VendorIndex, c.vendor);
  EXPECT_EQ(info.EffectiveFamily, c.family);
  EXPECT_EQ(info.EffectiveModel, c.model);
  EXPECT_EQ(info.BaseModel, c.base_model);
  EXPECT_EQ(info.Features, c.features) << std::hex << "got 0x" << info.Features << " want 0x" << c.features;
  EXPECT_EQ(info.CodeCacheKB, c.code_kb);
  EXPECT_EQ(info.DataCacheKB, c.data_kb);
  EXPECT_EQ(info.Level2CacheKB, c.level2_kb);
  const uint8_t target = ClassifyTarget(info);
  EXPECT_STREQ(TargetNames[target], c.target);
  EXPECT_EQ(CpuFeatureText(info), c.feature_text);
  EXPECT_EQ(TargetFileTag(target, info), c.file_tag);
}

INSTANTIATE_TEST_SUITE_P(Tables, RecordedProcessor, ::testing::ValuesIn(kProcessors),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(IdentifyProcessor, FailingQueryKeepsWhatWasFilled) {
  ReplayCpuid cpu = testing::Presler();
  cpu.throw_on_leaf = 0x80000000;
  const TProcessorInfo info = IdentifyProcessor(cpu);
  EXPECT_EQ(info.VendorIndex, 4);
  EXPECT_EQ(info.ProcessorSignature, 0x00000F64u);
  EXPECT_EQ(info.Features & FeatureX64, 0);  // never reached
  EXPECT_EQ(info.Level2CacheKB, 2048);       // from leaf 2, before the failure
  EXPECT_STREQ(TargetNames[ClassifyTarget(info)], "Presler");
}

TEST(IdentifyProcessor, FailureAtTheFirstQueryLeavesAnEmptyRecord) {
  struct Refusing : ReplayCpuid {
    TCpuidResult Query(uint32_t, uint32_t) const override { throw std::runtime_error("no"); }
  } refusing;
  const TProcessorInfo info = IdentifyProcessor(refusing);
  EXPECT_EQ(info.VendorIndex, 0);
  EXPECT_EQ(info.Features, 0);
  EXPECT_EQ(ClassifyTarget(info), 0);
}

struct CacheCase {
  const char* name;
  std::function<ReplayCpuid()> record;
  uint16_t code_kb, data_kb, level2_kb, level3_kb;
};

ReplayCpuid Leaf2Only(const char (&vendor)[13], std::initializer_list<TCpuidResult> passes) {
  ReplayCpuid cpu;
  cpu.Vendor(vendor, 2).Leaf(1, 0x00000695, 0, 0, 0x0000FBFF);
  for (const TCpuidResult& pass : passes) cpu.Leaf(2, pass);
  return cpu;
}

ReplayCpuid ExtendedCaches(const char (&vendor)[13], uint32_t signature, uint32_t l1_ecx, uint32_t l1_edx,
                           uint32_t l2_ecx) {
  ReplayCpuid cpu;
  cpu.Vendor(vendor, 1)
      .Leaf(1, signature, 0, 0, 0x0080F9FF)
      .Leaf(0x80000000, 0x80000006, 0, 0, 0)
      .Leaf(0x80000005, 0, 0, l1_ecx, l1_edx)
      .Leaf(0x80000006, 0, 0, l2_ecx, 0);
  return cpu;
}

const CacheCase kCaches[] = {
    // The pass count comes from the first answer; the second pass
    // overwrites the first.
    {"SecondPassOverwrites", [] { return Leaf2Only("GenuineIntel", {{0x00430002, 0, 0, 0}, {0x00440001, 0, 0, 0}}); },
     0, 0, 1024, 0},
    // 0x40 ("no L3") clears L3 only once an L2 size is known: bytes are
    // read from EAX byte 1 upwards.
    {"NoL3AfterL2", [] { return Leaf2Only("GenuineIntel", {{0x40432201, 0, 0, 0}}); }, 0, 0, 512, 0},
    {"NoL3BeforeL2", [] { return Leaf2Only("GenuineIntel", {{0x43402201, 0, 0, 0}}); }, 0, 0, 512, 512},
    // Byte 0 of EAX is the pass count, never a descriptor (6 would be
    // "code 8").
    {"PassCountIsNoDescriptor", [] { return Leaf2Only("GenuineIntel", {{0x00000006, 0, 0, 0}}); }, 0, 0, 0, 0},
    {"IntelTraceCache", [] { return Leaf2Only("GenuineIntel", {{0x00807001, 0, 0, 0}}); }, 12, 0, 0, 0},
    {"CyrixCombinedL1", [] { return Leaf2Only("CyrixInstead", {{0x00807001, 0, 0, 0}}); }, 8, 8, 0, 0},
    // Bit 31 of a register does not stop its bytes from being read.
    {"BytesOfFlaggedRegisterCount", [] { return Leaf2Only("GenuineIntel", {{0x00000001, 0x8000002C, 0, 0}}); }, 0,
     32, 0, 0},
    {"AmdExtendedLeaves", [] { return ExtendedCaches("AuthenticAMD", 0x00000642, 0x40020140, 0x40020140, 0x01008140); },
     64, 64, 256, 0},
    // Duron rev. A0 reports 1 KB of L2.
    {"DuronA0", [] { return ExtendedCaches("AuthenticAMD", 0x00000630, 0x40020140, 0x40020140, 0x00018140); }, 64,
     64, 64, 0},
    // VIA C3 (family 6 model 7/8) holds its L2 size in ECX bits 31..24.
    {"ViaC3", [] { return ExtendedCaches("CentaurHauls", 0x00000678, 0x40040120, 0x40040120, 0x40040120); }, 64, 64,
     64, 0},
    // Intel leaves 0x80000005 reserved: L1 stays as leaf 2 left it (none).
    {"IntelIgnoresExtendedL1", [] { return ExtendedCaches("GenuineIntel", 0x000006F6, 0x40020140, 0x40020140,
                                                          0x10008040); },
     0, 0, 4096, 0},
};

void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.name; }

class CacheDescriptors : public ::testing::TestWithParam<CacheCase> {};

TEST_P(CacheDescriptors, GiveSizes) {
  const CacheCase& c = GetParam();
  const TProcessorInfo info = IdentifyProcessor(c.record());
  EXPECT_EQ(info.CodeCacheKB, c.code_kb);
  EXPECT_EQ(info.DataCacheKB, c.data_kb);
  EXPECT_EQ(info.Level2CacheKB, c.level2_kb);
  EXPECT_EQ(info.Level3CacheKB, c.level3_kb);
}

INSTANTIATE_TEST_SUITE_P(Tables, CacheDescriptors, ::testing::ValuesIn(kCaches),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ThisProcessor, IdentifiesWithSseIntact) {
  // Every x86-64 processor and operating system has CPUID, an FPU and SSE2.
  InitializeProcessorIdentification();
  EXPECT_NE(ProcessorInfo.Features & FeatureSSE2, 0);
  EXPECT_NE(ProcessorInfo.Features & FeatureX64, 0);
  EXPECT_GE(ProcessorTarget, 4);
  EXPECT_EQ(TargetFileTag(), TargetFileTag(ProcessorTarget, ProcessorInfo));
  std::printf("features: %s\ntarget: %s\nfile tag: %s\n", CpuFeatureText().c_str(), TargetNames[ProcessorTarget],
              TargetFileTag().c_str());
}

TEST(ThisProcessor, FpuTestLeavesControlWordAlone) {
  const CpuidSource& hardware = HardwareCpuid();
  EXPECT_TRUE(hardware.HasCpuidInstruction());
  uint16_t original = 0;
  __asm__ volatile("fnstcw %0" : "=m"(original));
  const uint16_t changed = 0x027F;  // 53-bit precision, a state FNINIT would reset
  __asm__ volatile("fldcw %0" : : "m"(changed));
  EXPECT_TRUE(hardware.HasFpu());
  uint16_t after = 0;
  __asm__ volatile("fnstcw %0" : "=m"(after));
  __asm__ volatile("fldcw %0" : : "m"(original));
  EXPECT_EQ(after, changed);
}

}  // namespace
}  // namespace kestrel
