// How many logical processors, hardware threads per core, cores per package
// and packages this process runs on.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "platform/processors.h"
#include "platform/system_files.h"
#include "sysinfo/system_info.h"

namespace kestrel {
namespace {

constexpr auto kProbeTimeout = std::chrono::milliseconds(1000);

// Both ends are inclusive: Bits(x, 23, 16) shifts right by 16 and masks with 0xFF. The field must
// be narrower than 32 bits, because shifting 1u by 32 is undefined.
constexpr uint32_t Bits(uint32_t value, int high, int low) { return (value >> low) & ((1u << (high - low + 1)) - 1); }
constexpr bool HyperThreadingFlag(const TCpuidResult& leaf1) { return ((leaf1.EDX >> 28) & 1u) != 0; }

// Threads per core from the logical processors per package; a result of 0
// becomes 1 and ends the count. Otherwise threads that never run an odd
// APIC identifier are not counted as siblings.
void SplitThreads(uint32_t per_package, TProcessorCounts& counts, const SiblingCheck& siblings) {
  // Whole division, so CoresPerPackage must already be set and not 0: 16 logical processors over 8
  // cores give 2 threads, while 4 over 8 give 0, which becomes 1 below.
  counts.ThreadsPerCore = per_package / counts.CoresPerPackage;
  if (counts.ThreadsPerCore == 0) {
    counts.ThreadsPerCore = 1;
    return;
  }
  // The probe starts threads and may throw, so it is skipped when the division already says one
  // thread per core.
  if (counts.ThreadsPerCore > 1 && !siblings(counts)) counts.ThreadsPerCore = 1;
}

}  // namespace

bool SiblingThreadsActive(const TProcessorCounts& counts, const CpuidSource& source) {
  // CPUID answers for the processor that executes it, so the query has to run inside the pinned
  // probe and not once beforehand. Bits 31 to 24 of EBX hold the initial APIC identifier.
  const std::vector<uint32_t> apic_ids = platform::RunPinnedProbes(
      counts.LogicalCount, [&source](uint32_t) { return Bits(source.Query(1, 0).EBX, 31, 24); }, kProbeTimeout);
  for (uint32_t id : apic_ids) {
    if ((id & 1u) != 0) return true;
  }
  return false;
}

bool SiblingThreadsActive(const TProcessorCounts& counts) { return SiblingThreadsActive(counts, HardwareCpuid()); }

uint32_t PackagesPresent(const std::vector<int>& processors, const SystemFileReader& read) {
  std::set<long> packages;
  for (int cpu : processors) {
    const std::optional<std::string> text =
        read("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/physical_package_id");
    if (!text) continue;
    char* end = nullptr;
    const long id = std::strtol(text->c_str(), &end, 10);
    // Accepts "0" and "0\n"; an empty text or "1x" is skipped like an unreadable file.
    if (end == text->c_str() || (*end != '\0' && *end != '\n')) continue;
    // The kernel writes -1 where firmware gives no package.
    if (id < 0) continue;
    // The set folds processors of one package together: identifiers 0, 0, 1, 1 count as 2.
    packages.insert(id);
  }
  return std::max<uint32_t>(1, static_cast<uint32_t>(packages.size()));
}

uint32_t PackagesPresent() { return PackagesPresent(platform::AllowedProcessors(), platform::ReadSystemFile); }

TProcessorCounts CountAmdProcessors(const CpuidSource& source, uint32_t system_count, uint32_t packages,
                                    const SiblingCheck& siblings) {
  TProcessorCounts counts;
  counts.LogicalCount = system_count;
  counts.PackageCount = std::max<uint32_t>(1, packages);
  if (source.Query(0, 0).EAX < 1) return counts;
  const TCpuidResult leaf1 = source.Query(1, 0);
  if (!HyperThreadingFlag(leaf1)) return counts;
  const uint32_t per_package = Bits(leaf1.EBX, 23, 16);
  if (per_package == 0) return counts;
  // The highest extended leaf must reach 0x80000008 before its core count can be used; otherwise
  // cores and threads both stay 1.
  if (source.Query(0x80000000, 0).EAX < 0x80000008) return counts;
  // The field holds the core count less one, so 7 means 8 cores.
  counts.CoresPerPackage = Bits(source.Query(0x80000008, 0).ECX, 7, 0) + 1;
  SplitThreads(per_package, counts, siblings);
  return counts;
}

TProcessorCounts CountOtherProcessors(const CpuidSource& source, uint32_t system_count, uint32_t packages,
                                      const SiblingCheck& siblings) {
  TProcessorCounts counts;
  counts.LogicalCount = system_count;
  counts.PackageCount = std::max<uint32_t>(1, packages);
  const uint32_t max_standard = source.Query(0, 0).EAX;
  // Set before the hyper-threading test, so the core count survives the early return below, with
  // ThreadsPerCore left at 1.
  if (max_standard >= 4) counts.CoresPerPackage = Bits(source.Query(4, 0).EAX, 31, 26) + 1;
  if (max_standard < 1) return counts;
  const TCpuidResult leaf1 = source.Query(1, 0);
  if (!HyperThreadingFlag(leaf1)) return counts;
  SplitThreads(Bits(leaf1.EBX, 23, 16), counts, siblings);
  return counts;
}

std::string ProcessorCountSuffix(const TProcessorCounts& counts) {
  std::string suffix;
  if (counts.LogicalCount <= 1) return suffix;
  char part[64];
  if (counts.ThreadsPerCore > 1) {
    std::snprintf(part, sizeof(part), ", %u logical CPUs", counts.LogicalCount);
    suffix += part;
  }
  // The number shown covers all packages, as it comes from LogicalCount and not CoresPerPackage:
  // 32 logical processors with 2 threads per core print ", 16 CPU cores", even when each of two
  // packages has 8.
  if (counts.CoresPerPackage > 1) {
    // Pinned to fewer processors than a core has threads, they still lie on
    // one core.
    std::snprintf(part, sizeof(part), ", %u CPU cores",
                  std::max<uint32_t>(1, counts.LogicalCount / std::max<uint32_t>(1, counts.ThreadsPerCore)));
    suffix += part;
  }
  std::snprintf(part, sizeof(part), ", %u physical CPUs", std::max<uint32_t>(1, counts.PackageCount));
  suffix += part;
  return suffix;
}

}  // namespace kestrel
