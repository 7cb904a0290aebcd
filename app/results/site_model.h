// What the results site shows, worked out from the results files under a
// few folders, without any HTML: the machines, the ranking across them, the
// validation matrix, each machine's latest Benchmark All and each
// candidate's history.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/results/results_input.h"

namespace kestrel::results {

// A block with the file it came from.
struct SiteBlock {
  const InputFile* file = nullptr;
  const ResultsBlock* block = nullptr;
  std::optional<long long> when;  // date and time as one sortable number, when the date can be read
};

// Results files carry no host name, and two hosts with one processor model
// write files of the same name, so a machine is the folder its files sit in
// together with its processor: the same processor in two folders is two
// machines, and one folder holding two processors' files is two as well.
struct SiteMachine {
  std::string folder;  // as found under the folder given, for display
  std::string tag;
  std::string cpu;       // the processor text without the measured clock
  std::string features;
  std::string os;        // of the latest block
  std::string clock;     // "2445.0 MHz" of the latest block, or empty
  int processors = 0;
  std::vector<SiteBlock> validations, benchmarks;  // oldest first
  std::string last_run;  // date and time of its latest block
  // Median over candidates of the spread between the totals of its benchmark
  // blocks; nothing with fewer than two blocks.
  std::optional<double> spread;
  // Candidate name -> median over blocks of total ÷ the block's reference
  // total; only candidates with a successful line in such a block.
  std::vector<std::pair<std::string, double>> ratios;
  bool has_reference = false;  // some benchmark block holds the reference

  std::string Name() const;  // "folder (processor)"
};

struct RankedCandidate {
  std::string name;
  double mean = 0;                            // geometric mean over its machines
  std::vector<std::optional<double>> ratios;  // per machine column
  std::vector<int> ranks;                     // per machine column, 0 where no ratio
};

struct ApartCandidate {
  std::string name;
  std::vector<int> measured_on, missing_on;  // machines
  bool ranked = false;  // measured on two machines or more, so in the ranking too
};

struct Ranking {
  std::vector<int> columns;              // machines with the reference, in machine order
  std::vector<RankedCandidate> ranked;   // fastest first
  std::vector<ApartCandidate> apart;  // missing on some machine
};

struct ValidationRow {
  std::string name;
  std::vector<std::string> verdicts;  // per validating machine: "Passed", "Failed" or ""
  bool failed_somewhere = false;
};

struct ValidationMatrix {
  std::vector<int> columns;  // machines with a Validate All
  std::vector<ValidationRow> rows;  // failures first
};

struct SiteModel {
  std::vector<std::unique_ptr<InputFile>> files;
  std::vector<SiteMachine> machines;
  std::vector<std::string> problems;  // "FILE:LINE: reason" and "FILE: reason"
  std::vector<std::string> authors;   // sorted, for the colours
  Ranking ranking;
  ValidationMatrix validation;
  int usable_blocks = 0;
};

// Reads every results file under the folders (recursively, in name order)
// and works out the model. Files that cannot be read, are no results files or
// hold bytes that are no UTF-8 text are left out and listed in problems.
SiteModel BuildSiteModel(const std::vector<std::string>& folders);

// The date and time of a run line as one number that sorts in time order:
// for the dates the workbench writes in common locales (12/22/26,
// 22.12.2026, 2026-12-22) and times with or without AM/PM.
std::optional<long long> RunTimestamp(const RunLineFields& run);

// True when bytes are valid UTF-8; otherwise line is the first bad line.
bool IsUtf8Text(const std::string& bytes, int& line);

}  // namespace kestrel::results
