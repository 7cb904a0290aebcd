// The machine checks over recorded /proc and /sys texts and CPUID tables:
// each one warns when it must, stays silent when it must, and is merely
// unavailable (never a warning, never a failure) when its input is missing,
// empty or malformed.
#include "sysinfo/machine_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "recorded_processors.h"

namespace kestrel {
namespace {

using testing::ReplayCpuid;

// What the check gives: unavailable, silent (available, no finding) or a
// warning; `value` and `finding` must appear in its texts.
enum class Outcome { Unavailable, Silent, Warns };

// The value is looked for as a part of check.value, so an empty one matches anything, which is how
// rows for unavailable checks use it. The finding is compared only when a warning is expected; a
// table can therefore pass the same finding text for all its rows.
void ExpectOutcome(const MachineCheck& check, Outcome outcome, const std::string& value, const std::string& finding,
                   const char* why) {
  SCOPED_TRACE(why);
  switch (outcome) {
    case Outcome::Unavailable:
      EXPECT_FALSE(check.available()) << check.value;
      EXPECT_FALSE(check.warns()) << check.finding;
      break;
    case Outcome::Silent:
      EXPECT_TRUE(check.available());
      EXPECT_FALSE(check.warns()) << check.finding;
      break;
    case Outcome::Warns:
      EXPECT_TRUE(check.warns());
      EXPECT_NE(check.finding.find(finding), std::string::npos) << check.finding;
      EXPECT_EQ(check.finding.find('\n'), std::string::npos) << "one line per finding";
      break;
  }
  EXPECT_NE(check.value.find(value), std::string::npos) << check.value;
}

// A /proc/stat of a four-processor machine (the lines the checks read, with
// the ones they skip), and the same machine a tenth of a second later with
// each processor's busy and idle hundredths added.
constexpr const char* kStatBefore =
    "cpu  237571 52253 22184 1227843 668 0 1901 52 0 0\n"
    "cpu0 12976 1183 1583 86847 38 0 843 3 0 0\n"
    "cpu1 28936 15245 941 57586 9 0 221 3 0 0\n"
    "cpu2 12073 0 1571 89002 10 0 250 3 0 0\n"
    "cpu3 15026 0 1655 85985 17 0 177 3 0 0\n"
    "intr 21402958 19 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0\n"
    "ctxt 41385671\n"
    "btime 1766394000\n"
    "processes 23064\n"
    "procs_running 4\n"
    "procs_blocked 0\n"
    "softirq 9211539 3 1719460 25 210393 0 0 1237 3839283 20 3441118\n";

// busy holds hundredths of a second from 0 to 10 for each processor, and the rest of the ten goes
// to idle, so every processor advances by 10 and the machine by 40. Busy time is added to the user
// column and idle time to the idle column, with the other columns as in kStatBefore. The total
// line gets the sums, as the overall load and the load of one processor are read from different
// lines.
std::string StatAfter(const int busy[4]) {
  const int idle[4] = {10 - busy[0], 10 - busy[1], 10 - busy[2], 10 - busy[3]};
  const int all_busy = busy[0] + busy[1] + busy[2] + busy[3];
  const int all_idle = idle[0] + idle[1] + idle[2] + idle[3];
  char text[1024];
  std::snprintf(text, sizeof text,
                "cpu  %d 52253 22184 %d 668 0 1901 52 0 0\n"
                "cpu0 %d 1183 1583 %d 38 0 843 3 0 0\n"
                "cpu1 %d 15245 941 %d 9 0 221 3 0 0\n"
                "cpu2 %d 0 1571 %d 10 0 250 3 0 0\n"
                "cpu3 %d 0 1655 %d 17 0 177 3 0 0\n"
                "ctxt 41386012\n",
                237571 + all_busy, 1227843 + all_idle, 12976 + busy[0], 86847 + idle[0], 28936 + busy[1],
                57586 + idle[1], 12073 + busy[2], 89002 + idle[2], 15026 + busy[3], 85985 + idle[3]);
  return text;
}

LoadSample Sample(const int busy[4], std::optional<std::string> loadavg = "0.31 0.42 0.40 1/267 23033\n") {
  return LoadSample{kStatBefore, StatAfter(busy), 0.1, std::move(loadavg)};
}

// Over a sample of 40 hundredths, kIdle has 1 busy, which is 4 x 1 / 40 = 0.1 processors. kTwoBusy
// has 21, which is 2.1 processors. kSiblingBusy puts 8 of 10 on processor 3, which is 80 % of that
// one.
constexpr int kIdle[4] = {0, 1, 0, 0};
constexpr int kTwoBusy[4] = {0, 10, 10, 1};
constexpr int kSiblingBusy[4] = {0, 0, 0, 8};

TEST(ProcStat, ReadsTheTotalAndEveryProcessor) {
  const auto stat = ParseProcStat(kStatBefore);
  ASSERT_TRUE(stat);
  // Busy time is user, nice, system, interrupt, soft interrupt and stolen time. Idle and I/O wait
  // (1227843 and 668) count only towards the total.
  EXPECT_EQ(stat->all.busy, 237571u + 52253 + 22184 + 0 + 1901 + 52);
  EXPECT_EQ(stat->all.total, stat->all.busy + 1227843 + 668);
  EXPECT_EQ(stat->processors.size(), 4u);
  EXPECT_EQ(stat->processors.at(3).busy, 15026u + 1655 + 177 + 3);
  // A kernel of old writes only user, nice, system and idle.
  EXPECT_TRUE(ParseProcStat("cpu 1 2 3 4\ncpu0 1 2 3 4\n"));
  // One bad line spoils the whole text: a sound total followed by "cpuX" is refused too, so a
  // caller never works with a partly read sample.
  for (const char* text : {"", "\n", "ctxt 41385671\n", "cpu 1 2 x 4\n", "cpu 1 2 3\n", "cpu 1 2 3 4\ncpuX 1 2 3 4\n",
                           "cpu -1 2 3 4\n"}) {
    EXPECT_FALSE(ParseProcStat(text)) << text;
  }
}

TEST(CpuList, ReadsRangesAndSingles) {
  EXPECT_EQ(ParseCpuList("0-2,8,10-11\n"), (std::vector<int>{0, 1, 2, 8, 10, 11}));
  EXPECT_EQ(ParseCpuList("3"), (std::vector<int>{3}));
  // A reversed range, a missing number and an empty item are refused and not repaired. The last
  // text is well formed, but its range is far too long to expand into a list.
  for (const char* text : {"", " \n", "a-b", "3-1", "1,,2", "1-", "0-99999999"}) EXPECT_FALSE(ParseCpuList(text)) << text;
}

// With counters, the value is the busy share of the sample times the number of processors. Without
// them the first load average is used, less one for the workbench itself: 1.40 leaves 0.40 and
// stays silent, 3.52 leaves 2.52 and warns. Counters that stand still give a zero divisor, and
// counters that go back would wrap in an unsigned subtraction, so both count as unusable. "nan"
// has a row of its own because the C number parsers accept it.
TEST(OtherProcessorsCheck, CountsWhatOthersUsedDuringTheSample) {
  const struct {
    const char* why;
    LoadSample sample;
    Outcome outcome;
    const char* value;
  } cases[] = {
      {"an idle machine", Sample(kIdle), Outcome::Silent, "0.1 of 4 busy over 0.1 s; load average 0.31"},
      {"two processors' worth busy", Sample(kTwoBusy), Outcome::Warns, "2.1 of 4 busy"},
      {"no /proc/stat: the load average, one of it the workbench's",
       LoadSample{std::nullopt, std::nullopt, 0.1, "1.40 1.00 0.90 2/200 1\n"}, Outcome::Silent, "load average 1.40"},
      {"no /proc/stat and a high load average", LoadSample{std::nullopt, std::nullopt, 0.1, "3.52 2.00 1.00 4/200 1"},
       Outcome::Warns, "load average 3.52"},
      {"a malformed /proc/stat falls back to the load average",
       LoadSample{"cpu 1 2 x 4\n", "cpu 1 2 x 4\n", 0.1, "0.10 0.1 0.1 1/1 1"}, Outcome::Silent, "load average 0.10"},
      {"counters that did not move", LoadSample{kStatBefore, kStatBefore, 0.1, std::nullopt}, Outcome::Unavailable, ""},
      {"counters that went back", LoadSample{StatAfter(kIdle), kStatBefore, 0.1, ""}, Outcome::Unavailable, ""},
      {"nothing readable", LoadSample{std::nullopt, std::nullopt, 0.1, std::nullopt}, Outcome::Unavailable, ""},
      {"a load average that is no number", LoadSample{"", "", 0.1, "nan 1 1 1/1 1"}, Outcome::Unavailable, ""},
  };
  for (const auto& c : cases) ExpectOutcome(CheckOtherProcessors(c.sample), c.outcome, c.value, "close them", c.why);
}

// The processor itself is taken out of its sibling list and the others are looked up in the
// sample. For processor 1 with "1,3" that leaves processor 3, busy for 8 of 10 hundredths. A list
// that names the processor alone is a valid answer and silent, whereas a sibling that /proc/stat
// does not mention leaves nothing to judge by.
TEST(SmtSiblingsCheck, WarnsWhenTheOtherThreadOfTheCoreIsBusy) {
  const struct {
    const char* why;
    int processor;
    std::optional<std::string> siblings;
    LoadSample sample;
    Outcome outcome;
    const char* value;
  } cases[] = {
      {"sibling 3 busy 80 %", 1, "1,3\n", Sample(kSiblingBusy), Outcome::Warns, "processor 3 80 % busy"},
      {"sibling idle", 1, "1,3\n", Sample(kIdle), Outcome::Silent, "processor 3 0 % busy"},
      {"a range as some kernels write it", 2, "2-3\n", Sample(kSiblingBusy), Outcome::Warns, "processor 3"},
      {"no SMT: the processor alone", 3, "3\n", Sample(kSiblingBusy), Outcome::Silent, "processor 3 has none"},
      {"no topology file", 1, std::nullopt, Sample(kSiblingBusy), Outcome::Unavailable, ""},
      {"an empty topology file", 1, "", Sample(kSiblingBusy), Outcome::Unavailable, ""},
      {"a malformed topology file", 1, "one,three", Sample(kSiblingBusy), Outcome::Unavailable, ""},
      {"processor unknown", -1, "1,3", Sample(kSiblingBusy), Outcome::Unavailable, ""},
      {"no usable /proc/stat", 1, "1,3", LoadSample{std::nullopt, "", 0.1, std::nullopt}, Outcome::Unavailable, ""},
      {"the sibling missing from /proc/stat", 1, "1,7", Sample(kSiblingBusy), Outcome::Unavailable, ""},
  };
  for (const auto& c : cases) {
    ExpectOutcome(CheckSmtSiblings(c.processor, c.siblings, c.sample), c.outcome, c.value, "taskset", c.why);
  }
}

TEST(FrequencyChecks, GovernorAndBoostWhereCpufreqSaysSo) {
  using Files = std::vector<std::optional<std::string>>;
  // One entry per processor. Equal governors are named once, and a single processor off
  // performance is enough for a warning. Text with a blank inside or control characters is not
  // taken for a governor name.
  const struct {
    const char* why;
    Files governors;
    Outcome outcome;
    const char* value;
  } governors[] = {
      {"performance everywhere", {"performance\n", "performance\n"}, Outcome::Silent, "performance"},
      {"powersave", {"powersave\n", "powersave\n"}, Outcome::Warns, "powersave"},
      {"one processor on schedutil", {"performance\n", "schedutil\n"}, Outcome::Warns, "performance, schedutil"},
      {"no cpufreq, as in most virtual machines", {std::nullopt, std::nullopt}, Outcome::Unavailable, ""},
      {"no processors at all", {}, Outcome::Unavailable, ""},
      {"empty and malformed files", {"", "\n", "perf ormance", "\x01\x02"}, Outcome::Unavailable, ""},
  };
  for (const auto& c : governors) {
    ExpectOutcome(CheckGovernor(c.governors), c.outcome, c.value, "set it to performance", c.why);
  }

  using File = std::optional<std::string>;
  // The two files have opposite senses: 1 in boost means on, while 1 in no_turbo means off. A
  // mix-up would turn the warning round, so both senses are tested for both files.
  const struct {
    const char* why;
    File boost, no_turbo;
    Outcome outcome;
    const char* value;
  } boosts[] = {
      {"acpi-cpufreq boost on", "1\n", std::nullopt, Outcome::Warns, "on"},
      {"acpi-cpufreq boost off", "0\n", std::nullopt, Outcome::Silent, "off"},
      {"intel_pstate turbo on", std::nullopt, "0\n", Outcome::Warns, "on"},
      {"intel_pstate turbo off", std::nullopt, "1\n", Outcome::Silent, "off"},
      {"no cpufreq", std::nullopt, std::nullopt, Outcome::Unavailable, ""},
      {"empty and malformed", "", "yes", Outcome::Unavailable, ""},
  };
  for (const auto& c : boosts) ExpectOutcome(CheckBoost(c.boost, c.no_turbo), c.outcome, c.value, "turn it off", c.why);
}

// A guest's leaves 0, 1 and 0x40000000 as an AMD EPYC under KVM answers them.
ReplayCpuid KvmGuest() {
  // Bit 31 of leaf 1's ECX is set, which is how a hypervisor makes itself known to a guest. Leaf
  // 0x40000000 then carries the vendor's text in three registers.
  ReplayCpuid cpu;
  cpu.Vendor("AuthenticAMD", 0x10)
      .Leaf(1, 0x00A00F11, 0x0E100800, 0xFFFA3203, 0x178BFBFD)
      .Leaf(0x40000000, 0x40000001, 0x4B4D564B, 0x564B4D56, 0x0000004D);
  return cpu;
}

// The array type admits exactly twelve characters and the terminator, so a signature of the wrong
// length does not compile. A throwaway record packs the text into registers through Vendor, and
// the result is moved to the hypervisor leaf.
ReplayCpuid WithHypervisorLeaf(const char (&signature)[13]) {
  ReplayCpuid cpu = KvmGuest();
  ReplayCpuid named;
  named.Vendor(signature, 0x40000001);
  // Leaf 0 holds its text in EBX, EDX, ECX; the hypervisor leaf in EBX, ECX, EDX.
  const TCpuidResult r = named.Query(0, 0);
  cpu.Set(0x40000000, 0x40000001, r.EBX, r.EDX, r.ECX);
  return cpu;
}

// The bit alone decides whether there is a warning; the vendor leaf only supplies the name. In the
// unknown signature the tab and the 0x7F byte are shown as '?', which keeps the text on one line,
// and the trailing blank is kept.
TEST(HypervisorCheck, TheCpuidBitAndTheVendorLeaf) {
  ReplayCpuid without_cpuid;
  without_cpuid.has_cpuid = false;
  ReplayCpuid bit_without_leaf = KvmGuest();
  bit_without_leaf.Set(0x40000000, 0, 0, 0, 0);
  const struct {
    const char* why;
    ReplayCpuid cpu;
    Outcome outcome;
    const char* value;
  } cases[] = {
      {"KVM", KvmGuest(), Outcome::Warns, "KVM"},
      {"Hyper-V", WithHypervisorLeaf("Microsoft Hv"), Outcome::Warns, "Hyper-V"},
      {"VMware", WithHypervisorLeaf("VMwareVMware"), Outcome::Warns, "VMware"},
      {"a hypervisor of no known name", WithHypervisorLeaf("Quillon\tVM\x7f "), Outcome::Warns,
       "unknown hypervisor \"Quillon?VM? \""},
      {"the bit without a vendor leaf", bit_without_leaf, Outcome::Warns, "unknown hypervisor"},
      {"bare metal", testing::Yonah(), Outcome::Silent, "none"},
      {"no identification instruction", without_cpuid, Outcome::Unavailable, ""},
  };
  for (const auto& c : cases) ExpectOutcome(CheckHypervisor(c.cpu), c.outcome, c.value, "bare metal", c.why);
}

// The highest priority asks for nice -10. The lowest nice allowed is -20 with the right
// capability, and otherwise the smaller of the process's own nice and the RLIMIT_NICE bound: 0 and
// 20 give 0, 0 and -10 give -10. A user at nice 19 without the capability cannot get back even to
// 0, hence the advice to restart.
TEST(ThreadPriorityCheck, BelowNormalOrUnableToGetTheHighest) {
  // Both texts carry a second mask with the opposite content, so a parser that picks up CapInh or
  // CapBnd in place of CapEff gets the wrong outcome.
  constexpr const char* kRoot = "Name:\tkestrel\nCapInh:\t0000000000000000\nCapEff:\t000001ffffffffff\n";
  constexpr const char* kUser = "Name:\tkestrel\nCapEff:\t0000000000000000\nCapBnd:\t000001ffffffffff\n";
  const struct {
    const char* why;
    std::optional<int> nice;
    int rlimit_lowest;
    std::optional<std::string> status;
    Outcome outcome;
    const char* value;
    const char* finding;
  } cases[] = {
      {"privileged, raised to highest", -10, 20, kRoot, Outcome::Silent, "nice -10, lowest allowed nice -20", ""},
      {"RLIMIT_NICE lets it reach highest", 0, -10, kUser, Outcome::Silent, "lowest allowed nice -10", ""},
      // RLIMIT_NICE of 0 allows nice 20, yet the process keeps its own nice 0.
      {"an ordinary user", 0, 20, kUser, Outcome::Warns, "nice 0, lowest allowed nice 0", "no lower than nice 0,"},
      {"left at idle by Validate All", 19, 20, kUser, Outcome::Warns, "nice 19", "restart the workbench"},
      {"idle, but allowed to raise it", 19, 20, kRoot, Outcome::Warns, "nice 19", "run Benchmark All"},
      {"no status file: RLIMIT_NICE alone", 0, 20, std::nullopt, Outcome::Warns, "lowest allowed nice 0", "nice -10"},
      {"a malformed capability mask", 0, -10, "CapEff:\tzz\n", Outcome::Silent, "nice 0", ""},
      {"nice unreadable", std::nullopt, 20, kUser, Outcome::Unavailable, "", ""},
  };
  for (const auto& c : cases) {
    ExpectOutcome(CheckThreadPriority(c.nice, c.rlimit_lowest, c.status), c.outcome, c.value, c.finding, c.why);
  }
}

TEST(BuildChecks, OptimisationAndSanitizers) {
  // The first field says whether the build is optimised and the second lists its sanitizers. The
  // two checks read one field each, so the third line here stays silent about an optimised build
  // and the fourth warns for its sanitizers.
  ExpectOutcome(CheckOptimisation({true, {}}), Outcome::Silent, "on", "", "a release build");
  ExpectOutcome(CheckOptimisation({false, {}}), Outcome::Warns, "off", "Release", "a debug build");
  ExpectOutcome(CheckSanitizers({true, {}}), Outcome::Silent, "none", "", "no sanitizers");
  ExpectOutcome(CheckSanitizers({false, {"AddressSanitizer", "UBSan"}}), Outcome::Warns, "AddressSanitizer, UBSan",
                "KESTREL_SANITIZE", "the sanitizer build");
  // This test program is built like the core it links.
  const BuildFacts build = ThisBuild();
#if defined(__OPTIMIZE__)
  EXPECT_TRUE(build.optimised);
#else
  EXPECT_FALSE(build.optimised);
#endif
#if defined(KESTREL_SANITIZE_UNDEFINED)
  EXPECT_NE(CheckSanitizers(build).value.find("UBSan"), std::string::npos);
#endif
}

// The drift check over recorded gauge readings (ticks, in the order taken).
TEST(DriftCheck, WarnsWhenTheMachinesSpeedMovesWithinTheSample) {
  // Sixteen readings: two to each of the eight stretches.
  auto readings = [](std::vector<int64_t> per_stretch) {
    // The faster reading of a pair stands for its stretch, so the 7 extra ticks must not show in
    // any result. Eight values give sixteen readings.
    std::vector<int64_t> all;
    for (const int64_t ticks : per_stretch) {
      all.push_back(ticks + 7);  // the slower reading of the stretch does not count
      all.push_back(ticks);
    }
    return all;
  };
  struct Case {
    const char* why;
    GaugeSample sample;
    const char* value;  // empty: not available
    bool warns;
  };
  // The drift is the gap between the fastest and the slowest stretch. In the steady row that is 3
  // ticks in about 1000, or 0.3 %, and in the next one 20 ticks, or 2.0 %. In the interrupted row,
  // 1500 shares its stretch with 1000 and drops out, which leaves 1000 to 1001. The row on the
  // limit has a gap of 10, which is 1 % of the middle value 1000 but slightly more than 1 % of
  // 995.
  const Case cases[] = {
      {"steady", {readings({1000, 1002, 1001, 1000, 1003, 1001, 1000, 1002}), 2.0, ""}, "0.3 % within 2.0 s", false},
      {"a slow stretch at the end", {readings({1000, 1000, 1001, 1000, 1004, 1010, 1016, 1020}), 2.0, ""},
       "2.0 % within 2.0 s", true},
      {"one interrupted reading in a stretch counts for nothing",
       {{1000, 1500, 1001, 1000, 1000, 1002, 1001, 1000, 1000, 1000, 1002, 1001, 1000, 1001, 1001, 1000}, 2.0, ""},
       "0.1 % within 2.0 s", false},
      {"exactly 1 % does not warn", {readings({995, 995, 995, 995, 1005, 1005, 1005, 1005}), 2.0, ""},
       "1.0 % within 2.0 s", false},
      {"fewer readings than stretches", {{1000, 1000, 1000}, 2.0, ""}, "", false},
      {"a reading of no time", {readings({1000, 1000, 0, 1000, 1000, 1000, 1000, 1000}), 2.0, ""}, "", false},
      {"a clock error", {{}, 0, "QueryPerformanceCounter failed"}, "", false},
  };
  for (const Case& c : cases) {
    const MachineCheck check = CheckDrift(c.sample);
    EXPECT_EQ(check.value, c.value) << c.why;
    EXPECT_EQ(check.warns(), c.warns) << c.why;
  }
  // Index 1 is the row with the slow stretch at the end; a row put in before it would shift the
  // index.
  EXPECT_EQ(CheckDrift(cases[1].sample).finding,
            "the machine's own speed changed by 2.0 % within 2.0 s while it timed a fixed workload: this machine "
            "cannot currently time to 1 %, so candidates closer than that cannot be ranked by their raw scores; wait "
            "until it settles, or read the drift-corrected spread of the stability summary after the run.");
}

// The fields are the name, a short label, the value and the finding. The label does not appear in
// this report. An empty value is written as "not available", and a finding goes on an indented
// line under its check.
TEST(SystemReport, ListsEveryCheckWithItsValueAndTheFindingsUnderThem) {
  const std::vector<MachineCheck> checks = {
      {"Hypervisor", "hypervisor", "KVM", "running under a hypervisor (KVM): pin it."},
      {"Frequency governor", "frequency governor", "", ""},
      {"Optimisation", "unoptimised build", "on", ""},
  };
  std::ostringstream out;
  WriteSystemReport(out, checks);
  EXPECT_EQ(out.str(),
            "Hypervisor: KVM\n"
            "  Warning: running under a hypervisor (KVM): pin it.\n"
            "Frequency governor: not available\n"
            "Optimisation: on\n");
}

// The real machine: every check answers in its order, and none fails.
TEST(SystemReport, ThisMachine) {
  // The indices used below rest on the order that the name comparison pins down. Apart from the
  // two checks that must be available, no value is asserted, since values differ from machine to
  // machine.
  const std::vector<MachineCheck> checks = RunMachineChecks();
  std::vector<std::string> names;
  for (const MachineCheck& check : checks) names.push_back(check.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Hypervisor", "Frequency governor", "Frequency boost", "Other processors",
                                             "SMT siblings", "Thread priority", "Optimisation", "Sanitizers",
                                             "Machine drift"}));
  EXPECT_TRUE(checks[0].available()) << "every x86-64 processor answers CPUID";
  EXPECT_TRUE(checks[3].available()) << "Linux always has /proc/stat";
  std::ostringstream out;
  WriteSystemReport(out);
  // Printed so that the log of a test run shows the state of the machine it ran on.
  std::printf("%s", out.str().c_str());
}

}  // namespace
}  // namespace kestrel
