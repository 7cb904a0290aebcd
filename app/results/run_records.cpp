/*
 * Pairs the records beside a results file with its blocks, and answers questions about a single
 * record. The FileRecords constructor looks up each block's record by digest and checks it against
 * the block's run line and time; a record that disagrees goes into set_aside, and Of then gives
 * nullptr for that block. The functions that take a record pointer accept that nullptr and answer
 * with an empty or "unknown" result, so what Of returns can be handed on unchecked.
 */
#include "app/results/run_records.h"

#include <set>

#include "app/results/results_input.h"
#include "report/run_record.h"

namespace kestrel::results {

// set_aside points into records, so records must not change once the constructor has filled both.
// Moving a FileRecords hands over the pointer to Held, not its contents, which keeps those
// addresses good.
struct FileRecords::Held {
  RunRecords records;
  std::set<const RunRecord*> set_aside;  // records that contradict their block
};

namespace {

// The numbers of a date or time text in their order: "04/01/27" -> 4, 1, 27.
std::vector<int> Numbers(const std::string& text) {
  std::vector<int> numbers;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    int value = 0;
    // The bound keeps value from overflowing, and splits a longer run of digits: "12345678" gives
    // 123456 and 78.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000; ++i) value = value * 10 + (text[i] - '0');
    numbers.push_back(value);
  }
  return numbers;
}

// Whether a run line's date and time can be the record's time: the date in
// any of the orders the locales write it, the hour on a 24- or 12-hour clock.
bool SameMoment(const RunLineFields& run, long long wall) {
  // wall holds decimal digits as YYYYMMDDhhmmss. Division cuts off the lower places and % 100
  // keeps one pair: with a time part of 153045, the hour is 15 and the minute 30. Seconds are not
  // compared.
  const int year = static_cast<int>(wall / 10000000000), month = static_cast<int>(wall / 100000000 % 100);
  const int day = static_cast<int>(wall / 1000000 % 100), hour = static_cast<int>(wall / 10000 % 100);
  const int minute = static_cast<int>(wall / 100 % 100);
  const std::vector<int> date = Numbers(run.date), time = Numbers(run.time);
  if (date.size() != 3 || time.size() < 2) return true;  // a form this reader cannot check
  const auto is_year = [&](int value) { return value == year || value == year % 100; };
  // Nothing tells which of day and month comes first, so "04/01/27" agrees with both the first of
  // April and the fourth of January.
  const bool date_agrees = (is_year(date[0]) && date[1] == month && date[2] == day) ||
                           (is_year(date[2]) && ((date[0] == month && date[1] == day) || (date[0] == day && date[1] == month)));
  // Hours twelve apart count as equal, because a morning or afternoon mark is not read: 3 agrees
  // with 15, and 12 with 0.
  const bool time_agrees = (time[0] == hour || time[0] % 12 == hour % 12) && time[1] == minute;
  return date_agrees && time_agrees;
}

bool SameRun(const RunLineFields& a, const RunLineFields& b) {
  return a.date == b.date && a.time == b.time && a.executable == b.executable && a.kind == b.kind &&
         a.version == b.version && a.compiler_settings == b.compiler_settings;
}

}  // namespace

FileRecords::FileRecords(const InputFile& file, std::vector<std::string>& problems) : held_(std::make_unique<Held>()) {
  const std::string path = RunRecordPath(file.path);
  try {
    held_->records = ReadRunRecords(path);
  } catch (const ResultsFileError& error) {
    // held_ stays in place without records, so Of and Empty can still be called.
    problems.push_back(path + ": " + error.reason() + "; the runs of its results file have no record");
    return;
  }
  for (const ResultsProblem& problem : held_->records.problems) {
    problems.push_back(path + ":" + std::to_string(problem.line) + ": " + problem.reason);
  }
  // A record that contradicts its block is no record of it: the block is
  // read on its own.
  std::set<std::string> digests;
  // Gathered for all blocks beforehand: a record whose digest belongs to some block of the file is
  // not to be taken below for the lost record of another.
  for (const ResultsBlock& block : file.text.blocks) digests.insert(block.digest);
  for (const ResultsBlock& block : file.text.blocks) {
    const std::string where = file.path + ":" + std::to_string(block.line) + ": its run record (" + path + ":";
    const std::string outcome = "; the record is set aside and the block read on its own";
    const RunRecord* record = FindRunRecord(held_->records, block.digest);
    if (record == nullptr) {
      // Without a match by digest, a record with the same run line that fits no block suggests
      // that the block's lines changed. The first such record is reported, but the block still
      // counts as having none.
      for (const RunRecord& other : held_->records.records) {
        const std::optional<RunLineFields> run = ParseRunLine(other.run_line);
        if (digests.count(other.block_digest) == 0 && run && SameRun(*run, block.run)) {
          problems.push_back(where + std::to_string(other.line) + ") names another digest (" + other.block_digest +
                             ", the block's is " + block.digest + "): its lines are not those the run wrote" + outcome);
          break;
        }
      }
      continue;
    }
    const std::optional<RunLineFields> run = ParseRunLine(record->run_line);
    std::string contradiction;
    // A record without a run line is not contradicted by that. The time is compared only when the
    // run line raised no objection, so a block gets one reason at most.
    if (!record->run_line.empty() && (!run || !SameRun(*run, block.run))) {
      contradiction = "holds another run line";
    } else if (!record->started.empty() && !SameMoment(block.run, ParseIsoTime(record->started)->wall)) {
      contradiction = "names another time (" + record->started + ") than the block's " + block.run.date + " " +
                      block.run.time;
    }
    if (contradiction.empty()) continue;
    held_->set_aside.insert(record);
    problems.push_back(where + std::to_string(record->line) + ") " + contradiction + outcome);
  }
}

// Defaulted here, where Held is complete, as its unique_ptr needs. A moved-from FileRecords has no
// Held and must not be asked for records.
FileRecords::~FileRecords() = default;
FileRecords::FileRecords(FileRecords&&) noexcept = default;
FileRecords& FileRecords::operator=(FileRecords&&) noexcept = default;

const RunRecord* FileRecords::Of(const ResultsBlock& block) const {
  if (block.digest.empty()) return nullptr;
  const RunRecord* record = FindRunRecord(held_->records, block.digest);
  // Only records that were found are put in set_aside, so a nullptr from the search is not in it
  // and is returned as it is.
  return held_->set_aside.count(record) != 0 ? nullptr : record;
}

// Records set aside still count, so this can be false although Of gives nullptr for every block.
bool FileRecords::Empty() const { return held_->records.records.empty(); }

std::string RunLikeness(const RunRecord* record) {
  if (record == nullptr) return RunDescription(record);
  return RunDescription(record) + ", " + RunTiming(record);
}

std::string ShortFingerprint(const std::string& fingerprint) { return fingerprint.substr(0, 8); }

std::string RunCommit(const RunRecord* record) { return record != nullptr ? record->commit : ""; }

std::string RunNarrowing(const RunRecord* record) { return record != nullptr ? record->narrowing : ""; }

// The result points into the record and is good only as long as the record is. An empty
// fingerprint counts as unknown.
const std::string* RunFingerprint(const RunRecord* record, const std::string& candidate) {
  if (record == nullptr) return nullptr;
  const auto found = record->fingerprints.find(candidate);
  return found != record->fingerprints.end() && !found->second.empty() ? &found->second : nullptr;
}

const RunMeasurement* FastestMeasurement(const RunRecord* record, const std::string& candidate) {
  if (record == nullptr) return nullptr;
  const RunMeasurement* fastest = nullptr;
  for (const RunMeasurement& m : record->measurements) {
    // Judged by the sum, not by either part: of passes 3 + 4 and 2 + 6 the first wins with 7. The
    // strict comparison keeps the earlier of two equal passes.
    if (m.name == candidate && (fastest == nullptr || m.sub1 + m.sub2 < fastest->sub1 + fastest->sub2)) fastest = &m;
  }
  return fastest;
}

std::optional<double> MeasuredTotal(const RunRecord* record, const std::string& candidate) {
  const RunMeasurement* fastest = FastestMeasurement(record, candidate);
  if (fastest == nullptr) return std::nullopt;
  return fastest->sub1 + fastest->sub2;
}

// An empty name means the default too; a name not listed here is returned unchanged.
std::string ScheduleName(const std::string& schedule) {
  if (schedule.empty() || schedule == "list") return "default";
  if (schedule == "runs") return "spread";
  return schedule;
}

std::string RunTiming(const RunRecord* record) {
  if (record == nullptr) return "schedule and timing unknown (no record)";
  return "schedule " + ScheduleName(record->schedule) + ", timing " + (record->timing.empty() ? "default" : record->timing);
}

bool HasMeasurements(const RunRecord* record) { return record != nullptr && !record->measurements.empty(); }

std::string RunDescription(const RunRecord* record) {
  if (record == nullptr) return "no record";
  // The two empty texts read differently: an empty commit is unknown, an empty narrowing means
  // that nothing was narrowed.
  std::string text = record->commit.empty() ? "commit unknown" : "commit " + record->commit;
  text += record->narrowing.empty() ? ", the whole catalogue" : ", narrowed to " + record->narrowing;
  return text;
}

}  // namespace kestrel::results
