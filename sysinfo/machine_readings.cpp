// The machine checks on this machine: the files they read, the CPUID of this
// processor and the calling thread's priority.
#include <functional>
#include <string>
#include <vector>

#include "platform/priority.h"
#include "platform/processors.h"
#include "platform/system_files.h"
#include "sysinfo/machine_checks.h"

namespace kestrel {

namespace {

// Long enough for /proc/stat's hundredths of a second to say something, short
// enough that the checks stay well under a fifth of a second.
constexpr double kLoadSampleSeconds = 0.1;

const std::string kCpuFolder = "/sys/devices/system/cpu/";

std::string ProcessorFolder(int cpu) { return kCpuFolder + "cpu" + std::to_string(cpu) + "/"; }

// A check that fails in an unforeseen way is left out, never the command.
MachineCheck Guarded(const char* name, const std::function<MachineCheck()>& check) {
  try {
    return check();
  } catch (...) {
    return MachineCheck{name, {}, {}, {}};
  }
}

}  // namespace

std::vector<MachineCheck> RunMachineChecks(const std::function<GaugeSample()>& sample_drift) {
  using platform::ReadSystemFile;
  const int processor = platform::CurrentProcessor();
  LoadSample sample;
  sample.stat_before = ReadSystemFile("/proc/stat");
  platform::SleepFor(kLoadSampleSeconds);
  sample.stat_after = ReadSystemFile("/proc/stat");
  sample.seconds = kLoadSampleSeconds;
  sample.loadavg = ReadSystemFile("/proc/loadavg");
  const BuildFacts build = ThisBuild();

  return {
      Guarded("Hypervisor", [] { return CheckHypervisor(HardwareCpuid()); }),
      Guarded("Frequency governor",
              [] {
                std::vector<std::optional<std::string>> governors;
                for (const int cpu : platform::AllowedProcessors()) {
                  governors.push_back(ReadSystemFile(ProcessorFolder(cpu) + "cpufreq/scaling_governor"));
                }
                return CheckGovernor(governors);
              }),
      Guarded("Frequency boost",
              [] {
                return CheckBoost(ReadSystemFile(kCpuFolder + "cpufreq/boost"),
                                  ReadSystemFile(kCpuFolder + "intel_pstate/no_turbo"));
              }),
      Guarded("Other processors", [&] { return CheckOtherProcessors(sample); }),
      Guarded("SMT siblings",
              [&] {
                if (processor < 0) return CheckSmtSiblings(processor, std::nullopt, sample);
                return CheckSmtSiblings(
                    processor, ReadSystemFile(ProcessorFolder(processor) + "topology/thread_siblings_list"), sample);
              }),
      Guarded("Thread priority",
              [] {
                return CheckThreadPriority(platform::CurrentThreadNice(), platform::LowestAllowedNice(),
                                           ReadSystemFile("/proc/self/status"));
              }),
      Guarded("Optimisation", [&] { return CheckOptimisation(build); }),
      Guarded("Sanitizers", [&] { return CheckSanitizers(build); }),
      Guarded("Machine drift", [&] { return CheckDrift(sample_drift ? sample_drift() : GaugeSample{}); }),
  };
}

void WriteSystemReport(std::ostream& out, const std::function<GaugeSample()>& sample_drift) {
  WriteSystemReport(out, RunMachineChecks(sample_drift));
}

}  // namespace kestrel
