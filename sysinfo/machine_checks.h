// Checks that say how far a benchmark on this machine can be trusted: a
// hypervisor, frequency scaling, other processors at work, the measuring
// thread's priority, busy hardware-thread siblings and the build itself.
// Each check is a small function over what it reads (file texts, CPUID
// answers), so tests feed it recorded inputs; RunMachineChecks reads the
// real machine. Nothing here changes the machine, and no check throws: an
// input that is missing, empty or malformed makes its check unavailable.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sysinfo/quillon_cpuid.h"

namespace kestrel {

struct MachineCheck {
  std::string name;     // "Hypervisor"
  std::string label;    // a few words for a status bar: "hypervisor"
  std::string value;    // what was found, for example "KVM"; empty: could not be read
  std::string finding;  // empty when the check passes; else one line: what was found and what to do

  bool available() const { return !value.empty(); }
  bool warns() const { return available() && !finding.empty(); }
};

// "Warning: " and the finding.
std::string FindingLine(const MachineCheck& check);

// ---- Inputs as the kernel writes them ----

// Jiffies of one "cpu" line of /proc/stat: busy is user, nice, system, irq,
// softirq and steal (time the host gave to someone else); total adds idle
// and iowait.
struct CpuTimes {
  uint64_t busy = 0;
  uint64_t total = 0;
};
struct ProcStat {
  CpuTimes all;                         // the "cpu" line
  std::map<int, CpuTimes> processors;  // the "cpuN" lines
};
std::optional<ProcStat> ParseProcStat(std::string_view text);

// A processor list as /sys writes it ("0-3,8,10-11"), ascending as given.
std::optional<std::vector<int>> ParseCpuList(std::string_view text);

// /proc/stat read twice, `seconds` apart, and /proc/loadavg.
struct LoadSample {
  std::optional<std::string> stat_before;
  std::optional<std::string> stat_after;
  double seconds = 0;
  std::optional<std::string> loadavg;
};

// ---- The checks, in the order the report lists them ----

// CPUID leaf 1 ECX bit 31, and the vendor signature of leaf 0x40000000.
MachineCheck CheckHypervisor(const CpuidSource& source);
// The scaling_governor files that could be read, one per processor.
MachineCheck CheckGovernor(const std::vector<std::optional<std::string>>& scaling_governors);
// cpufreq/boost (1: on) and intel_pstate/no_turbo (0: on).
MachineCheck CheckBoost(const std::optional<std::string>& cpufreq_boost,
                        const std::optional<std::string>& intel_no_turbo);
// How many processors' worth of time others used during the sample (the
// workbench sleeps through it); the one-minute load average when /proc/stat
// is unusable, counting one of it as the workbench's own.
MachineCheck CheckOtherProcessors(const LoadSample& sample);
// The hardware threads that share a core with `processor` (its
// thread_siblings_list) and how busy they were during the sample.
MachineCheck CheckSmtSiblings(int processor, const std::optional<std::string>& thread_siblings_list,
                              const LoadSample& sample);
// The thread's nice value against what it may reach: -20 with CAP_SYS_NICE
// (CapEff in /proc/self/status), else what RLIMIT_NICE allows.
MachineCheck CheckThreadPriority(std::optional<int> nice, int rlimit_lowest_nice,
                                 const std::optional<std::string>& proc_self_status);

struct BuildFacts {
  bool optimised = true;
  std::vector<std::string> sanitizers;  // "AddressSanitizer", "UBSan", ...
};
BuildFacts ThisBuild();
MachineCheck CheckOptimisation(const BuildFacts& build);
MachineCheck CheckSanitizers(const BuildFacts& build);

// The drift gauge read back to back for about two seconds: the ticks of
// each reading in order, or why it could not be timed.
struct GaugeSample {
  std::vector<int64_t> readings;
  double seconds = 0;
  std::string error;
};
// How far the machine's own speed moved within the sample: the readings in
// kDriftWindows stretches of time, the fastest of each (a stray interrupt
// does not count), and the spread between the fastest and the slowest
// stretch. Above 1 % this machine cannot currently time to 1 %.
inline constexpr int kDriftWindows = 8;
MachineCheck CheckDrift(const GaugeSample& sample);

// ---- This machine ----

// Every check above on this machine and on the calling thread. The drift
// gauge lives above this layer, so its sample comes from the caller (about
// two seconds, nearly all the time the checks take); without it the drift
// check is not available, and the rest take about a tenth of a second.
std::vector<MachineCheck> RunMachineChecks(const std::function<GaugeSample()>& sample_drift = {});

// Every check with its value, the passing ones too, and under each one
// that warns its finding; an unavailable check says so.
void WriteSystemReport(std::ostream& out, const std::vector<MachineCheck>& checks);
void WriteSystemReport(std::ostream& out, const std::function<GaugeSample()>& sample_drift = {});  // runs the checks

}  // namespace kestrel
