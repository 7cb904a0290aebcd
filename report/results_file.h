// Results files and saved reports: plain text whose every line ends in CR LF.
// A file is replaced by writing the new content to a temporary file in the
// same folder and renaming it over the old one, so that a crash or a full
// disk in the middle never loses what the file held before.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrel {

// A file that cannot be read or written; the message names the file and
// gives the system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The write(2) behind WriteTextFile; tests put a failing one in its place.
using WriteBytes = std::function<long(int fd, const void* data, std::size_t size)>;

// Replaces `lines` by the lines of the file at path, split at CR, LF or CR LF;
// a final line end adds no empty line. False (and `lines` emptied) when the
// file does not exist; FileError when it exists but cannot be read.
bool LoadTextLines(const std::string& path, std::vector<std::string>& lines);

// Writes every line followed by CR LF, through a temporary file renamed over
// path. An existing file keeps its permissions. On failure the temporary file
// is removed, the old file is untouched, and FileError names path.
void WriteTextFile(const std::string& path, const std::vector<std::string>& lines,
                   const WriteBytes& write_bytes = {});

// The two header lines of a block.
std::string ValidationRunLine(const std::string& date, const std::string& time,
                              const std::string& executable, const std::string& version,
                              const std::string& compiler_settings);
std::string BenchmarkRunLine(const std::string& date, const std::string& time,
                             const std::string& executable, const std::string& version,
                             const std::string& compiler_settings);
std::string SystemLine(const std::string& os, const std::string& cpu,
                       const std::string& features);

}  // namespace kestrel
