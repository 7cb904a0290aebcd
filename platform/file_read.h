// Reading whole files, and the folder part of a path: the small pieces every
// file reader and writer of the workbench shares.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

namespace kestrel::platform {

// Appends what is left to read from fd to text, retrying interrupted reads,
// until the end of the file or until text holds more than `limit` bytes
// (the caller checks text's size to tell). Returns 0, or the errno of the
// read that failed.
int ReadToEnd(int fd, std::string& text, std::size_t limit = std::numeric_limits<std::size_t>::max());

// Appends the whole file at path to text; false when it cannot be opened or
// read.
bool ReadWholeFile(const std::string& path, std::string& text);

// The folder part of path: "." for a bare name, "/" for a file in the root.
std::string FolderOf(const std::string& path);

}  // namespace kestrel::platform
