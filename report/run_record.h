// The run record: what a results block's fixed format has no room for (the
// build's commit, the narrowing, the schedule, the processor's features, the
// candidates' code fingerprints, the stability summary), one record per
// Validate All or Benchmark All, in a file of its own beside the results
// file. The results file itself never changes shape for it.
//
// The file is the results file's name with ".txt" replaced by ".runs.jsonl":
// one JSON object a line, LF line ends, appended under the results file's
// lock just before its block, so a record can lack its block (the block's
// write failed) but a written block never lacks its record. A record names
// its block by the block's digest (report/block_digest.h).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/block_digest.h"
#include "report/results_file.h"
#include "report/results_reader.h"

namespace kestrel {

// A benchmark run's stability summary: the lines as printed, and the
// figures behind them (spreads in per cent).
struct RunStability {
  std::vector<std::string> lines;
  int candidates = 0;  // candidates measured at least twice
  double median_spread = 0;
  double largest_spread = 0;
  std::string largest_name;
  int above_1 = 0;
  int above_3 = 0;
  bool drift = false;  // the drift-corrected figures and the speed change are set
  double corrected_median = 0;
  double corrected_largest = 0;
  std::string corrected_largest_name;
  int corrected_above_1 = 0;
  int corrected_above_3 = 0;
  double speed_change = 0;
  double largest_copy_spread = 0;
  std::string copy_name1, copy_name2;
};

// One benchmark line of a run, its two sub-benchmark scores before they
// were rounded (score units), for figures finer than one unit.
struct RunMeasurement {
  std::string name;
  std::string digit;
  int pass = 0;
  double sub1 = 0, sub2 = 0;
};

inline constexpr int kRunRecordFormat = 1;

struct RunRecord {
  int format = kRunRecordFormat;
  std::string kind;          // "validation" or "benchmark"
  std::string run_line;      // the block's run line
  std::string block_digest;  // ResultsBlockDigest of the block
  // The build's git commit, with "-modified" when its tree had changes not
  // committed; empty when unknown.
  std::string commit;
  std::string narrowing;  // KESTREL_CANDIDATES as set; empty: the whole catalogue
  // The options the build was configured with, as whoever built it said
  // (KESTREL_BUILD_OPTIONS; the fleet play sets it); empty: not said.
  std::string build_options;
  int candidates = 0;     // candidates in the run's catalogue
  std::string schedule;   // benchmark: "list", "interleave" or "runs"
  std::string check;      // validation: "suite" or "contract"
  std::vector<std::string> cpu_features;            // beyond SSE3
  std::map<std::string, std::string> fingerprints;  // candidate name -> its code's fingerprint
  std::optional<RunStability> stability;            // benchmark runs
  // The host the run was made on, however its processors were pinned
  // (report/machine_identity.h); empty when unknown.
  std::string machine_id;
  // The host's name among the hosts of a fleet, as whoever started the run
  // said (KESTREL_HOST; the fleet play gives each host its inventory name):
  // hosts cloned from one image may share their machine ID and their host
  // name, and this still tells them apart. Empty: not said.
  std::string host;
  // The moment the run line's date and time were read, as ISO 8601 with the
  // offset from UTC ("2027-01-04T09:15:02+01:00"); empty when unknown.
  std::string started;
  int processors = 0;  // processors the host has online; 0 when unknown
  std::string timing;  // benchmark: how a run is timed ("slices"); empty: the default
  std::vector<RunMeasurement> measurements;  // benchmark: every line's unrounded scores
  // What the catalogue left out when the workbench started: one text for
  // each module or entry, naming it and why; empty: nothing.
  std::vector<std::string> left_out;

  // Read back only: the record's line in its file, and what of it was set
  // aside as malformed ("\"machine_id\" ... taken as absent").
  int line = 0;
  std::vector<std::string> set_aside;
};

inline constexpr char kRunKindValidation[] = "validation";
inline constexpr char kRunKindBenchmark[] = "benchmark";

// "dir/Trim_1.0.0_Benchmark_X.txt" -> "dir/Trim_1.0.0_Benchmark_X.runs.jsonl".
std::string RunRecordPath(const std::string& results_path);

// One line of JSON, without a line end.
std::string EncodeRunRecord(const RunRecord& record);
// Nothing, with `reason`, for a line that is no record; keys this version
// does not know are ignored, so later versions may add some.
std::optional<RunRecord> DecodeRunRecord(const std::string& line, std::string& reason);

struct RunRecords {
  std::vector<RunRecord> records;
  std::vector<ResultsProblem> problems;  // lines that are no record
};
// The records of a file; a missing file has none and no problem. Throws
// ResultsFileError for a file that exists but cannot be read.
RunRecords ReadRunRecords(const std::string& path);
RunRecords ParseRunRecords(const std::string& bytes);
// True for 16 lower-case hexadecimal digits, the form of a machine identity.
bool IsMachineIdentity(const std::string& text);
// The seconds since 1970 of "YYYY-MM-DDThh:mm:ss[.f](Z|+hh:mm|-hh:mm)", and
// its wall-clock fields as YYYYMMDDhhmmss; nothing for any other text.
struct IsoTime {
  long long wall = 0;
  long long utc_seconds = 0;
};
std::optional<IsoTime> ParseIsoTime(const std::string& text);

// The last record of the block with that digest, or nullptr.
const RunRecord* FindRunRecord(const RunRecords& records, const std::string& block_digest);

// Adds the record as the file's last line. The caller holds the results
// file's ResultsFileLock. Throws FileError naming the file.
void AppendRunRecord(const std::string& path, const RunRecord& record, const WriteBytes& write_bytes = {});

}  // namespace kestrel
