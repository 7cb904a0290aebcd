#include "platform/os_version.h"

#include <sys/utsname.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace kestrel::platform {
namespace {

constexpr std::size_t kMaxNameBytes = 127;
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// Reads the digits at `pos`; stops at the first non-digit. Saturates rather
// than wrapping on absurd input.
uint32_t ReadNumber(std::string_view text, std::size_t& pos) {
  uint64_t value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
    if (value > UINT32_MAX) value = UINT32_MAX;
    ++pos;
  }
  return static_cast<uint32_t>(value);
}

std::string Unquote(std::string_view value) {
  std::string out;
  if (!value.empty() && value.front() == '"') {
    for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
      // Inside double quotes a backslash escapes only these, as in a shell.
      constexpr std::string_view kEscaped = "\"\\$`";
      if (value[i] == '\\' && i + 1 < value.size() && kEscaped.find(value[i + 1]) != std::string_view::npos) ++i;
      out += value[i];
    }
  } else if (!value.empty() && value.front() == '\'') {
    for (std::size_t i = 1; i < value.size() && value[i] != '\''; ++i) out += value[i];
  } else {
    out = value;
  }
  return out;
}

std::string MakePrintable(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = ' ';
  }
  if (text.size() > kMaxNameBytes) {
    std::size_t cut = kMaxNameBytes;
    // Back up over UTF-8 continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

std::string ReadWholeFile(const char* path, bool& found) {
  std::ifstream in(path, std::ios::binary);
  found = static_cast<bool>(in);
  if (!found) return {};
  // os-release is a few hundred bytes; a bound keeps a strange file (a
  // device, a huge file) from stalling the caption.
  std::string content(kMaxFileBytes, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<std::size_t>(in.gcount()));
  return content;
}

}  // namespace

std::array<uint32_t, 3> ParseKernelRelease(std::string_view release) {
  std::array<uint32_t, 3> numbers{};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) {
      if (pos >= release.size() || release[pos] != '.') break;
      ++pos;
    }
    numbers[i] = ReadNumber(release, pos);
  }
  return numbers;
}

std::string PrettyNameFromOsRelease(std::string_view text) {
  constexpr std::string_view kKey = "PRETTY_NAME=";
  std::string name;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // A later assignment wins, as when the file is sourced by a shell.
    if (line.substr(0, kKey.size()) == kKey) name = Unquote(line.substr(kKey.size()));
    start = end + 1;
  }
  return MakePrintable(name);
}

OsVersion ReadOsVersion() {
  utsname names{};
  if (uname(&names) != 0) {
    throw std::system_error(errno, std::system_category(), "Cannot read the operating-system version (uname)");
  }
  OsVersion version;
  const auto numbers = ParseKernelRelease(names.release);
  version.major = numbers[0];
  version.minor = numbers[1];
  version.build = numbers[2];
  // The standard location first, then the vendor copy it usually links to.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    bool found = false;
    const std::string text = ReadWholeFile(path, found);
    if (found) {
      version.distribution = PrettyNameFromOsRelease(text);
      break;
    }
  }
  return version;
}

}  // namespace kestrel::platform
