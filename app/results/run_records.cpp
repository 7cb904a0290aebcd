/*
 * Connects the blocks of a results file with the records kept beside it and answers questions
 * about a single run. The constructor reads the records once, and Of finds one by the block's
 * digest. The free functions accept a null record, so callers can pass on what Of returns without
 * checking it.
 */
#include "app/results/run_records.h"

#include "app/results/results_input.h"
#include "report/run_record.h"

namespace kestrel::results {

struct FileRecords::Held {
  RunRecords records;
};

FileRecords::FileRecords(const InputFile& file, std::vector<std::string>& problems) : held_(std::make_unique<Held>()) {
  const std::string path = RunRecordPath(file.path);
  try {
    held_->records = ReadRunRecords(path);
  } catch (const ResultsFileError& error) {
    // The records stay empty, so a damaged records file costs the run details but not the scores.
    problems.push_back(path + ": " + error.reason() + "; the runs of its results file have no record");
    return;
  }
  for (const ResultsProblem& problem : held_->records.problems) {
    problems.push_back(path + ":" + std::to_string(problem.line) + ": " + problem.reason);
  }
}

// Defaulted here because the unique_ptr needs the complete Held to delete it.
FileRecords::~FileRecords() = default;
FileRecords::FileRecords(FileRecords&&) noexcept = default;
FileRecords& FileRecords::operator=(FileRecords&&) noexcept = default;

const RunRecord* FileRecords::Of(const ResultsBlock& block) const {
  if (block.digest.empty()) return nullptr;
  return FindRunRecord(held_->records, block.digest);
}

bool FileRecords::Empty() const { return held_->records.records.empty(); }

std::string ShortFingerprint(const std::string& fingerprint) { return fingerprint.substr(0, 8); }

std::string RunCommit(const RunRecord* record) { return record != nullptr ? record->commit : ""; }

std::string RunNarrowing(const RunRecord* record) { return record != nullptr ? record->narrowing : ""; }

const std::string* RunFingerprint(const RunRecord* record, const std::string& candidate) {
  if (record == nullptr) return nullptr;
  const auto found = record->fingerprints.find(candidate);
  // An empty fingerprint counts as unknown. The pointer leads into the record and lives no longer
  // than it.
  return found != record->fingerprints.end() && !found->second.empty() ? &found->second : nullptr;
}

std::string RunDescription(const RunRecord* record) {
  if (record == nullptr) return "no record";
  std::string text = record->commit.empty() ? "commit unknown" : "commit " + record->commit;
  text += record->narrowing.empty() ? ", the whole catalogue" : ", narrowed to " + record->narrowing;
  return text;
}

}  // namespace kestrel::results
