/*
 * Checks how an operating system record becomes one line of text. Each table row is copied into a
 * version record, formatted, and compared with the exact expected string, trailing spaces
 * included. A last test describes the running host, whose version is unknown beforehand, so it
 * checks only the shape of the text.
 */
#include <gtest/gtest.h>

#include <string>
#include <ostream>
#include <string_view>

#include "sysinfo/system_info.h"

namespace kestrel {
namespace {

using namespace std::string_view_literals;

struct OsCase {
  const char* name;
  // Unsigned, so the row with 0x80000001 fits without narrowing; its expected text shows the same
  // bits as -2147483647.
  uint32_t major, minor, build, platform;
  // Carries its own length, so a zero byte inside the text reaches the formatter instead of ending
  // the string here.
  std::string_view service_pack;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name rather than its raw
// bytes.
void PrintTo(const OsCase& c, std::ostream* os) { *os << c.name; }

const OsCase kRecords[] = {
    {"WindowsXp", 5, 1, 2600, PlatformNT, "Service Pack 2", "Windows XP (NT.5.1.2600) Service Pack 2"},
    {"WindowsNt351", 3, 51, 1057, PlatformNT, "Service Pack 5", "Windows NT 3.51 (NT.3.51.1057) Service Pack 5"},
    // An empty service-pack text leaves the trailing space.
    {"WindowsVista", 6, 0, 6000, PlatformNT, "", "Windows Vista (NT.6.0.6000) "},
    {"Windows98", 4, 10, 1998, PlatformWin9x, " A ", "Windows 98 (9x.4.10.1998)  A "},
    // 9x keeps major and minor in the build field's high word: the whole
    // field is shown, as a signed number.
    {"WindowsMeBuildField", 4, 90, 0x045A0BB8, PlatformWin9x, "", "Windows Me (9x.4.90.73010104) "},
    {"NegativeBuildField", 4, 0, 0x80000001, PlatformWin9x, "", "Windows 95 (9x.4.0.-2147483647) "},
    // Versions the table does not list start with the prefix directly.
    {"UnlistedNtVersion", 6, 1, 7601, PlatformNT, "Service Pack 1", " (NT.6.1.7601) Service Pack 1"},
    {"UnlistedPlatform", 3, 10, 0, 0, "Win32s", "3.10.0) Win32s"},
    {"ServicePackCutAtZeroByte", 5, 0, 2195, PlatformNT, "Service Pack 4\0garbage"sv, "Windows 2000 (NT.5.0.2195) Service Pack 4"},
    {"Linux", 6, 18, 44, PlatformLinux, "Debian GNU/Linux 12 (bookworm)", "Linux (6.18.44) Debian GNU/Linux 12 (bookworm)"},
    {"LinuxWithoutDistribution", 5, 10, 0, PlatformLinux, "", "Linux (5.10.0) "},
};

class OsDescriptionFormat : public ::testing::TestWithParam<OsCase> {};

TEST_P(OsDescriptionFormat, Composes) {
  const OsCase& c = GetParam();
  TOsVersionRecord record;
  record.MajorVersion = c.major;
  record.MinorVersion = c.minor;
  record.BuildNumber = c.build;
  record.PlatformId = c.platform;
  record.ServicePack = std::string(c.service_pack);
  EXPECT_EQ(FormatOsDescription(record), c.expected);
}

// Row names become test name suffixes, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Tables, OsDescriptionFormat, ::testing::ValuesIn(kRecords),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(OsDescription, ThisSystemIsLinux) {
  const std::string text = OsDescription();
  // Searching backwards from position 0 can match only at the start, making this a prefix test.
  EXPECT_EQ(text.rfind("Linux (", 0), 0u) << text;
  EXPECT_NE(text.find(") "), std::string::npos) << text;
  std::printf("os: %s\n", text.c_str());
}

}  // namespace
}  // namespace kestrel
