// The operating-system description.
#include <cstdio>

#include "platform/os_version.h"
#include "sysinfo/system_info.h"

namespace kestrel {
namespace {

struct OsName {
  uint32_t platform, major, minor;
  const char* name;
};

constexpr OsName kOsNames[] = {
    {PlatformNT, 3, 51, "Windows NT 3.51"},  {PlatformNT, 4, 0, "Windows NT 4.0"},
    {PlatformNT, 5, 0, "Windows 2000"},      {PlatformNT, 5, 1, "Windows XP"},
    {PlatformNT, 5, 2, "Windows Server 2003"}, {PlatformNT, 6, 0, "Windows Vista"},
    {PlatformWin9x, 4, 0, "Windows 95"},     {PlatformWin9x, 4, 10, "Windows 98"},
    {PlatformWin9x, 4, 90, "Windows Me"},
};

const char* NameOf(const TOsVersionRecord& record) {
  // Every Linux version has the one name.
  if (record.PlatformId == PlatformLinux) return "Linux";
  for (const OsName& row : kOsNames) {
    if (row.platform == record.PlatformId && row.major == record.MajorVersion && row.minor == record.MinorVersion) {
      return row.name;
    }
  }
  return "";
}

// The prefix opens the parenthesis that FormatOsDescription closes, and the Windows forms end in a
// dot so that the version numbers follow directly: "Windows XP (NT.5.1.2600) ".
const char* PrefixOf(uint32_t platform) {
  switch (platform) {
    case PlatformNT: return " (NT.";
    case PlatformWin9x: return " (9x.";
    case PlatformLinux: return " (";
    default: return "";
  }
}

}  // namespace

std::string FormatOsDescription(const TOsVersionRecord& record) {
  // Three signed 32-bit numbers of up to 11 characters, two dots and the terminator need 36 bytes.
  char numbers[48];
  std::snprintf(numbers, sizeof(numbers), "%d.%d.%d", static_cast<int>(record.MajorVersion),
                static_cast<int>(record.MinorVersion), static_cast<int32_t>(record.BuildNumber));
  // Without a zero byte, find returns npos and substr keeps the whole string.
  const std::string service_pack = record.ServicePack.substr(0, record.ServicePack.find('\0'));
  return std::string(NameOf(record)) + PrefixOf(record.PlatformId) + numbers + ") " + service_pack;
}

TOsVersionRecord ReadOsVersionRecord() {
  const platform::OsVersion version = platform::ReadOsVersion();
  TOsVersionRecord record;
  record.MajorVersion = version.major;
  record.MinorVersion = version.minor;
  record.BuildNumber = version.build;
  // This identifier makes NameOf answer before it searches the table, whose rows are Windows
  // versions.
  record.PlatformId = PlatformLinux;
  // The distribution name travels in the service pack field, so it is shown after the closing
  // parenthesis.
  record.ServicePack = version.distribution;
  return record;
}

std::string OsDescription() { return FormatOsDescription(ReadOsVersionRecord()); }

}  // namespace kestrel
