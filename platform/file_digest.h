// The SHA-256 of a file's bytes, as the build takes it of a program.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kestrel::platform {

// 64 lower-case hexadecimal digits; nothing when the file cannot be read.
std::optional<std::string> FileSha256(const std::string& path);

// Two lower-case hexadecimal digits a byte, as digests are written.
std::string LowerHex(const unsigned char* bytes, std::size_t count);

}  // namespace kestrel::platform
