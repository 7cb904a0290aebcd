/*
 * Turns a results file into benchmark runs per candidate and says on err what was dropped or looks
 * odd on the way. LoadInput reads the text, removes blocks without lines, adds notes on repeated
 * lines, then sorts and prints the problems. CollectBenchmarkRuns prints nothing: the last
 * benchmark block sets the machine and the run conditions, and the other blocks are kept or noted
 * as left out by comparison with it. LoadBenchmarkRuns joins the two, adds the file's run records
 * and words its messages from what the collection noted in BenchmarkRuns.
 */
#include "app/results/results_input.h"

#include <algorithm>
#include <map>
#include <ostream>

#include "app/results/text_table.h"
#include "report/results_file.h"

namespace kestrel::results {

namespace {

// A file that is not a results file at all is reported in a few lines, not
// one per line.
constexpr std::size_t kProblemsShown = 20;

// A path without a slash is its own file name; one that ends in a slash gives an empty name.
std::string FileName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Failures count as score lines, so that a candidate whose run failed still has that run on its
// account.
bool IsScoreLine(const ReportLineFields& line) {
  return line.kind == ReportLineKind::Benchmark || line.kind == ReportLineKind::BenchmarkFailure;
}

// A benchmark block is one only with a score or failure line to read.
bool IsBenchmarkBlock(const ResultsBlock& block) {
  if (block.run.kind != "benchmark") return false;
  for (const ReportLineFields& line : block.lines) {
    if (IsScoreLine(line)) return true;
  }
  return false;
}

// Blocks whose report lines all failed to read (tabs turned into blanks, a
// file cut after its system line) hold nothing: reported and left out, so
// that no command takes them for results.
void DropEmptyBlocks(ResultsText& text) {
  // The blocks move to a new vector in file order. This invalidates pointers into text.blocks, so
  // it has to run before anything keeps one.
  std::vector<ResultsBlock> kept;
  for (ResultsBlock& block : text.blocks) {
    if (!block.lines.empty()) {
      kept.push_back(std::move(block));
      continue;
    }
    text.problems.push_back({block.line, "the block of line " + std::to_string(block.line) +
                                             " holds no report line that can be read; it is left out"});
  }
  text.blocks = std::move(kept);
}

// A candidate listed twice in one block: compare, export and plot read its
// first line, so the second is pointed out where it stands.
void ReportRepeatedLines(ResultsText& text) {
  for (const ResultsBlock& block : text.blocks) {
    // name and kind of line (score and failure lines are one kind) -> first line
    std::map<std::pair<std::string, int>, int> first;
    for (const ReportLineFields& line : block.lines) {
      // Joining scores and failures under -1 makes a score and a failure of one name a repetition,
      // while a score and a verdict of one name are not.
      const int kind = IsScoreLine(line) ? -1 : static_cast<int>(line.kind);
      const auto [at, fresh] = first.emplace(std::pair{line.name, kind}, line.line);
      if (fresh) continue;
      text.problems.push_back({line.line, line.name + " appears again in the block of line " +
                                              std::to_string(block.line) + " (first on line " +
                                              std::to_string(at->second) +
                                              "); compare, export and plot use the first"});
    }
  }
}

// "1.0.0 (line 1), 1.0.1 (lines 9, 17)" when the blocks differ in field,
// empty when they agree.
std::string Differences(const std::vector<ResultsBlock>& blocks, std::string RunLineFields::*field,
                        const char* quote) {
  std::vector<std::pair<std::string, std::vector<int>>> values;
  for (const ResultsBlock& block : blocks) {
    auto found = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == block.run.*field; });
    // The insertion may move the storage, so found is taken anew from its result.
    if (found == values.end()) found = values.insert(values.end(), {block.run.*field, {}});
    found->second.push_back(block.line);
  }
  if (values.size() < 2) return std::string();
  std::string text;
  for (const auto& [value, lines] : values) {
    if (!text.empty()) text += ", ";
    text += quote + value + quote + (lines.size() == 1 ? " (line " : " (lines ");
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(lines[i]);
    text += ")";
  }
  return text;
}

// Adds the name at the end when it is new, which keeps the candidates in order of first
// appearance. The reference holds only until the next call that adds one, so callers ask again for
// each line.
CandidateRuns& RunsOf(std::vector<CandidateRuns>& candidates, const std::string& name) {
  for (CandidateRuns& runs : candidates) {
    if (runs.name == name) return runs;
  }
  candidates.push_back(CandidateRuns{name});
  return candidates.back();
}

}  // namespace

std::string InputFile::Label() const { return tag.empty() ? FileName(path) : tag; }

void Diagnose(const std::string& path, const std::string& message, std::ostream& err) {
  err << Printable(kProgramName + (": " + path) + ": " + message) << "\n";
}

bool LoadInput(const std::string& path, InputFile& file, std::ostream& err) {
  // Replaces the whole of file, so nothing of an earlier load stays in it; path and tag are set
  // even when the read then fails.
  file = InputFile{path, ResultsFileTag(path), {}};
  try {
    file.text = ReadResultsFile(path);
  } catch (const ResultsFileError& error) {
    Diagnose(path, error.reason(), err);
    return false;
  }
  // Both steps append to problems, so they must come before the sort that puts the messages in
  // line order.
  DropEmptyBlocks(file.text);
  ReportRepeatedLines(file.text);
  std::vector<ResultsProblem>& problems = file.text.problems;
  // Stable, so that problems of one line keep the order in which they were found.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const ResultsProblem& a, const ResultsProblem& b) { return a.line < b.line; });
  for (std::size_t i = 0; i < problems.size() && i < kProblemsShown; ++i) {
    err << Printable(kProgramName + (": " + path) + ":" + std::to_string(problems[i].line) + ": " +
                     problems[i].reason)
        << "\n";
  }
  // 23 problems give 20 lines and "3 more problems not shown"; exactly 20 give no such message.
  if (problems.size() > kProblemsShown) {
    Diagnose(path, std::to_string(problems.size() - kProblemsShown) + " more problems not shown", err);
  }
  // Tested after the empty blocks are gone, so a file that held nothing else fails here too, with
  // its problems already printed.
  if (file.text.blocks.empty()) {
    Diagnose(path, "no results block in this file", err);
    return false;
  }
  return true;
}

// Two computers with the same processor and feature texts share a key and count as one machine.
std::string MachineKey(const SystemLineFields& system) {
  return CpuWithoutClock(system.cpu) + " / " + system.features;
}

// Goes over the blocks to find the last benchmark block, to choose those like it, to settle each
// candidate's code version, and to gather the scores in file order. last and kept point into text,
// which must not change meanwhile; the result holds copies.
BenchmarkRuns CollectBenchmarkRuns(const ResultsText& text, bool last_only, const FileRecords* records) {
  BenchmarkRuns out;
  const ResultsBlock* last = nullptr;
  for (const ResultsBlock& block : text.blocks) {
    if (IsBenchmarkBlock(block)) last = &block;
  }
  if (last == nullptr) return out;
  const auto record_of = [records](const ResultsBlock& block) {
    return records != nullptr ? records->Of(block) : nullptr;
  };
  const std::string machine = MachineKey(last->system);
  // Like the last block: the same commit, narrowing, schedule and timing.
  const auto like = [](const RunRecord* record) {
    // The line breaks keep commit and narrowing from running together. A missing record gives no
    // timing text while a present one always does, so blocks without a record are like each other
    // but unlike a block that has one.
    return RunCommit(record) + '\n' + RunNarrowing(record) + '\n' + (record != nullptr ? RunTiming(record) : "");
  };
  const std::string run = like(record_of(*last));
  std::vector<const ResultsBlock*> kept;
  for (const ResultsBlock& block : text.blocks) {
    // With last_only the earlier blocks are passed over before the counts, so they are not
    // reported as left out.
    if (!IsBenchmarkBlock(block) || (last_only && &block != last)) continue;
    // The machine is compared first: a block of another machine is only counted, whatever its
    // record says.
    if (MachineKey(block.system) != machine) {
      ++out.other_machine_blocks;
      continue;
    }
    const RunRecord* record = record_of(block);
    if (records != nullptr && like(record) != run) {
      out.unlike_blocks.push_back("line " + std::to_string(block.line) + " (" + RunLikeness(record) + ")");
      continue;
    }
    kept.push_back(&block);
  }
  // Each candidate's version: that of the latest kept block that records one.
  std::map<std::string, std::string> versions;
  // Goes backwards, and emplace keeps the first value it meets, so the latest known one wins: f1,
  // f2 and unknown in three blocks give f2.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    for (const ReportLineFields& line : (*it)->lines) {
      const std::string* fingerprint = RunFingerprint(record_of(**it), line.name);
      if (fingerprint != nullptr) versions.emplace(line.name, *fingerprint);
    }
  }
  for (const ResultsBlock* block : kept) {
    out.blocks.push_back(*block);
    // Starts afresh for each block. A name is noted before its version is checked, so when the
    // first line is left out, a repeated one does not take its place.
    std::vector<std::string> seen;
    for (const ReportLineFields& line : block->lines) {
      if (!IsScoreLine(line)) continue;
      bool repeated = false;
      for (const std::string& name : seen) repeated = repeated || name == line.name;
      if (repeated) continue;
      seen.push_back(line.name);
      CandidateRuns& runs = RunsOf(out.candidates, line.name);
      const auto version = versions.find(line.name);
      if (version != versions.end()) {
        runs.fingerprint = version->second;
        const std::string* fingerprint = RunFingerprint(record_of(*block), line.name);
        // An unknown fingerprint is not held against a run; only a known and different one leaves
        // it out.
        if (fingerprint != nullptr && *fingerprint != version->second) {
          runs.other_versions.push_back(block->line);
          continue;
        }
      }
      // Success, failure, success gives three flags but two scores, so an index into succeeded
      // does not fit the score vectors.
      runs.succeeded.push_back(line.kind == ReportLineKind::Benchmark);
      if (line.kind == ReportLineKind::BenchmarkFailure) continue;
      runs.digit = line.digit;
      runs.sub_bench1.push_back(line.sub_bench1);
      runs.sub_bench2.push_back(line.sub_bench2);
      runs.total.push_back(line.total);
    }
  }
  return out;
}

bool LoadBenchmarkRuns(const std::string& path, bool last_only, InputFile& file,
                       BenchmarkRuns& runs, std::ostream& err) {
  if (!LoadInput(path, file, err)) return false;
  std::vector<std::string> problems;
  auto records = std::make_shared<const FileRecords>(file, problems);
  for (const std::string& problem : problems) err << Printable(kProgramName + ": " + problem) << "\n";
  // The assignment replaces runs whole, so its records can be stored only afterwards.
  runs = CollectBenchmarkRuns(file.text, last_only, records.get());
  runs.records = std::move(records);
  // Empty only when the file has no benchmark block, since the last one always matches itself.
  if (runs.blocks.empty()) {
    Diagnose(path, "no benchmark block in this file", err);
    return false;
  }
  if (runs.other_machine_blocks > 0) {
    Diagnose(path,
             "left out " + std::to_string(runs.other_machine_blocks) + " benchmark " +
                 (runs.other_machine_blocks == 1 ? "block" : "blocks") + " of other machines; using the " +
                 std::to_string(runs.blocks.size()) + " of the machine of the last block",
             err);
  }
  // The last kept block is the one the others were compared with; its copy still leads to its
  // record, which is found by digest.
  if (!runs.unlike_blocks.empty()) {
    std::string lines;
    for (const std::string& block : runs.unlike_blocks) lines += (lines.empty() ? "" : ", ") + block;
    Diagnose(path,
             "left out " + std::to_string(runs.unlike_blocks.size()) + " benchmark " +
                 (runs.unlike_blocks.size() == 1 ? "block" : "blocks") + " unlike the last (" +
                 RunLikeness(runs.records->Of(runs.blocks.back())) + "): " + lines,
             err);
  }
  for (const CandidateRuns& candidate : runs.candidates) {
    if (candidate.other_versions.empty()) continue;
    std::string lines;
    for (int line : candidate.other_versions) lines += (lines.empty() ? "" : ", ") + std::to_string(line);
    Diagnose(path,
             "left out " + candidate.name + " in the " + (candidate.other_versions.size() == 1 ? "block" : "blocks") +
                 " of line " + lines + ": another version of its code than in its latest block (" +
                 candidate.fingerprint + ")",
             err);
  }
  // Repetitions of one build are comparable; blocks of other builds may
  // differ for that reason alone, which the reader should know.
  const std::string versions = Differences(runs.blocks, &RunLineFields::version, "");
  // This message and the next only inform: the blocks stay in runs and the load still succeeds.
  if (!versions.empty()) Diagnose(path, "blocks of different program versions taken as repetitions: " + versions, err);
  const std::string settings = Differences(runs.blocks, &RunLineFields::compiler_settings, "\"");
  if (!settings.empty()) Diagnose(path, "blocks of different compiler settings taken as repetitions: " + settings, err);
  return true;
}

}  // namespace kestrel::results
