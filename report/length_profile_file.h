// The length profile's file: one CSV line per cell of a candidate's grid,
// beside the results files, each run's rows appended after the earlier
// runs'. Read back as far as its lines are whole: a file cut short or
// edited by hand gives the rows it holds and a warning for each line that
// is none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

inline constexpr char kProfileHeader[] = "run,candidate,digit,length,shape,shared,ns_per_call,bytes_per_ns";

struct ProfileRow {
  std::string run;        // the run's start, ISO 8601
  std::string candidate;  // the catalogue name
  char digit = '0';       // the alignment digit
  int32_t length = 0;
  std::string shape;      // none, front, back, both, blank
  bool shared = false;
  double ns_per_call = 0;
  double bytes_per_ns = 0;  // length / ns_per_call; 0 for length 0
};

// The benchmark results file's name with "Profile" in place of its last
// "Benchmark" and ".csv" in place of its extension:
// Trim_1.0.0_Benchmark_Tag.txt gives Trim_1.0.0_Profile_Tag.csv.
std::string ProfileFileName(const std::string& benchmark_file_name);

std::string ProfileLine(const ProfileRow& row);

// Appends the rows, after the header when the file is new or empty (and
// after a line feed when the file's last line was cut short). Throws
// std::runtime_error naming the file when it cannot be written.
void AppendProfileRows(const std::string& path, const std::vector<ProfileRow>& rows);

// The rows of the file; false, with the reason in `error`, when it cannot
// be read or has no header. Each line that is no whole row adds a warning
// "<path>: line N: ..." and is left out.
bool ReadProfileFile(const std::string& path, std::vector<ProfileRow>& rows, std::vector<std::string>& warnings,
                     std::string& error);

}  // namespace kestrel
