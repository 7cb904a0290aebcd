/*
 * Checks how processors are counted and how the one-line processor description is put together, by
 * replaying CPUID tables in place of the real instruction. Two tables of cases drive two
 * parameterised tests. A case builds its own processor record, and a lambda with a fixed answer
 * stands for the probe that looks for hardware threads. The results therefore do not depend on the
 * machine that runs the tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "recorded_processors.h"
#include "sysinfo/system_info.h"

namespace kestrel {
namespace {

using testing::ReplayCpuid;

// Lowers the highest extended leaf to 0x80000001. The brand string lives in leaves 0x80000002 to
// 0x80000004, so the description has to fall back on the name table.
ReplayCpuid WithoutBrandString(ReplayCpuid cpu) {
  cpu.Set(0x80000000, 0x80000001, 0, 0, 0);
  return cpu;
}

// The signature 0x543 reads as family 5, model 4, stepping 3. Bit 28 of EDX, which reports
// hardware threads, is clear.
ReplayCpuid PentiumMmx() {
  ReplayCpuid cpu;
  cpu.Vendor("GenuineIntel", 1).Leaf(1, 0x00000543, 0, 0, 0x008001BF);
  return cpu;
}

// Pentium Extreme Edition 955: two cores with two hardware threads each.
ReplayCpuid PreslerWithHyperThreading() {
  ReplayCpuid cpu = testing::Presler();
  // EBX bits 16 to 23 report four logical processors per package, and EDX bit 28 is set. Shared
  // among two cores, that makes two threads per core.
  cpu.Set(1, 0x00000F65, 0x00040800, 0x0000E43D, 0xBFEBFBFF);
  return cpu;
}

// siblings_answer is what the probe would say; siblings_asked is whether the count may consult it
// at all. They are separate because an unasked probe and one that answers false can lead to the
// same counts.
struct CountCase {
  const char* name;
  std::function<ReplayCpuid()> record;
  bool amd;
  uint32_t system_count;
  bool siblings_answer;
  bool siblings_asked;
  TProcessorCounts expected;
  const char* suffix;
};

// The expected triple is logical processors, threads per core and cores per package. Packages
// follow by division: {4, 2, 2} gives 4 / (2 x 2) = 1, and {4, 1, 2} gives 4 / (1 x 2) = 2. The
// suffix leaves out a level that adds nothing, so {2, 1, 1} mentions just the two physical CPUs
// and {1, 1, 1} yields no suffix.
const CountCase kCounts[] = {
    {"SingleProcessor", PentiumMmx, false, 1, false, false, {1, 1, 1}, ""},
    {"DualCoreWithoutThreads", testing::Conroe, false, 2, false, false, {2, 1, 2}, ", 2 CPU cores, 1 physical CPUs"},
    {"OneCoreTwoThreads", testing::Northwood, false, 2, true, true, {2, 2, 1}, ", 2 logical CPUs, 1 physical CPUs"},
    // Two logical processors per package reported, but no odd APIC
    // identifier in use: two single-threaded packages.
    {"EvenApicIdsOnly", testing::Northwood, false, 2, false, true, {2, 1, 1}, ", 2 physical CPUs"},
    {"DualCoreWithThreads", PreslerWithHyperThreading, false, 4, true, true, {4, 2, 2},
     ", 4 logical CPUs, 2 CPU cores, 1 physical CPUs"},
    {"AmdDualCore", testing::Athlon64X2, true, 2, false, false, {2, 1, 2}, ", 2 CPU cores, 1 physical CPUs"},
    {"AmdTwoDualCorePackages", testing::Athlon64X2, true, 4, false, false, {4, 1, 2}, ", 4 CPU cores, 2 physical CPUs"},
    // Without leaf 0x80000008 the core count stays unknown (1).
    {"AmdWithoutCoreLeaf", [] { ReplayCpuid c = testing::Athlon64X2(); c.Set(0x80000000, 0x80000006, 0, 0, 0); return c; },
     true, 2, false, false, {2, 1, 1}, ", 2 physical CPUs"},
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// raw bytes.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class ProcessorCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(ProcessorCounts, CountAndSuffix) {
  const CountCase& c = GetParam();
  bool asked = false;
  const SiblingCheck siblings = [&](const TProcessorCounts&) {
    asked = true;
    return c.siblings_answer;
  };
  const ReplayCpuid cpu = c.record();
  const TProcessorCounts counts = c.amd ? CountAmdProcessors(cpu, c.system_count, siblings)
                                        : CountOtherProcessors(cpu, c.system_count, siblings);
  EXPECT_EQ(counts.LogicalCount, c.expected.LogicalCount);
  EXPECT_EQ(counts.ThreadsPerCore, c.expected.ThreadsPerCore);
  EXPECT_EQ(counts.CoresPerPackage, c.expected.CoresPerPackage);
  EXPECT_EQ(asked, c.siblings_asked) << "the probe threads run only when hardware threads are reported";
  EXPECT_EQ(ProcessorCountSuffix(counts), c.suffix);
}

// The case name becomes part of the test name, so it must be unique in its table and hold no
// blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Tables, ProcessorCounts, ::testing::ValuesIn(kCounts),
                         [](const auto& param) { return std::string(param.param.name); });

struct DescriptionCase {
  const char* name;
  std::function<ReplayCpuid()> record;
  double clock_rate;
  uint32_t system_count;
  bool siblings;
  const char* expected;
};

// The clock rate is given in hertz and shown in megahertz to one decimal, so 2411.86e6 reads
// 2411.9 MHz. In the row without any name the signature 0x1698 splits into type 1, family 6, model
// 9, stepping 8, and the brackets go because no name stands before them. With leaf 1 out of reach,
// just the clock rate is left behind its comma.
const DescriptionCase kDescriptions[] = {
    // Extended family 0: the family shows as three digits, the model as two.
    {"LegacyNameFamily15", [] { return WithoutBrandString(testing::Northwood()); }, 2793.4e6, 2, true,
     "Pentium 4 [Northwood] (GenuineIntel, type 0, family 00F, model 02, stepping 9), 2793.4 MHz, 2 logical CPUs, "
     "1 physical CPUs"},
    {"BrandStringWithLeadingBlanks", testing::Northwood, 2793.4e6, 1, false,
     "Intel(R) Pentium(R) 4 CPU 2.80GHz (GenuineIntel, type 0, family 00F, model 02, stepping 9), 2793.4 MHz"},
    {"ExtendedModel", testing::Athlon64X2, 2411.86e6, 2, false,
     "AMD Athlon(tm) 64 X2 Dual Core Processor 4800+ (AuthenticAMD, type 0, family 00F, model 23, stepping 2), "
     "2411.9 MHz, 2 CPU cores, 1 physical CPUs"},
    {"ExtendedFamily", testing::Dhyana, 2000e6, 1, false,
     "Hygon C86 3185  8-core Processor (HygonGenuine, type 0, family 09F, model 00, stepping 1), 2000.0 MHz"},
    {"LegacyNameFamily5", PentiumMmx, 233.0e6, 1, false,
     "Intel Pentium MMX (GenuineIntel, type 0, family 5, model 4, stepping 3), 233.0 MHz"},
    // No brand string and no row in the name table.
    {"NoNameAtAll", [] { ReplayCpuid c; c.Vendor("CentaurHauls", 1).Leaf(1, 0x00001698, 0, 0, 0x0080B13F); return c; },
     1000e6, 1, false, "CentaurHauls, type 1, family 6, model 9, stepping 8, 1000.0 MHz"},
    {"NoLeafOne", [] { ReplayCpuid c; c.Vendor("GenuineIntel", 0); return c; }, 25e6, 1, false, ", 25.0 MHz"},
};

void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.name; }

class CpuDescriptionText : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(CpuDescriptionText, Composes) {
  const DescriptionCase& c = GetParam();
  const bool siblings = c.siblings;
  EXPECT_EQ(DescribeCpu(c.record(), c.clock_rate, c.system_count, [siblings](const TProcessorCounts&) { return siblings; }),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(Tables, CpuDescriptionText, ::testing::ValuesIn(kDescriptions),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kestrel
