// The SHA-256 of a file's bytes, as the build takes it of a program.
#pragma once

#include <optional>
#include <string>

namespace kestrel::platform {

// 64 lower-case hexadecimal digits; nothing when the file cannot be read.
std::optional<std::string> FileSha256(const std::string& path);

}  // namespace kestrel::platform
