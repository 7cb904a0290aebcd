// The texts that say where and with what a result was measured.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sysinfo/quillon_cpuid.h"

namespace kestrel {

std::string CpuDescription();
std::string OsDescription();
std::string CpuFeatureText();
// "major.minor.release" read back from the running executable's version note.
std::string ProgramVersion();
std::string CompilerName();      // for example "GCC-12.2.0"
std::string CompilerSettings();  // "R- Q- O+"
// Cycles per second, measured once per run (three quarters of a second).
double MeasureClockRate();
// Starts that measurement on a thread of its own, once, so that a command
// that needs the processor's description at its end does not wait for it
// there; MeasureClockRate then waits for it if it is still under way. A
// measurement that fails here is made again, raising, by the next call.
void MeasureClockRateAhead();

// ---- The pieces behind the texts, open to tests with recorded inputs ----

// The counter and time-stamp counter that a clock-rate measurement reads.
struct ClockSources {
  std::function<bool(int64_t&)> frequency;  // counts per second; false when refused
  std::function<bool(int64_t&)> counter;    // false when refused
  std::function<uint64_t()> time_stamp;
};
ClockSources PlatformClockSources();
// One uncached measurement: half a second of load, then a quarter second
// timed against the time-stamp counter. Raises std::system_error when the
// counter or its frequency is refused.
double MeasureClockRate(const ClockSources& sources);

struct TProcessorCounts {
  uint32_t LogicalCount = 1;
  uint32_t ThreadsPerCore = 1;
  uint32_t CoresPerPackage = 1;
  // Physical packages among the processors this process may run on (at
  // least 1). Counted from the topology, not divided out of the others: a
  // run pinned to fewer processors than a package has cores still runs on
  // one package.
  uint32_t PackageCount = 1;
};

// Reads a /sys file; nullopt when it cannot be read.
using SystemFileReader = std::function<std::optional<std::string>(const std::string& path)>;

// The distinct physical packages of `processors`, from each one's
// /sys/devices/system/cpu/cpuN/topology/physical_package_id. Processors whose
// package cannot be read are left out; with none readable the count is 1,
// as on a machine of one package.
uint32_t PackagesPresent(const std::vector<int>& processors, const SystemFileReader& read);
uint32_t PackagesPresent();  // the processors this process may run on

// Decides whether hardware threads are really in use (SiblingThreadsActive).
using SiblingCheck = std::function<bool(const TProcessorCounts&)>;

// One thread per logical processor, each pinned to its processor, reads
// its initial APIC identifier from `source`; true when any is odd. Raises
// std::system_error when a thread cannot be created or pinned, or the
// threads have not all ended within 1000 ms.
bool SiblingThreadsActive(const TProcessorCounts& counts, const CpuidSource& source);
bool SiblingThreadsActive(const TProcessorCounts& counts);  // the hardware

// `system_count` is the number of processors this process may run on and
// `packages` the packages they lie in (PackagesPresent).
TProcessorCounts CountAmdProcessors(const CpuidSource& source, uint32_t system_count, uint32_t packages,
                                    const SiblingCheck& siblings);
TProcessorCounts CountOtherProcessors(const CpuidSource& source, uint32_t system_count, uint32_t packages,
                                      const SiblingCheck& siblings);

// ", N logical CPUs", ", N CPU cores", ", N physical CPUs" as they apply;
// empty for a single processor.
std::string ProcessorCountSuffix(const TProcessorCounts& counts);

// The name of a processor without a brand string; empty when the table has
// none. `family` and `model` are as the description shows them.
std::string LegacyCpuName(const std::string& vendor_id, uint32_t family, uint32_t model);

// CpuDescription from its inputs: the identification query, the clock rate
// in cycles per second, the processors this process may run on and their
// packages, and the sibling check.
std::string DescribeCpu(const CpuidSource& source, double clock_rate, uint32_t system_count, uint32_t packages,
                        const SiblingCheck& siblings);

// The vendor name and " MMX", " SSE", " SSE2", " SSE3" as present.
std::string CpuFeatureText(const TProcessorInfo& info);

// The operating-system version record. Windows identifies its two families
// by platform 1 (9x) and 2 (NT); Linux gets an identifier of its own.
inline constexpr uint32_t PlatformWin9x = 1;
inline constexpr uint32_t PlatformNT = 2;
inline constexpr uint32_t PlatformLinux = 0x100;

struct TOsVersionRecord {
  uint32_t MajorVersion = 0;
  uint32_t MinorVersion = 0;
  uint32_t BuildNumber = 0;  // shown as a signed 32-bit number
  uint32_t PlatformId = 0;
  std::string ServicePack;  // cut at its first zero byte when shown
};

// "<name><prefix>major.minor.build) <service pack>" with the name and the
// prefix (" (NT.", " (9x.", " (") chosen by platform and version.
std::string FormatOsDescription(const TOsVersionRecord& record);
// This system's record: the kernel release and the distribution's name.
TOsVersionRecord ReadOsVersionRecord();

}  // namespace kestrel
