// The machine checks over their recorded inputs. Thresholds are chosen so
// that an idle machine stays silent: /proc/stat counts in hundredths of a
// second, so a tenth-of-a-second sample sees each processor in steps of 10 %.
#include "sysinfo/machine_checks.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace kestrel {

namespace {

// Other processors together busier than this many processors' worth warn.
constexpr double kBusyProcessorsLimit = 0.5;
// A sibling hardware thread busy for more than this share of the sample warns.
constexpr double kBusySiblingLimit = 0.25;
// Nice values run backwards: the lower the number, the higher the priority.
constexpr int kHighestPriorityNice = -10;  // what Benchmark All asks for
// The capability's bit number in the CapEff mask.
constexpr int kCapSysNice = 23;
// A drift of the machine's speed above this, in per cent, warns.
constexpr double kDriftLimit = 1.0;

// Returns a view into the caller's text, which must outlive it. Text of nothing but blanks gives
// an empty view.
std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The whole text must be one number: "12x", a leading blank, an empty text and a value too large
// for the type all fail. Callers trim first where a newline may follow. After a failure `value`
// may still have been changed by a valid beginning, so it must not be used.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base = 10) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    // The last word has no blank after it, so npos is cut down to the line's length.
    const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
    words.push_back(line.substr(start, end - start));
    pos = end;
  }
  return words;
}

// One number in a printf format such as "%.1f".
std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Every check starts with an empty value, which means "not available". Returning it early is
// therefore how a check reports that its input was unusable; filling in the value makes it
// available.
MachineCheck Check(const char* name, const char* label) { return MachineCheck{name, label, {}, {}}; }

// The time one processor had during the sample, and whether the two samples
// make sense (the counters only grow).
std::optional<CpuTimes> Delta(const CpuTimes& before, const CpuTimes& after) {
  // Equal totals are refused as well: no time passed, and callers divide by the difference.
  if (after.busy < before.busy || after.total < before.total || after.total == before.total) return std::nullopt;
  return CpuTimes{after.busy - before.busy, after.total - before.total};
}

// Both readings of /proc/stat, present only if both were read and parsed, since one alone says
// nothing about load.
struct ParsedSample {
  ProcStat before, after;
};

std::optional<ParsedSample> ParseSample(const LoadSample& sample) {
  if (!sample.stat_before || !sample.stat_after) return std::nullopt;
  auto before = ParseProcStat(*sample.stat_before);
  auto after = ParseProcStat(*sample.stat_after);
  if (!before || !after) return std::nullopt;
  return ParsedSample{*before, *after};
}

// Takes the first word, the one-minute average, and ignores the rest of the line.
std::optional<double> LoadAverage(const std::optional<std::string>& loadavg) {
  if (!loadavg) return std::nullopt;
  const std::vector<std::string_view> words = Words(Trim(*loadavg));
  if (words.empty()) return std::nullopt;
  // from_chars, unlike strtod, ignores the locale: the kernel always writes a point.
  double load = 0;
  const auto [end, error] = std::from_chars(words[0].data(), words[0].data() + words[0].size(), load);
  // from_chars also accepts "nan" and "inf". Writing the range test as a negation rejects NaN too,
  // since every comparison with it is false.
  if (error != std::errc() || end != words[0].data() + words[0].size() || !(load >= 0 && load < 1e9)) return std::nullopt;
  return load;
}

// Signatures are compared as twelve raw bytes, not as C strings, because some are padded with
// zeros that belong to them. An entry must therefore spell out its padding, as KVM's does.
struct HypervisorName {
  const char* signature;  // twelve bytes of EBX, ECX, EDX
  const char* name;
};
constexpr HypervisorName kHypervisors[] = {
    {"KVMKVMKVM\0\0\0", "KVM"},        {"Microsoft Hv", "Hyper-V"},   {"VMwareVMware", "VMware"},
    {"XenVMMXenVMM", "Xen"},           {"TCGTCGTCGTCG", "QEMU"},      {"VBoxVBoxVBox", "VirtualBox"},
    {" prl hyperv ", "Parallels"},     {"bhyve bhyve ", "bhyve"},     {"ACRNACRNACRN", "ACRN"},
    {"VirtualApple", "Apple"},         {"QNXQVMBSQG\0\0", "QNX"},
};

std::string HypervisorDisplayName(const char (&signature)[12]) {
  for (const HypervisorName& known : kHypervisors) {
    if (std::memcmp(known.signature, signature, 12) == 0) return known.name;
  }
  // The signature comes from the host and goes into a one-line report, so zero bytes are dropped
  // and whatever is not printable ASCII becomes '?'. If nothing remains, the name is given without
  // quotes.
  std::string shown;
  for (const char c : signature) {
    if (c == '\0') continue;
    shown += (c >= 32 && c < 127) ? c : '?';
  }
  return shown.empty() ? "unknown hypervisor" : "unknown hypervisor \"" + shown + "\"";
}

}  // namespace

std::string FindingLine(const MachineCheck& check) { return "Warning: " + check.finding; }

// Walks the text line by line and keeps only the lines that begin with "cpu". One malformed cpu
// line rejects the whole text, as does a missing summary line, so callers never work with half a
// reading.
std::optional<ProcStat> ParseProcStat(std::string_view text) {
  ProcStat stat;
  bool has_all = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> words = Words(text.substr(pos, end - pos));
    pos = end + 1;
    if (words.empty() || words[0].substr(0, 3) != "cpu") continue;
    // user nice system idle [iowait irq softirq steal guest guest_nice]; the
    // guest times are already inside user and nice.
    uint64_t field[8] = {};
    // The name and the first four counters are required. Later ones may be absent and then stay
    // zero.
    if (words.size() < 5) return std::nullopt;
    for (std::size_t i = 0; i < 8 && i + 1 < words.size(); ++i) {
      if (!ParseNumber(words[i + 1], field[i])) return std::nullopt;
    }
    // Fields 3 and 4, idle and iowait, count in the total but not as busy. "cpu 10 0 5 80 5" gives
    // busy 15 of total 100.
    const CpuTimes times{field[0] + field[1] + field[2] + field[5] + field[6] + field[7],
                         field[0] + field[1] + field[2] + field[3] + field[4] + field[5] + field[6] + field[7]};
    // What follows "cpu" decides where the times go: nothing means the summary of all processors,
    // a number means that processor.
    const std::string_view number = words[0].substr(3);
    int processor = 0;
    if (number.empty()) {
      stat.all = times;
      has_all = true;
    } else if (ParseNumber(number, processor) && processor >= 0) {
      stat.processors[processor] = times;
    } else {
      return std::nullopt;
    }
  }
  if (!has_all) return std::nullopt;
  return stat;
}

// Expands ranges in the order written, so "0-3,8" becomes 0, 1, 2, 3, 8. Nothing is sorted and
// duplicates are kept. A single bad entry rejects the list.
std::optional<std::vector<int>> ParseCpuList(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  std::vector<int> processors;
  std::size_t pos = 0;
  // The test is <= so that a trailing comma still yields one last, empty entry, which fails to
  // parse. After a proper last entry `pos` is one past the size and the loop ends.
  while (pos <= text.size()) {
    std::size_t end = text.find(',', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view range = text.substr(pos, end - pos);
    const std::size_t dash = range.find('-');
    int first = 0;
    int last = 0;
    // Without a dash, substr(0, npos) takes the whole entry, and `last` then equals `first`.
    if (!ParseNumber(range.substr(0, dash), first)) return std::nullopt;
    last = first;
    if (dash != std::string_view::npos && !ParseNumber(range.substr(dash + 1), last)) return std::nullopt;
    // A processor list names real processors: thousands at the very most.
    if (first < 0 || last < first || last - first > 65536) return std::nullopt;
    for (int cpu = first; cpu <= last; ++cpu) processors.push_back(cpu);
    pos = end + 1;
  }
  return processors;
}

// Asks in steps, each allowed by the one before: whether CPUID exists, whether leaf 1 exists,
// whether its hypervisor bit is set, and only then for the signature. The first two failures leave
// the check unavailable; a clear bit is a real answer, "none".
MachineCheck CheckHypervisor(const CpuidSource& source) {
  MachineCheck check = Check("Hypervisor", "hypervisor");
  if (!source.HasCpuidInstruction()) return check;
  // Leaf 0 returns the highest standard leaf in EAX.
  if (source.Query(0, 0).EAX < 1) return check;
  if ((source.Query(1, 0).ECX & (1u << 31)) == 0) {
    check.value = "none";
    return check;
  }
  const TCpuidResult leaf = source.Query(0x40000000, 0);
  char signature[12];
  // The signature's text runs through EBX, ECX, EDX in this order, four bytes each. Another order
  // would scramble it and no known name would match.
  std::memcpy(signature, &leaf.EBX, 4);
  std::memcpy(signature + 4, &leaf.ECX, 4);
  std::memcpy(signature + 8, &leaf.EDX, 4);
  check.value = HypervisorDisplayName(signature);
  // An unknown hypervisor warns as well: sharing the host matters, not the name.
  check.finding = "running under a hypervisor (" + check.value +
                  "): the host shares its processors and caches with other guests and may pause this one, so "
                  "repeated runs can differ by several per cent; benchmark on bare metal, or pin this guest's "
                  "processors to host cores of its own.";
  return check;
}

// Collects the distinct governors in the order first seen. From "performance", "powersave",
// "performance" the value is "performance, powersave", and the finding names the first one that is
// not performance. If no file gave a usable name, the check is unavailable.
MachineCheck CheckGovernor(const std::vector<std::optional<std::string>>& scaling_governors) {
  MachineCheck check = Check("Frequency governor", "frequency governor");
  std::vector<std::string> seen;
  for (const std::optional<std::string>& text : scaling_governors) {
    if (!text) continue;
    const std::string_view governor = Trim(*text);
    // The name is printed in the report, so anything but a plain lower-case word is skipped as if
    // the file had not been read.
    if (governor.empty() || governor.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-") !=
                                std::string_view::npos) {
      continue;
    }
    if (std::find(seen.begin(), seen.end(), governor) == seen.end()) seen.emplace_back(governor);
  }
  if (seen.empty()) return check;
  std::string other;
  for (const std::string& governor : seen) {
    check.value += (check.value.empty() ? "" : ", ") + governor;
    if (governor != "performance" && other.empty()) other = governor;
  }
  if (!other.empty()) {
    check.finding = "the frequency governor is \"" + other +
                    "\", not \"performance\": the clock follows the load, so candidates measured early and late "
                    "may run at different speeds; set it to performance while benchmarking "
                    "(cpupower frequency-set -g performance).";
  }
  return check;
}

MachineCheck CheckBoost(const std::optional<std::string>& cpufreq_boost,
                        const std::optional<std::string>& intel_no_turbo) {
  MachineCheck check = Check("Frequency boost", "frequency boost");
  const std::string_view boost = cpufreq_boost ? Trim(*cpufreq_boost) : std::string_view();
  const std::string_view no_turbo = intel_no_turbo ? Trim(*intel_no_turbo) : std::string_view();
  // Three states: on, off, and unset when neither file held a 0 or 1.
  std::optional<bool> on;
  if (boost == "0" || boost == "1") on = boost == "1";
  // no_turbo has the opposite sense, so 0 means on. If both files answer, either one saying on is
  // enough: boost 0 with no_turbo 0 gives on.
  if (no_turbo == "0" || no_turbo == "1") on = on.value_or(false) || no_turbo == "0";
  if (!on) return check;
  check.value = *on ? "on" : "off";
  if (*on) {
    check.finding =
        "frequency boost is on: the clock rises above its base as far as temperature and the other cores allow, "
        "so runs differ; turn it off while benchmarking (0 into /sys/devices/system/cpu/cpufreq/boost, or 1 into "
        "/sys/devices/system/cpu/intel_pstate/no_turbo).";
  }
  return check;
}

// Prefers the measured sample and falls back on the load average only when the sample gives no
// usable difference. When both are there, the load average is shown in the value but does not
// decide the warning.
MachineCheck CheckOtherProcessors(const LoadSample& sample) {
  MachineCheck check = Check("Other processors", "busy processors");
  const std::optional<double> load = LoadAverage(sample.loadavg);
  std::optional<double> busy;
  std::size_t count = 0;
  if (const auto parsed = ParseSample(sample)) {
    // Without any "cpuN" line the summary is treated as one processor, so the count is never zero.
    count = std::max<std::size_t>(parsed->after.processors.size(), 1);
    if (const auto delta = Delta(parsed->before.all, parsed->after.all)) {
      // Each processor had total / count jiffies; busy counts them in processors.
      busy = static_cast<double>(delta->busy) * static_cast<double>(count) / static_cast<double>(delta->total);
    }
  }
  if (busy) {
    check.value = Printf("%.1f", *busy) + " of " + std::to_string(count) + " busy over " +
                  Printf("%.1f s", sample.seconds);
    if (load) check.value += "; load average " + Printf("%.2f", *load);
    if (*busy > kBusyProcessorsLimit) {
      check.finding = "other programs keep " + Printf("%.1f", *busy) + " of " + std::to_string(count) +
                      " processors busy: they share caches, memory and the clock with the measurement; close "
                      "them, or benchmark when the machine is idle.";
    }
  } else if (load) {
    check.value = "load average " + Printf("%.2f", *load);
    // The workbench itself may account for one of it.
    if (*load - 1 > kBusyProcessorsLimit) {
      check.finding = "the load average is " + Printf("%.2f", *load) +
                      ": other programs are running, and they share caches, memory and the clock with the "
                      "measurement; close them, or benchmark when the machine is idle.";
    }
  }
  return check;
}

// Judges the busiest sibling only, since one busy thread is enough to disturb the core. A
// processor without siblings passes even when the load sample is unusable, because that answer
// needs no sample.
MachineCheck CheckSmtSiblings(int processor, const std::optional<std::string>& thread_siblings_list,
                              const LoadSample& sample) {
  MachineCheck check = Check("SMT siblings", "busy SMT sibling");
  if (processor < 0 || !thread_siblings_list) return check;
  const auto listed = ParseCpuList(*thread_siblings_list);
  if (!listed) return check;
  std::vector<int> siblings;
  for (const int cpu : *listed) {
    // The kernel's list includes the processor itself, whose own load is not a sibling's.
    if (cpu != processor) siblings.push_back(cpu);
  }
  const std::string measuring = "processor " + std::to_string(processor);
  if (siblings.empty()) {
    check.value = measuring + " has none";
    return check;
  }
  const auto parsed = ParseSample(sample);
  if (!parsed) return check;
  int busiest = -1;
  double busiest_share = 0;
  bool measured = false;
  for (const int sibling : siblings) {
    const auto before = parsed->before.processors.find(sibling);
    const auto after = parsed->after.processors.find(sibling);
    // A sibling missing from either reading, or whose counters give no valid difference, is passed
    // over. If that leaves none, the check is unavailable rather than passed.
    if (before == parsed->before.processors.end() || after == parsed->after.processors.end()) continue;
    const auto delta = Delta(before->second, after->second);
    if (!delta) continue;
    measured = true;
    const double share = static_cast<double>(delta->busy) / static_cast<double>(delta->total);
    // The test for -1 lets the first measured sibling in even at a share of 0, so `busiest` names
    // a real processor once `measured` is set.
    if (busiest < 0 || share > busiest_share) {
      busiest = sibling;
      busiest_share = share;
    }
  }
  if (!measured) return check;
  const std::string sibling = "processor " + std::to_string(busiest);
  check.value = measuring + " shares its core; " + sibling + " " + Printf("%.0f %% busy", 100 * busiest_share);
  // With ten jiffies in the sample, 3 busy ones are 30 % and warn, 2 are 20 % and do not.
  if (busiest_share > kBusySiblingLimit) {
    check.finding = sibling + ", the other hardware thread of the core that " + measuring + " measures on, is " +
                    Printf("%.0f %%", 100 * busiest_share) +
                    " busy: it shares the core's execution units with the measurement; pin the workbench to a "
                    "core whose sibling is idle (taskset -c), or turn SMT off.";
  }
  return check;
}

// Works out the lowest nice value the process may reach, then tells two problems apart: a thread
// already below normal priority, and one at normal or better that cannot reach the level
// benchmarking asks for. If the nice value could not be read, the check is unavailable; an
// unreadable status text only means the privilege is taken as absent.
MachineCheck CheckThreadPriority(std::optional<int> nice, int rlimit_lowest_nice,
                                 const std::optional<std::string>& proc_self_status) {
  MachineCheck check = Check("Thread priority", "thread priority");
  if (!nice) return check;
  bool privileged = false;
  if (proc_self_status) {
    const std::size_t key = proc_self_status->find("CapEff:");
    if (key != std::string::npos) {
      const std::size_t end = proc_self_status->find('\n', key);
      uint64_t mask = 0;
      const std::string_view text(*proc_self_status);
      // The mask is hexadecimal and follows the seven characters of "CapEff:" after a tab, which
      // Trim removes. If no newline follows, the text runs to its end. A mask that does not parse
      // leaves `privileged` false.
      if (ParseNumber(Trim(text.substr(key + 7, end == std::string::npos ? end : end - key - 7)), mask, 16)) {
        // Shifts first, then masks: 0x800000 has just bit 23 set and gives 1.
        privileged = (mask >> kCapSysNice & 1u) != 0;
      }
    }
  }
  // Without the privilege a process may always go back down to its own nice
  // value, and below it only as far as RLIMIT_NICE allows.
  const int lowest = privileged ? -20 : std::min(*nice, rlimit_lowest_nice);
  check.value = "nice " + std::to_string(*nice) + ", lowest allowed nice " + std::to_string(lowest);
  // A positive nice is handled first because its remedy depends on `lowest`: above 0 the process
  // cannot get back to normal priority by itself, otherwise a benchmark command can raise it.
  if (*nice > 0) {
    check.finding = "the measuring thread runs at nice " + std::to_string(*nice) +
                    ", below normal priority, so other programs take its processor first; " +
                    (lowest > 0 ? "this process may not raise it again (Validate All lowers it): restart the "
                                  "workbench before benchmarking, or allow raising it (ulimit -e 30)."
                                : "run Benchmark All or Bench Test, which raise it.");
  } else if (lowest > kHighestPriorityNice) {
    check.finding = "the measuring thread cannot get the highest priority (nice " +
                    std::to_string(kHighestPriorityNice) + "): this process may go no lower than nice " +
                    std::to_string(lowest) +
                    ", so programs of normal priority share its processor; allow it with ulimit -e 30 (or a "
                    "nice entry in /etc/security/limits.conf), or run the workbench with CAP_SYS_NICE.";
  }
  return check;
}

// The macros are read when this source file is compiled, so the answer describes the flags it was
// built with. Keeping the facts in a struct lets the two checks below be given any build.
BuildFacts ThisBuild() {
  BuildFacts build;
#if !defined(__OPTIMIZE__)
  // `optimised` starts out true, so only a compiler that leaves __OPTIMIZE__ undefined turns it
  // off.
  build.optimised = false;
#endif
#if defined(__SANITIZE_ADDRESS__)
  build.sanitizers.push_back("AddressSanitizer");
#endif
#if defined(__SANITIZE_THREAD__)
  build.sanitizers.push_back("ThreadSanitizer");
#endif
  // GCC announces no macro for the undefined-behaviour sanitizer: the build
  // defines this one where it turns it on.
#if defined(KESTREL_SANITIZE_UNDEFINED)
  build.sanitizers.push_back("UBSan");
#endif
  return build;
}

MachineCheck CheckOptimisation(const BuildFacts& build) {
  MachineCheck check = Check("Optimisation", "unoptimised build");
  check.value = build.optimised ? "on" : "off";
  if (!build.optimised) {
    check.finding = "this build is not optimised: the portable candidates run as unoptimised code, far slower "
                    "than they would ship; build with -DCMAKE_BUILD_TYPE=Release.";
  }
  return check;
}

MachineCheck CheckSanitizers(const BuildFacts& build) {
  MachineCheck check = Check("Sanitizers", "sanitizer build");
  // Always available: an empty list is the answer "none", not a failed reading.
  if (build.sanitizers.empty()) {
    check.value = "none";
    return check;
  }
  for (const std::string& sanitizer : build.sanitizers) check.value += (check.value.empty() ? "" : ", ") + sanitizer;
  check.finding = "this build has " + check.value +
                  ": the portable candidates' memory accesses are checked as they run, so their times mean "
                  "little; benchmark a build without -DKESTREL_SANITIZE=ON.";
  return check;
}

// Compares the best reading of each stretch of the sample, so slow changes of speed show while
// single disturbed readings do not. An error, too few readings or a reading that is not positive
// makes the check unavailable.
MachineCheck CheckDrift(const GaugeSample& sample) {
  MachineCheck check = Check("Machine drift", "machine drift");
  // With at least one reading per window no window is empty; min_element on an empty range would
  // give an iterator that must not be dereferenced.
  if (!sample.error.empty() || sample.readings.size() < static_cast<std::size_t>(kDriftWindows)) return check;
  // Positive readings also keep the mean below from being zero.
  for (const int64_t ticks : sample.readings) {
    if (ticks <= 0) return check;
  }
  int64_t fastest = 0;
  int64_t slowest = 0;
  const std::size_t count = sample.readings.size();
  for (std::size_t window = 0; window < static_cast<std::size_t>(kDriftWindows); ++window) {
    // Multiplying before dividing spreads the remainder over the windows and uses every reading:
    // 20 readings are cut at 0, 2, 5, 7, 10, 12, 15, 17 and 20.
    const auto first = sample.readings.begin() + static_cast<std::ptrdiff_t>(window * count / kDriftWindows);
    const auto last = sample.readings.begin() + static_cast<std::ptrdiff_t>((window + 1) * count / kDriftWindows);
    // Interruptions can only lengthen a reading, so the minimum is the closest to the machine's
    // real speed in that window.
    const int64_t best = *std::min_element(first, last);
    if (window == 0 || best < fastest) fastest = best;
    if (window == 0 || best > slowest) slowest = best;
  }
  const double a = static_cast<double>(fastest);
  const double b = static_cast<double>(slowest);
  // The spread is relative to the mean of the two: 1000 and 1020 ticks give 100 * 20 / 1010, about
  // 1.98 %, which warns.
  const double spread = 100 * (b - a) / ((a + b) / 2);
  check.value = Printf("%.1f %%", spread) + " within " + Printf("%.1f s", sample.seconds);
  if (spread > kDriftLimit) {
    check.finding = "the machine's own speed changed by " + Printf("%.1f %%", spread) + " within " +
                    Printf("%.1f s", sample.seconds) +
                    " while it timed a fixed workload: this machine cannot currently time to 1 %, so candidates "
                    "closer than that cannot be ranked by their raw scores; wait until it settles, or read the "
                    "drift-corrected spread of the stability summary after the run.";
  }
  return check;
}

// Prints one line per check in the order given, and an indented second line only for those that
// warn. A finding without a value is not printed, because warns() requires the check to be
// available.
void WriteSystemReport(std::ostream& out, const std::vector<MachineCheck>& checks) {
  for (const MachineCheck& check : checks) {
    out << check.name << ": " << (check.available() ? check.value : "not available") << '\n';
    if (check.warns()) out << "  " << FindingLine(check) << '\n';
  }
}

}  // namespace kestrel
