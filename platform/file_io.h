// Reading and writing whole buffers, and the folder part of a path: the
// small pieces every file reader and writer of the workbench shares.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>

namespace kestrel::platform {

// The write(2) behind WriteAll; tests put a failing one in its place to
// simulate a full disk.
using WriteBytes = std::function<long(int fd, const void* data, std::size_t size)>;

// Writes all of data at the descriptor's position, retrying interrupted and
// partial writes. Returns 0, or the errno of the write that failed (EIO for
// one that wrote nothing).
int WriteAll(int fd, const void* data, std::size_t size, const WriteBytes& write_bytes = {});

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
