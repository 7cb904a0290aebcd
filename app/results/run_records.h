// The records the workbench keeps beside a results file, one per run, as
// kestrel-results reads them: which block each belongs to, and the run's
// commit, narrowing and candidates' code versions, by which runs that are
// not alike are told apart. Files written before records were kept have
// none; every figure of a run without one is unknown.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/results_reader.h"

namespace kestrel {
struct RunRecord;
struct RunMeasurement;
}

namespace kestrel::results {

struct InputFile;

// The records beside a results file, read once.
class FileRecords {
 public:
  // Problems with the records file are added as "RECORDS:LINE: reason" (or
  // "RECORDS: reason" when it cannot be read); the blocks then have none.
  FileRecords(const InputFile& file, std::vector<std::string>& problems);
  ~FileRecords();
  FileRecords(FileRecords&&) noexcept;
  FileRecords& operator=(FileRecords&&) noexcept;

  // The record of a block of that file, nullptr when none was kept.
  const RunRecord* Of(const ResultsBlock& block) const;
  // No record beside the file (or none that could be read).
  bool Empty() const;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// The build's commit ("" when unknown); the narrowing the run had ("" for
// the whole catalogue or when unknown); a candidate's code fingerprint,
// nullptr when unknown.
std::string RunCommit(const RunRecord* record);
std::string RunNarrowing(const RunRecord* record);
const std::string* RunFingerprint(const RunRecord* record, const std::string& candidate);

// A candidate's total before rounding, from the record's measurements: the
// fastest of its passes' SubBench1 + SubBench2, as the block's line is; none
// when the record has no measurement of it.
std::optional<double> MeasuredTotal(const RunRecord* record, const std::string& candidate);
// That pass's measurement itself.
const RunMeasurement* FastestMeasurement(const RunRecord* record, const std::string& candidate);
// How the run was measured, as the reader is told it: "schedule spread,
// timing slices"; "schedule and timing unknown (no record)" without one.
// The schedule's own names: "list" is the default, "runs" the spread one.
std::string RunTiming(const RunRecord* record);
std::string ScheduleName(const std::string& schedule);

// Whether the record has measurements at all.
bool HasMeasurements(const RunRecord* record);

// "commit 1a2b3c4, narrowed to Trim_QAB_*" or "no record": what tells a run
// from another for a reader.
std::string RunDescription(const RunRecord* record);

// RunDescription with the schedule and timing of a benchmark run's record:
// what makes two runs repetitions of one measurement.
std::string RunLikeness(const RunRecord* record);

// A fingerprint as tables show it: its first eight characters.
std::string ShortFingerprint(const std::string& fingerprint);

}  // namespace kestrel::results
