/*
 * Loads text files into lists of lines, writes such lists back, and builds the run and system
 * lines from texts the caller supplies. Loading accepts CR, LF or CR LF as a line end, but writing
 * puts CR LF after every line, so a load and a write together make the line ends uniform. Failures
 * surface as FileError with the system's reason, except a missing file on loading.
 */
#include "report/results_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/file_io.h"

namespace kestrel {

namespace {

std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] void FailOpen(const std::string& path, int error) {
  throw FileError("Cannot open file \"" + path + "\". " + Reason(error));
}

[[noreturn]] void FailCreate(const std::string& path, int error) {
  throw FileError("Cannot create file \"" + path + "\". " + Reason(error));
}

// Shared by both run lines, which differ only in word, so their wording stays the same.
std::string RunLine(const char* word, const std::string& date, const std::string& time,
                    const std::string& executable, const std::string& version,
                    const std::string& compiler_settings) {
  return "[" + date + " " + time + "] Running \"" + executable + "\" " + word + " version " +
         version + " with compiler settings: \"" + compiler_settings + "\".";
}

}  // namespace

bool LoadTextLines(const std::string& path, std::vector<std::string>& lines, bool for_update) {
  lines.clear();
  // Opening for update asks for write access too, so a file the user may only read fails here,
  // before the caller has relied on changing it.
  const int fd = ::open(path.c_str(), (for_update ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is an ordinary result, false with lines empty; any other error throws.
    if (errno == ENOENT) return false;
    FailOpen(path, errno);
  }
  std::string content;
  const int error = platform::ReadToEnd(fd, content);
  ::close(fd);
  // Checked only after the close, so that the exception does not leak the descriptor.
  if (error != 0) FailOpen(path, error);

  std::size_t start = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c != '\r' && c != '\n') continue;
    lines.push_back(content.substr(start, i - start));
    // Skips the LF of a CR LF pair, which would otherwise add an empty line: "a\r\nb\n\nc" gives
    // "a", "b", "", "c".
    if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Keeps a last line that has no line end; a file that ends in one gets no extra empty line.
  if (start < content.size()) lines.push_back(content.substr(start));
  return true;
}

void WriteTextFile(const std::string& path, const std::vector<std::string>& lines,
                   const WriteBytes& write_bytes) {
  std::string content;
  for (const std::string& line : lines) {
    content += line;
    content += "\r\n";
  }

  const int error = platform::ReplaceFileContent(path, content, write_bytes);
  if (error != 0) FailCreate(path, error);
}

std::string ValidationRunLine(const std::string& date, const std::string& time,
                              const std::string& executable, const std::string& version,
                              const std::string& compiler_settings) {
  return RunLine("validation", date, time, executable, version, compiler_settings);
}

std::string BenchmarkRunLine(const std::string& date, const std::string& time,
                             const std::string& executable, const std::string& version,
                             const std::string& compiler_settings) {
  return RunLine("benchmark", date, time, executable, version, compiler_settings);
}

std::string SystemLine(const std::string& os, const std::string& cpu,
                       const std::string& features) {
  return "OS: \"" + os + "\". CPU :\"" + cpu + " / " + features + "\".";
}

}  // namespace kestrel
