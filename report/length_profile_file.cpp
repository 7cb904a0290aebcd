/*
 * Writes the cells of a length profile as CSV lines and reads them back. ProfileLine and ParseRow
 * are two halves of one format, the eight columns of kProfileHeader in order and without quoting,
 * so a change to one needs the others changed too. AppendProfileRows builds a run's text in memory
 * before it writes, while ReadProfileFile checks the header, then passes the whole lines through
 * ParseRow and turns a refusal into a warning.
 */
#include "report/length_profile_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "platform/file_io.h"
#include "report/report_line.h"

namespace kestrel {
namespace {

// to_chars writes a point in every locale, so a number cannot bring in a comma and split its
// field: 12.34567 becomes 12.346.
std::string Fixed(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3).ptr;
  return std::string(buffer, end);
}

template <class T>
bool Number(const std::string& text, T& value) {
  // The number must fill the whole field: "12x" stops at the x and is refused, as are leading
  // blanks and values out of range.
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

// Why a line is no row, or empty.
std::string ParseRow(const std::string& line, ProfileRow& row) {
  const std::vector<std::string> fields = SplitFields(line, ',');
  if (fields.size() != 8) return std::to_string(fields.size()) + " fields where a row has 8";
  row.run = fields[0];
  row.candidate = fields[1];
  if (row.run.empty() || row.candidate.empty()) return "no run or no candidate";
  if (fields[2].size() != 1) return "digit \"" + fields[2] + "\" is no single character";
  row.digit = fields[2][0];
  if (!Number(fields[3], row.length) || row.length < 0) return "length \"" + fields[3] + "\" is no length";
  row.shape = fields[4];
  if (row.shape != "none" && row.shape != "front" && row.shape != "back" && row.shape != "both" &&
      row.shape != "blank") {
    return "shape \"" + row.shape + "\" is none of none, front, back, both and blank";
  }
  if (fields[5] != "0" && fields[5] != "1") return "shared \"" + fields[5] + "\" is neither 0 nor 1";
  row.shared = fields[5] == "1";
  // Written as a negation so that "nan", which from_chars reads and for which the comparison is
  // false, is refused along with zero and negatives.
  if (!Number(fields[6], row.ns_per_call) || !(row.ns_per_call > 0)) {
    return "ns_per_call \"" + fields[6] + "\" is no time";
  }
  if (!Number(fields[7], row.bytes_per_ns) || row.bytes_per_ns < 0) {
    return "bytes_per_ns \"" + fields[7] + "\" is no rate";
  }
  return {};
}

}  // namespace

std::string ProfileFileName(const std::string& benchmark_file_name) {
  std::string name = benchmark_file_name;
  const std::size_t slash = name.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t word = name.rfind("Benchmark");
  // Only a word in the file name counts: /Benchmark/run.txt keeps its folder and becomes
  // /Benchmark/run.csv. The replacement lies at or after base, so base still holds for the dot.
  if (word != std::string::npos && word >= base) name.replace(word, 9, "Profile");
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > base) name.erase(dot);
  return name + ".csv";
}

std::string ProfileLine(const ProfileRow& row) {
  return row.run + ',' + row.candidate + ',' + row.digit + ',' + std::to_string(row.length) + ',' + row.shape + ',' +
         (row.shared ? '1' : '0') + ',' + Fixed(row.ns_per_call) + ',' + Fixed(row.bytes_per_ns);
}

void AppendProfileRows(const std::string& path, const std::vector<ProfileRow>& rows) {
  const auto fail = [&path](const char* what) {
    throw std::runtime_error("Cannot " + std::string(what) + " the profile file " + path + ": " + std::strerror(errno));
  };
  // Reading is needed for the last byte below; O_APPEND puts the write at the end even if another
  // run has grown the file since.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) fail("open");
  std::string bytes;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size == 0) {
    bytes = std::string(kProfileHeader) + "\n";
  } else if (size > 0) {
    char last = '\n';
    // The line feed closes a cut line, so that the first new row is not joined to it. If the byte
    // cannot be read, last keeps its line feed and nothing is added.
    if (::pread(fd, &last, 1, size - 1) == 1 && last != '\n') bytes = "\n";
  }
  for (const ProfileRow& row : rows) bytes += ProfileLine(row) + "\n";
  // One write: a run's rows go in whole or, on a full disk, as far as they
  // went, never interleaved with another run's.
  const int written = platform::WriteAll(fd, bytes.data(), bytes.size());
  const int closed = ::close(fd);
  if (written != 0) fail("write");
  if (closed != 0) fail("close");
}

// Adds to rows and warnings without clearing them; each false return comes before the first row is
// added.
bool ReadProfileFile(const std::string& path, std::vector<ProfileRow>& rows, std::vector<std::string>& warnings,
                     std::string& error) {
  std::string text;
  if (!platform::ReadWholeFile(path, text)) {
    error = "cannot be read: " + std::string(std::strerror(errno));
    return false;
  }
  std::size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const bool whole = end != std::string::npos;
    std::string line = text.substr(at, whole ? end - at : std::string::npos);
    at = whole ? end + 1 : text.size();
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1) {
      if (line != kProfileHeader) {
        error = "is no profile file: its first line is not \"" + std::string(kProfileHeader) + "\"";
        return false;
      }
      continue;
    }
    const std::string where = path + ": line " + std::to_string(number) + ": ";
    // A last line without its line feed may end inside a number, 12.548 as 12.5, and still parse,
    // so it is dropped unparsed.
    if (!whole) {
      warnings.push_back(where + "cut short; read up to line " + std::to_string(number - 1));
      break;
    }
    ProfileRow row;
    if (const std::string why = ParseRow(line, row); !why.empty()) {
      warnings.push_back(where + why + "; the line is left out");
      continue;
    }
    rows.push_back(std::move(row));
  }
  if (number == 0) {
    error = "is empty: a profile file starts with \"" + std::string(kProfileHeader) + "\"";
    return false;
  }
  return true;
}

}  // namespace kestrel
