// The program's version stamp: an ELF note that the build places in every
// executable that asks for its version, and the reader that finds it again
// in a file.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel::platform {

struct FileVersion {
  uint32_t major = 0, minor = 0, release = 0, build = 0;
  bool operator==(const FileVersion&) const = default;
};

// The note's owner name and type.
inline constexpr char kVersionNoteOwner[] = "Kestrel";
inline constexpr uint32_t kVersionNoteType = 1;

// The version note of an ELF file (64-bit, little-endian), looked up in its
// note segments and note sections. All four numbers stay 0 when the file
// cannot be read, is no such ELF file, is malformed or has no version note.
FileVersion ReadFileVersion(const std::string& path);

// ReadFileVersion of the running executable (/proc/self/exe).
FileVersion ReadOwnFileVersion();

}  // namespace kestrel::platform
