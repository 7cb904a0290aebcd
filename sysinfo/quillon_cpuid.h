// Processor identification: vendor, signature, family and model, caches,
// features, and the processor target under which results are filed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kestrel {

struct TCpuidResult {
  uint32_t EAX = 0, EBX = 0, ECX = 0, EDX = 0;
};

enum Feature : uint16_t {
  FeatureFPU = 1u << 0,
  FeatureTSC = 1u << 1,
  FeatureCX8 = 1u << 2,
  FeatureSEP = 1u << 3,
  FeatureCMOV = 1u << 4,
  FeatureMMX = 1u << 5,
  FeatureFXSR = 1u << 6,
  FeatureSSE = 1u << 7,
  FeatureSSE2 = 1u << 8,
  FeatureSSE3 = 1u << 9,
  FeatureMONITOR = 1u << 10,
  FeatureCX16 = 1u << 11,
  FeatureX64 = 1u << 12,
  FeatureMMXExt = 1u << 13,
  Feature3DNowExt = 1u << 14,
  Feature3DNow = 1u << 15,
};

struct TProcessorInfo {
  uint8_t VendorIndex = 0;
  uint32_t ProcessorSignature = 0;
  uint8_t EffectiveFamily = 0;
  uint8_t EffectiveModel = 0;
  uint8_t BaseModel = 0;
  uint16_t CodeCacheKB = 0;
  uint16_t DataCacheKB = 0;
  uint16_t Level2CacheKB = 0;
  uint16_t Level3CacheKB = 0;
  uint16_t Features = 0;
};

extern TProcessorInfo ProcessorInfo;
extern uint8_t ProcessorTarget;

extern const std::array<const char*, 11> VendorIdStrings;  // row 0 is empty
extern const std::array<const char*, 11> VendorNames;
extern const std::array<const char*, 11> TargetNames;

void IdentifyProcessor();
void ClassifyTarget();
// The module initialisation: IdentifyProcessor, then ClassifyTarget, once.
// Called at program start; the functions here that read the globals call it
// too, so they never see an unfilled record.
void InitializeProcessorIdentification();

// The processor as identification sees it. The hardware source runs the real
// instructions; tests replay recorded register tables through it.
class CpuidSource {
 public:
  virtual ~CpuidSource() = default;
  virtual bool HasCpuidInstruction() const = 0;
  virtual bool HasFpu() const = 0;
  virtual TCpuidResult Query(uint32_t leaf, uint32_t subleaf) const = 0;
  // One SSE instruction on an XMM register; faults when the operating
  // system does not support SSE state.
  virtual void ExecuteSseInstruction() const = 0;
};

const CpuidSource& HardwareCpuid();

// The steps of IdentifyProcessor and ClassifyTarget on any source. Never
// throws: a failing step leaves the record as filled so far.
TProcessorInfo IdentifyProcessor(const CpuidSource& source);
uint8_t ClassifyTarget(const TProcessorInfo& info);

// Runs the SSE instruction under the fault guard; clears FeatureSSE,
// FeatureSSE2 and FeatureSSE3 when it faults.
void CheckOsXmmSupport(const CpuidSource& source, TProcessorInfo& info);

// The results-file tag: "%s_%s_F%d_M%d" of target name, vendor name,
// effective family and model for the generic targets (rows 0 to 4), the
// target name alone for the targets that name one processor family.
std::string TargetFileTag(uint8_t target, const TProcessorInfo& info);
std::string TargetFileTag();  // of this processor

}  // namespace kestrel
