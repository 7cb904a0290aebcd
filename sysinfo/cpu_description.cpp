// The processor description: brand or model name, signature fields, clock
// rate and processor counts.
#include <cstdio>
#include <cstring>

#include "platform/processors.h"
#include "sysinfo/system_info.h"

namespace kestrel {
namespace {

// Spelled as CPUID leaf 0 gives them, twelve characters each, so they compare equal to what
// VendorId returns.
constexpr char kIntel[] = "GenuineIntel";
constexpr char kAmd[] = "AuthenticAMD";

// One row of the name table; first_model and last_model both belong to the range.
struct LegacyName {
  const char* vendor;
  uint32_t family;
  uint32_t first_model, last_model;
  const char* name;
};

// The ranges of one vendor and family do not overlap, so the order of the rows does not matter;
// keep it so, since the search stops at the first match. Family 15 rows match only processors
// whose extended family is zero, because SignatureText adds the extended part before it looks
// here.
constexpr LegacyName kLegacyNames[] = {
    {kIntel, 4, 0, 1, "Intel 486 DX"},
    {kIntel, 4, 2, 2, "Intel 486 SX"},
    {kIntel, 4, 3, 3, "Intel 486 DX/2"},
    {kIntel, 4, 4, 4, "Intel 486 SL"},
    {kIntel, 4, 5, 5, "Intel 486 SX/2"},
    {kIntel, 4, 7, 7, "Intel 486 DX/2-WB"},
    {kIntel, 4, 8, 8, "Intel 486 DX/4"},
    {kIntel, 4, 9, 9, "Intel 486 DX/4-WB"},
    {kIntel, 5, 0, 2, "Intel Pentium"},
    {kIntel, 5, 4, 4, "Intel Pentium MMX"},
    {kIntel, 5, 7, 7, "Intel Mobile Pentium"},
    {kIntel, 5, 8, 8, "Intel Mobile Pentium MMX"},
    {kIntel, 6, 1, 1, "Intel Pentium Pro"},
    {kIntel, 6, 3, 3, "Intel Pentium II [Klamath]"},
    {kIntel, 6, 5, 5, "Intel Pentium II [Deschutes]"},
    {kIntel, 6, 6, 6, "Intel Celeron [Mendocino]"},
    {kIntel, 6, 7, 7, "Intel Pentium III [Katmai]"},
    {kIntel, 6, 8, 8, "Intel Pentium III [Coppermine]"},
    {kIntel, 6, 9, 9, "Intel Pentium M [Banias]"},
    {kIntel, 6, 10, 10, "Intel Pentium III Xeon"},
    {kIntel, 6, 11, 11, "Intel Pentium III"},
    {kIntel, 6, 13, 13, "Intel Pentium M [Dothan]"},
    {kIntel, 15, 0, 1, "Pentium 4 [Willamette]"},
    {kIntel, 15, 2, 2, "Pentium 4 [Northwood]"},
    {kIntel, 15, 3, 4, "Pentium 4 [Prescott]"},
    {kAmd, 4, 3, 3, "AMD 486 DX/2"},
    {kAmd, 4, 7, 7, "AMD 486 DX/2-WB"},
    {kAmd, 4, 8, 8, "AMD 486 DX/4"},
    {kAmd, 4, 9, 9, "AMD 486 DX/4-WB"},
    {kAmd, 4, 14, 14, "AMD Am5x86-WT"},
    {kAmd, 4, 15, 15, "AMD Am5x86-WB"},
    {kAmd, 5, 0, 0, "AMD K5/SSA5"},
    {kAmd, 5, 1, 3, "AMD K5"},
    {kAmd, 5, 6, 7, "AMD K6"},
    {kAmd, 5, 8, 8, "AMD K6-2"},
    {kAmd, 5, 9, 9, "AMD K6-3"},
    {kAmd, 5, 13, 13, "AMD K6-2+ / K6-III+"},
    {kAmd, 6, 0, 2, "AMD Athlon"},
    {kAmd, 6, 3, 3, "AMD Duron"},
    {kAmd, 6, 4, 4, "AMD Athlon [Thunderbird]"},
    {kAmd, 6, 6, 6, "AMD Athlon [Palamino]"},
    {kAmd, 6, 7, 7, "AMD Duron [Morgan]"},
    {kAmd, 6, 8, 8, "AMD Athlon [Thoroughbred]"},
    {kAmd, 6, 10, 10, "AMD Athlon [Barton]"},
    {kAmd, 15, 4, 4, "AMD Athlon 64"},
    {kAmd, 15, 5, 5, "AMD Athlon 64 FX / Opteron"},
};

// Cuts out the bits from high down to low, both included: Bits(0xF42, 11, 8) shifts to 0xF and
// masks with 0xF, giving 15. The field must be narrower than 32 bits, as the shift that makes the
// mask would otherwise be undefined.
constexpr uint32_t Bits(uint32_t value, int high, int low) { return (value >> low) & ((1u << (high - low + 1)) - 1); }

// The vendor's letters lie in EBX, EDX, ECX, in that order and not the alphabetical one: "Genu",
// "ineI", "ntel". There is no terminating zero, hence the explicit length.
std::string VendorId(const TCpuidResult& leaf0) {
  char id[12];
  std::memcpy(id, &leaf0.EBX, 4);
  std::memcpy(id + 4, &leaf0.EDX, 4);
  std::memcpy(id + 8, &leaf0.ECX, 4);
  return std::string(id, sizeof(id));
}

// The 48 bytes of leaves 0x80000002..4, cut at the first zero byte and
// without the leading blanks some processors pad it with.
std::string BrandString(const CpuidSource& source) {
  // Three leaves of four registers of four bytes. The caller must have made sure that leaf
  // 0x80000004 exists.
  char bytes[48];
  for (uint32_t i = 0; i < 3; ++i) {
    const TCpuidResult r = source.Query(0x80000002 + i, 0);
    std::memcpy(bytes + 16 * i, &r.EAX, 4);
    std::memcpy(bytes + 16 * i + 4, &r.EBX, 4);
    std::memcpy(bytes + 16 * i + 8, &r.ECX, 4);
    std::memcpy(bytes + 16 * i + 12, &r.EDX, 4);
  }
  // A name that fills all 48 bytes has no zero at its end, so the length search is bounded by the
  // array.
  std::string brand(bytes, strnlen(bytes, sizeof(bytes)));
  std::size_t first = 0;
  while (first < brand.size() && static_cast<unsigned char>(brand[first]) <= 32) ++first;
  // For a name of nothing but blanks, first equals the size, and substr then gives an empty string
  // instead of throwing.
  return brand.substr(first);
}

// Formats twice: the first pass only measures, the second writes into a buffer with one byte more
// for the terminating zero, which is cut off again. A format error gives an empty string. The
// values go through C variable arguments, so strings must be passed as c_str().
std::string Printf(const char* format, auto... values) {
  const int length = std::snprintf(nullptr, 0, format, values...);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, values...);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Takes the signature in EAX of leaf 1 apart and puts the processor's name in front when one is
// found. For example, 0x00100F42 has family 15, extended family 1, model 4 and stepping 2: the
// family becomes 15 + 16 = 0x1F, and the text reads "type 0, family 01F, model 04, stepping 2".
std::string SignatureText(const CpuidSource& source, const std::string& vendor_id) {
  const uint32_t eax = source.Query(1, 0).EAX;
  const uint32_t type = Bits(eax, 13, 12);
  uint32_t family = Bits(eax, 11, 8);
  uint32_t model = Bits(eax, 7, 4);
  const uint32_t stepping = Bits(eax, 3, 0);
  std::string text;
  if (family == 15) {
    // The extended family becomes the two leading hexadecimal digits.
    family = 15 + Bits(eax, 27, 20) * 16;
    // The extended model is the upper hexadecimal digit: 2 with a model of 1 gives 0x21.
    model += Bits(eax, 19, 16) * 16;
    text = Printf("%s, type %.1X, family %.3X, model %.2X, stepping %.1X", vendor_id.c_str(), type, family, model,
                  stepping);
  } else {
    text = Printf("%s, type %.1X, family %.1X, model %.1X, stepping %.1X", vendor_id.c_str(), type, family, model,
                  stepping);
  }
  std::string name;
  // Leaf 0x80000000 answers with the highest extended leaf; below 0x80000004 the brand string is
  // not complete, and the name comes from the table.
  if (source.Query(0x80000000, 0).EAX >= 0x80000004) {
    name = BrandString(source);
    return Printf("%s (%s)", name.c_str(), text.c_str());
  }
  name = LegacyCpuName(vendor_id, family, model);
  if (!name.empty()) return Printf("%s (%s)", name.c_str(), text.c_str());
  return text;
}

}  // namespace

// Expects family and model with their extended parts already added, as SignatureText passes them.
// Intel family 6, model 8 gives "Intel Pentium III [Coppermine]"; a combination without a row
// gives an empty string.
std::string LegacyCpuName(const std::string& vendor_id, uint32_t family, uint32_t model) {
  for (const LegacyName& row : kLegacyNames) {
    if (vendor_id == row.vendor && family == row.family && model >= row.first_model && model <= row.last_model) {
      return row.name;
    }
  }
  return {};
}

// Asks nothing of the machine itself: registers, rate and counts all come in as arguments, so
// recorded values can be described as well. The clock rate is in hertz; 2400000000 is shown as
// 2400.0 MHz.
std::string DescribeCpu(const CpuidSource& source, double clock_rate, uint32_t system_count, uint32_t packages,
                        const SiblingCheck& siblings) {
  const TCpuidResult leaf0 = source.Query(0, 0);
  const std::string vendor_id = VendorId(leaf0);
  const double megahertz = clock_rate / 1000000.0;
  // EAX of leaf 0 is the highest basic leaf; without leaf 1 there is no signature to read.
  const std::string text = leaf0.EAX >= 1 ? SignatureText(source, vendor_id) : std::string();
  // AMD has its own way of counting; every other vendor, known or not, takes the second.
  const TProcessorCounts counts = vendor_id == kAmd ? CountAmdProcessors(source, system_count, packages, siblings)
                                                    : CountOtherProcessors(source, system_count, packages, siblings);
  // %.1f follows the locale's decimal separator (LC_NUMERIC).
  return Printf("%s, %.1f MHz%s", text.c_str(), megahertz, ProcessorCountSuffix(counts).c_str());
}

// The first measurement keeps the processor busy for at least three quarters of a second; later
// calls reuse the stored rate. A counter that cannot be read surfaces here as std::system_error.
std::string CpuDescription() {
  const CpuidSource& hardware = HardwareCpuid();
  const double rate = MeasureClockRate();
  return DescribeCpu(hardware, rate, platform::ProcessorCount(), PackagesPresent(),
                     [](const TProcessorCounts& counts) { return SiblingThreadsActive(counts); });
}

}  // namespace kestrel
