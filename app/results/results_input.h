// The input side of kestrel-results: reading the named files, reporting what
// is wrong in them, and gathering each candidate's benchmark scores across
// the blocks of one machine, its repetitions.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/results/run_records.h"
#include "report/results_reader.h"

namespace kestrel::results {

// Begins every message on standard error.
inline const std::string kProgramName = "kestrel-results";

// "kestrel-results: FILE: message" on err, made printable.
void Diagnose(const std::string& path, const std::string& message, std::ostream& err);

struct InputFile {
  std::string path;
  std::string tag;  // from the file name; empty when the name is no results-file name
  ResultsText text;

  // The tag, or the file name when the name carries none.
  std::string Label() const;
};

// Reads path and writes "kestrel-results: FILE:LINE: reason" on err for its
// problems (the first few of a badly damaged file, then how many more),
// among them blocks without a readable report line, which are left out, and
// candidates listed twice in a block. False, after saying why on err, when
// the file cannot be read or holds no block.
bool LoadInput(const std::string& path, InputFile& file, std::ostream& err);

// What stays the same between runs on one machine: the processor description
// without its measured clock rate, and the feature text.
std::string MachineKey(const SystemLineFields& system);

struct CandidateRuns {
  std::string name;
  char digit = 0;  // of its last successful run
  std::vector<long long> sub_bench1, sub_bench2, total;  // successful runs, block order
  std::vector<bool> succeeded;  // every run in block order: false for a failure line
  std::string fingerprint;      // of its code in its latest run, "" when no record says
  std::vector<int> other_versions;  // run lines of blocks left out for holding another version of its code
};

struct BenchmarkRuns {
  // The benchmark blocks of the machine that made the last one, file order;
  // copies, so that the runs outlive the file they were read from.
  std::vector<ResultsBlock> blocks;
  // Every candidate of those blocks, in the order it first appears.
  std::vector<CandidateRuns> candidates;
  int other_machine_blocks = 0;
  // Blocks of that machine left out as unlike the last one: of another
  // commit or narrowing, as their records say; "line 9 (commit ...)".
  std::vector<std::string> unlike_blocks;
  std::shared_ptr<const FileRecords> records;  // the file's, when read
};

// Benchmark blocks are those with a score or failure line. With last_only,
// the last benchmark block alone. A candidate repeated within
// one block counts with its first line, the one the sort put first. With
// the file's records, only blocks like the last are repetitions (one commit,
// one narrowing), and of a candidate only the lines of the version of its
// code in its latest block.
BenchmarkRuns CollectBenchmarkRuns(const ResultsText& text, bool last_only, const FileRecords* records = nullptr);

// LoadInput, then CollectBenchmarkRuns with the file's records; says on err
// which blocks of other machines and runs are left out, and where blocks of different program versions or
// compiler settings are taken together as repetitions. False, after saying why, when the file cannot be
// read or holds no benchmark block.
bool LoadBenchmarkRuns(const std::string& path, bool last_only, InputFile& file,
                       BenchmarkRuns& runs, std::ostream& err);

}  // namespace kestrel::results
