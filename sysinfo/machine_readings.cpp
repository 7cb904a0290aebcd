// The machine checks on this machine: the files they read, the CPUID of this
// processor and the calling thread's priority.
#include <functional>
#include <string>
#include <vector>

#include "benchmark/drift_gauge.h"
#include "platform/counter.h"
#include "platform/priority.h"
#include "platform/processors.h"
#include "platform/system_files.h"
#include "sysinfo/machine_checks.h"

namespace kestrel {

namespace {

// Long enough for /proc/stat's hundredths of a second to say something, short
// enough that the checks stay well under a fifth of a second.
constexpr double kLoadSampleSeconds = 0.1;

// Long enough to see a drift of the host's speed that lasts, short enough
// to wait for before a benchmark.
constexpr double kDriftSampleSeconds = 2.0;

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

// The drift gauge read back to back for kDriftSampleSeconds.
GaugeSample SampleDriftGauge() {
  GaugeSample sample;
  int64_t frequency = 0;
  int64_t start = 0;
  int64_t now = 0;
  if (!platform::QueryPerformanceFrequency(frequency) || !platform::QueryPerformanceCounter(start)) {
    sample.error = "QueryPerformanceCounter failed";
    return sample;
  }
  PrepareDriftGauge();
  do {
    const GaugeReadings reading = TakeGaugeReadings(1);
    if (!reading.error.empty()) {
      sample.error = reading.error;
      return sample;
    }
    sample.readings.push_back(reading.ticks.front());
    if (!platform::QueryPerformanceCounter(now)) {
      sample.error = "QueryPerformanceCounter failed";
      return sample;
    }
  } while (static_cast<double>(now - start) < kDriftSampleSeconds * static_cast<double>(frequency));
  sample.seconds = static_cast<double>(now - start) / static_cast<double>(frequency);
  return sample;
}

}  // namespace

std::vector<MachineCheck> RunMachineChecks() {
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
      Guarded("Machine drift", [] { return CheckDrift(SampleDriftGauge()); }),
  };
}

void WriteSystemReport(std::ostream& out) { WriteSystemReport(out, RunMachineChecks()); }

}  // namespace kestrel
