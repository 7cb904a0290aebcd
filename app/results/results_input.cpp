#include "app/results/results_input.h"

#include <ostream>

#include "report/results_file.h"

namespace kestrel::results {

namespace {

// A file that is not a results file at all is reported in a few lines, not
// one per line.
constexpr std::size_t kProblemsShown = 20;

std::string FileName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

CandidateRuns& RunsOf(std::vector<CandidateRuns>& candidates, const std::string& name) {
  for (CandidateRuns& runs : candidates) {
    if (runs.name == name) return runs;
  }
  candidates.push_back(CandidateRuns{name});
  return candidates.back();
}

}  // namespace

std::string InputFile::Label() const { return tag.empty() ? FileName(path) : tag; }

bool LoadInput(const std::string& path, InputFile& file, std::ostream& err) {
  file = InputFile{path, ResultsFileTag(path), {}};
  try {
    file.text = ReadResultsFile(path);
  } catch (const FileError& error) {
    err << error.what() << "\n";
    return false;
  }
  const std::vector<ResultsProblem>& problems = file.text.problems;
  for (std::size_t i = 0; i < problems.size() && i < kProblemsShown; ++i) {
    err << path << ":" << problems[i].line << ": " << problems[i].reason << "\n";
  }
  if (problems.size() > kProblemsShown) {
    err << path << ": " << problems.size() - kProblemsShown << " more problems not shown\n";
  }
  if (file.text.blocks.empty()) {
    err << path << ": no results block in this file\n";
    return false;
  }
  return true;
}

std::string MachineKey(const SystemLineFields& system) {
  return CpuWithoutClock(system.cpu) + " / " + system.features;
}

BenchmarkRuns CollectBenchmarkRuns(const ResultsText& text, bool last_only) {
  BenchmarkRuns out;
  const ResultsBlock* last = nullptr;
  for (const ResultsBlock& block : text.blocks) {
    if (block.run.kind == "benchmark") last = &block;
  }
  if (last == nullptr) return out;
  const std::string machine = MachineKey(last->system);
  for (const ResultsBlock& block : text.blocks) {
    if (block.run.kind != "benchmark" || (last_only && &block != last)) continue;
    if (MachineKey(block.system) != machine) {
      ++out.other_machine_blocks;
      continue;
    }
    out.blocks.push_back(block);
    std::vector<std::string> seen;
    for (const ReportLineFields& line : block.lines) {
      if (line.kind != ReportLineKind::Benchmark && line.kind != ReportLineKind::BenchmarkFailure) continue;
      bool repeated = false;
      for (const std::string& name : seen) repeated = repeated || name == line.name;
      if (repeated) continue;
      seen.push_back(line.name);
      CandidateRuns& runs = RunsOf(out.candidates, line.name);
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
  runs = CollectBenchmarkRuns(file.text, last_only);
  if (runs.blocks.empty()) {
    err << path << ": no benchmark block in this file\n";
    return false;
  }
  if (runs.other_machine_blocks > 0) {
    err << path << ": left out " << runs.other_machine_blocks << " benchmark "
        << (runs.other_machine_blocks == 1 ? "block" : "blocks")
        << " of other machines; using the " << runs.blocks.size() << " of the machine of the last block\n";
  }
  return true;
}

}  // namespace kestrel::results
