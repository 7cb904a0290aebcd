// Results files and saved reports: plain text whose every line ends in CR LF.
// A file is replaced through platform::ReplaceFileContent: atomically by a
// temporary file renamed over it where the folder allows, so that a crash or
// a full disk in the middle never loses what the file held before, and only
// ever when the file itself may be written.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_replace.h"

namespace kestrel {

// A file that cannot be read or written; the message names the file and
// gives the system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Held by an append across reading the file and writing it back, so that
// another workbench appending to the same file waits instead of losing one
// of the two blocks.
using ResultsFileLock = platform::FileUpdateLock;

// The write(2) behind WriteTextFile; tests put a failing one in its place.
using WriteBytes = platform::WriteBytes;

// Replaces `lines` by the lines of the file at path, split at CR, LF or CR LF;
// a final line end adds no empty line. False (and `lines` emptied) when the
// file does not exist; FileError "Cannot open file" when it exists but cannot
// be read, or, for_update, cannot be written either (the append reads the
// file it is about to write back).
bool LoadTextLines(const std::string& path, std::vector<std::string>& lines, bool for_update = false);

// Writes every line followed by CR LF in place of the file's content. An
// existing file keeps its permissions, and a link stays a link. On failure
// the old file is untouched and FileError "Cannot create file" names path.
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
