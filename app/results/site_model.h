// What the results site shows, worked out from the results files under a
// few folders, without any HTML: the machines, the ranking across them, the
// validation matrix, each machine's runs and each candidate's history.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/results/results_input.h"
#include "app/results/run_records.h"

namespace kestrel::results {

// A block with the file it came from.
struct SiteBlock {
  const InputFile* file = nullptr;
  const ResultsBlock* block = nullptr;
  // Date and time as one sortable number (YYYYMMDDhhmmss, the wall clock
  // the run was written in): from the run's record where it has its time,
  // else from the run line read in the file's order of day and month; none
  // when that order is unknown or the date cannot be read.
  std::optional<long long> when;
  bool ambiguous_date = false;  // a date such as 04/01/27 that nothing settles
  const RunRecord* record = nullptr;  // the run's record kept beside the file, when there is one
  int allowed = 0;  // processors the run was allowed, from the system line
  int group = -1;   // benchmark runs: its group in SiteModel::groups
  // Why the default ranking does not use this run (another group: what
  // differs), empty when it does; benchmark runs only.
  std::string kept_apart;
};

// A candidate's ratio to the reference on one machine.
struct MachineRatio {
  double median = 0;  // over the runs the ranking uses
  double low = 0, high = 0;
  int runs = 0;
  // Between the lowest and the highest ratio, per cent; 0 for one run.
  double Spread() const;
};

// How far a machine's runs agree: over the candidates measured in two or more
// of the runs the ranking uses, the spread between their totals.
struct MachineTrust {
  int runs = 0;
  int candidates = 0;  // with a spread
  double median = 0, p90 = 0, largest = 0;
  std::string largest_name;
  double leaders_largest = 0;  // the largest among its ten fastest candidates
  std::string leaders_name;
  // "good", "fair" or "poor": by the larger of p90 and leaders_largest
  // against kTrustFair and kTrustPoor.
  std::string Grade() const;
};
inline constexpr double kTrustFair = 3.0;
inline constexpr double kTrustPoor = 5.0;

// A machine's figures over the runs of one group.
struct GroupFigures {
  std::optional<MachineTrust> trust;  // with two runs or more of the group
  // Candidate name -> its ratio over the group's runs; only candidates with
  // a successful line in such a run.
  std::map<std::string, MachineRatio> ratios;
  std::map<std::string, int> failures;  // candidate -> failure lines in those runs
  std::set<std::string> other_version;  // candidates of another version of their code than the group's
  bool has_reference = false;  // some run of the group holds the reference
  int used_runs = 0;           // the machine's runs of the group
};

// A candidate's own latest verdict on a machine, from any Validate All that
// held it: a failure stands until a later run of that candidate passes.
struct Verdict {
  bool passed = false;
  const SiteBlock* run = nullptr;
};

// A machine is a host. Where the run records name the host (machine_id, and
// host where a fleet named it), a machine is that host, whatever folder its files were gathered into and
// however its runs were pinned. Runs without a record carry no host name,
// and two hosts with one processor model write files of the same name, so
// such a machine is the folder its files sit in together with the
// processor text without its counts (which change with pinning).
// SiteMachine's own GroupFigures are those of the default group.
struct SiteMachine : GroupFigures {
  std::string folder;  // as found under the folder given, printable, for display
  std::string tag;
  std::string identity;  // the records' machine_id; empty: keyed by folder and processor
  std::string host;      // the records' host, its name in a fleet; empty: not said
  std::string cpu;       // the processor text without the measured clock and the counts
  std::string features;
  std::string os;        // of the latest block
  std::string clock;     // "2445.0 MHz" of the latest block, or empty
  int processors = 0;    // the host's, as its records say; else the most any run was allowed
  bool processors_recorded = false;
  int least_allowed = 0, most_allowed = 0;  // over its runs
  std::string page;      // its page's file name beside the overview, from folder and tag
  std::vector<SiteBlock> validations, benchmarks;  // oldest first
  const SiteBlock* last = nullptr;  // its latest block
  std::map<std::string, Verdict> validated;  // candidate -> its own latest verdict here

  std::string Name() const;  // "folder (processor)"
};

// Why a candidate has no ratio on a machine.
enum class CellState { Measured, Failed, FailedValidation, OtherVersion, NotRun };

struct RankingCell {
  CellState state = CellState::NotRun;
  const MachineRatio* ratio = nullptr;  // Measured, and FailedValidation where it was measured
  int rank = 0;                         // on that machine among the ranked; 0 when unranked
};

struct RankingRow {
  std::string name;
  bool ranked = false;  // measured and passing on every machine of the ranking
  int rank = 0;         // shared by equal means; 0 when unranked
  int measured_on = 0;  // machines with a ratio
  double mean = 0;      // geometric mean over the machines with a ratio
  double low = 0, high = 0;  // its ratios' range across those machines
  bool told_apart = true;    // false: within the noise of the leader's mean, or not behind it on some machine
  std::vector<RankingCell> cells;  // per machine column
  // Columns where its rank there differs from its rank by more than
  // kRankDisagreement places.
  std::vector<std::size_t> disagreements;
};
inline constexpr int kRankDisagreement = 5;

struct Ranking {
  std::vector<int> columns;  // machines with the reference in a run the ranking uses, in machine order
  std::vector<RankingRow> rows;  // the ranked fastest first, then the others
  int ranked = 0;
  std::vector<int> measured;  // per column: candidates with a ratio there
  std::vector<int> ranked_on;  // per column: ranked candidates (all of them have a ratio there)
  double leader_noise = 0;    // per cent: how close to the leader's mean counts as not told apart
};

// Benchmark All runs that can be compared with each other: the same
// candidates held (for a narrowed run; the whole catalogue is one), schedule,
// timing, commit and check. Runs without a record have all of these unknown
// and count as the whole catalogue.
struct RunGroup {
  std::string label;                    // "G1", "G2", ... in SiteModel::groups order
  std::vector<std::string> candidates;  // held by some run of it, in name order
  std::string narrowing;                // KESTREL_CANDIDATES of a run of it; empty for none or unknown
  bool recorded = false;                // its runs have records
  std::string schedule, timing, commit, check;  // as the records have them
  std::set<std::size_t> machines;
  int runs = 0;
  long long latest = -1;  // its latest run's when
  std::vector<GroupFigures> figures;  // per machine of SiteModel::machines
  Ranking ranking;

  // "the whole catalogue (104 candidates)" or "5 candidates (KESTREL_CANDIDATES=Trim_RTL_*)".
  std::string Holds() const;
  // "default", "spread", ... and "default" or "slices"; "unknown" without a record.
  std::string ScheduleName() const;
  std::string TimingName() const;
  // What sets this group's runs apart from the other's: "it holds 5
  // candidates, G1 the whole catalogue (104 candidates); schedule spread (G1: default)".
  std::string DiffersFrom(const RunGroup& other) const;
};

struct ValidationRow {
  std::string name;
  std::vector<const Verdict*> verdicts;  // per validating machine; nullptr where it has none
  bool failed_somewhere = false;
};

struct ValidationMatrix {
  std::vector<int> columns;  // machines with a Validate All
  std::vector<ValidationRow> rows;  // failures first
};

struct SiteModel {
  std::vector<std::unique_ptr<InputFile>> files;
  std::vector<std::unique_ptr<FileRecords>> records;  // the runs' records the blocks point to
  std::vector<SiteMachine> machines;
  std::vector<std::string> problems;  // "FILE:LINE: reason" and "FILE: reason"
  std::vector<std::string> notes;     // runs counted once, machines that may be one, runs kept apart
  std::vector<std::string> authors;   // sorted, for the colours
  std::vector<RunGroup> groups;       // the default group (most machines, then the most recent) first
  Ranking ranking;                    // the default group's
  // Every candidate of the benchmark runs, in name order -> the number of
  // its panel on the overview.
  std::map<std::string, std::size_t> panels;
  // candidate -> the SVG of its length profile (app/results/site_profiles.h)
  std::map<std::string, std::string> profile_figures;
  ValidationMatrix validation;
  int usable_blocks = 0;
  int duplicate_blocks = 0;
};

// Reads every results file under the folders (recursively, in name order)
// and works out the model. Files that cannot be read, are no results files or
// hold bytes that are no UTF-8 text are left out and listed in problems, and
// so is a block the file ends inside (it may still be being written). A block
// identical to one read before counts once. Nothing under the excluded
// folders, nor under a folder holding a site written by kestrel-results, is
// read.
SiteModel BuildSiteModel(const std::vector<std::string>& folders, const std::vector<std::string>& excluded = {});

// The date and time of a run line as one number that sorts in time order:
// for the dates the workbench writes in common locales (12/22/26,
// 22.12.2026, 2026-12-22) and times with or without AM/PM.
// Dates with '/' are written day first or month first as the locale has it;
// a file's order is settled by any field above 12.
enum class DateOrder { MonthFirst, DayFirst, Unknown };
std::optional<long long> RunTimestamp(const RunLineFields& run, DateOrder order = DateOrder::MonthFirst);
// That number as ISO 8601, "2026-12-22 18:30:05"; and as seconds since 1970
// (the time zone is the one the run was written in), for a time axis.
std::string IsoDateTime(long long when);
long long TimestampSeconds(long long when);

// A file name part made of any text: letters, digits, '-', '_' and '.' kept,
// '/' as '+', every other byte as ~HH; different texts never give one name.
std::string FileNamePart(const std::string& text);

// True when bytes are valid UTF-8; otherwise line is the first bad line.
bool IsUtf8Text(const std::string& bytes, int& line);

}  // namespace kestrel::results
