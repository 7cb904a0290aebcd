// The operating-system version: the kernel release from uname() and the
// distribution's name from os-release.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::platform {

struct OsVersion {
  uint32_t major = 0, minor = 0, build = 0;  // first three numbers of the kernel release
  std::string distribution;                  // PRETTY_NAME, empty when unknown
};

// Raises std::system_error when uname() fails. A missing os-release file
// leaves the distribution empty.
OsVersion ReadOsVersion();

// "6.18.44-fc-v4990" gives 6, 18, 44; missing numbers are 0.
std::array<uint32_t, 3> ParseKernelRelease(std::string_view release);

// The PRETTY_NAME value of an os-release text, with its shell quoting
// undone. Control characters become spaces and the text is cut to at most
// 127 bytes (on a character boundary), because it ends up inside
// tab-separated results files.
std::string PrettyNameFromOsRelease(std::string_view text);

}  // namespace kestrel::platform
