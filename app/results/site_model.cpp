#include "app/results/site_model.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "app/results/relative.h"
#include "app/results/statistics.h"
#include "benchmark/spread.h"
#include "catalogue/catalogue.h"
#include "platform/file_io.h"

namespace kestrel::results {

namespace fs = std::filesystem;

namespace {

// The results files under a folder, in name order so that the page is the
// same however the file system lists them. Symbolic links to folders are not
// followed: a link back up would walk for ever.
std::vector<std::string> ResultsFilesUnder(const std::string& folder, std::vector<std::string>& problems) {
  std::vector<std::string> paths;
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (!error && fs::is_regular_file(status) && !ResultsFileTag(folder).empty()) return {folder};
  if (error || !fs::is_directory(status)) {
    problems.push_back(folder + ": left out: " + (error ? error.message() : "not a folder of results files"));
    return paths;
  }
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    if (path.extension() != ".txt" || it->is_directory(error)) continue;
    if (ResultsFileTag(path.string()).empty()) {
      problems.push_back(path.string() + ": left out: the name is no results-file name");
      continue;
    }
    paths.push_back(path.string());
  }
  if (error) problems.push_back(folder + ": " + error.message());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The folder of a machine as the page names it: the part below the folder
// given ("host-a" of fleet/host-a), or the given folder's own name for
// files that sit in it directly; with several folders given, under that
// folder's name, so that host-a of two fleets stays apart.
std::string DisplayFolder(const std::string& given, const std::string& parent, bool several) {
  const fs::path base = fs::path(given).lexically_normal();
  std::string name = base.filename().string();
  if (name.empty()) name = base.parent_path().filename().string();
  if (name.empty() || name == ".") name = fs::absolute(base).lexically_normal().filename().string();
  if (fs::is_regular_file(given)) return fs::path(parent).filename().string();
  const fs::path below = fs::path(parent).lexically_normal().lexically_relative(base);
  if (below.empty() || below == ".") return name;
  return several ? name + "/" + below.string() : below.string();
}

std::string ClockText(const std::string& cpu) {
  const std::optional<double> mhz = ClockMegahertz(cpu);
  if (!mhz) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MHz", *mhz);
  return text;
}

std::string RunText(const ResultsBlock& block) { return block.run.date + " " + block.run.time; }

// The later of two blocks: by date where both can be read, else the second.
bool NotEarlier(const SiteBlock& later, const SiteBlock& earlier) {
  return !(later.when && earlier.when && *later.when < *earlier.when);
}

void Summarise(SiteMachine& machine) {
  const SiteBlock* last = nullptr;
  for (const auto* list : {&machine.validations, &machine.benchmarks}) {
    for (const SiteBlock& block : *list) {
      if (last == nullptr || NotEarlier(block, *last)) last = &block;
    }
  }
  machine.os = last->block->system.os;
  machine.clock = ClockText(last->block->system.cpu);
  machine.processors = LogicalProcessors(last->block->system.cpu);
  machine.last_run = RunText(*last->block);

  // Per candidate its totals and ratios over the blocks.
  std::map<std::string, std::vector<double>> totals, ratios;
  for (const SiteBlock& site_block : machine.benchmarks) {
    const std::optional<ReportLineFields> reference = BlockReference(*site_block.block);
    machine.has_reference = machine.has_reference || reference.has_value();
    std::set<std::string> seen;
    for (const ReportLineFields& line : site_block.block->lines) {
      if (line.kind != ReportLineKind::Benchmark || !seen.insert(line.name).second) continue;
      totals[line.name].push_back(static_cast<double>(line.total));
      if (reference) ratios[line.name].push_back(Ratio(line.total, reference->total));
    }
  }
  if (machine.benchmarks.size() >= 2) {
    std::vector<double> spreads;
    for (const auto& [name, values] : totals) {
      if (values.size() < 2) continue;
      const auto [low, high] = std::minmax_element(values.begin(), values.end());
      spreads.push_back(Spread(*low, *high));
    }
    if (!spreads.empty()) machine.spread = Median(spreads);
  }
  for (const auto& [name, values] : ratios) machine.ratios.emplace_back(name, Median(values));
}

const double* RatioOn(const SiteMachine& machine, const std::string& name) {
  const auto found = std::lower_bound(machine.ratios.begin(), machine.ratios.end(), name,
                                      [](const auto& entry, const std::string& n) { return entry.first < n; });
  return found != machine.ratios.end() && found->first == name ? &found->second : nullptr;
}

Ranking RankAcrossMachines(const std::vector<SiteMachine>& machines) {
  Ranking ranking;
  std::set<std::string> names;
  for (std::size_t m = 0; m < machines.size(); ++m) {
    if (!machines[m].has_reference) continue;
    ranking.columns.push_back(static_cast<int>(m));
    for (const auto& [name, ratio] : machines[m].ratios) names.insert(name);
  }
  for (const std::string& name : names) {
    RankedCandidate candidate{name};
    std::vector<double> present;
    ApartCandidate unranked{name};
    for (int m : ranking.columns) {
      const double* ratio = RatioOn(machines[m], name);
      candidate.ratios.push_back(ratio != nullptr ? std::optional<double>(*ratio) : std::nullopt);
      if (ratio != nullptr) present.push_back(*ratio);
      (ratio != nullptr ? unranked.measured_on : unranked.missing_on).push_back(m);
    }
    // Missing somewhere: listed apart, and ranked too when two machines have it.
    const bool ranked = present.size() >= 2;
    if (!unranked.missing_on.empty()) {
      unranked.ranked = ranked;
      ranking.apart.push_back(std::move(unranked));
    }
    if (!ranked) continue;
    candidate.mean = GeometricMean(present);
    ranking.ranked.push_back(std::move(candidate));
  }
  std::stable_sort(ranking.ranked.begin(), ranking.ranked.end(),
                   [](const RankedCandidate& a, const RankedCandidate& b) { return a.mean < b.mean; });
  // Each machine's own order among the ranked candidates it measured.
  for (RankedCandidate& candidate : ranking.ranked) candidate.ranks.assign(ranking.columns.size(), 0);
  for (std::size_t c = 0; c < ranking.columns.size(); ++c) {
    std::vector<RankedCandidate*> order;
    for (RankedCandidate& candidate : ranking.ranked) {
      if (candidate.ratios[c]) order.push_back(&candidate);
    }
    std::stable_sort(order.begin(), order.end(), [c](const RankedCandidate* a, const RankedCandidate* b) {
      return *a->ratios[c] < *b->ratios[c];
    });
    for (std::size_t i = 0; i < order.size(); ++i) order[i]->ranks[c] = static_cast<int>(i + 1);
  }
  return ranking;
}

ValidationMatrix MatrixOfVerdicts(const std::vector<SiteMachine>& machines) {
  ValidationMatrix matrix;
  std::map<std::string, ValidationRow> rows;
  for (std::size_t m = 0; m < machines.size(); ++m) {
    if (machines[m].validations.empty()) continue;
    const std::size_t column = matrix.columns.size();
    matrix.columns.push_back(static_cast<int>(m));
    const SiteBlock* latest = &machines[m].validations.front();
    for (const SiteBlock& block : machines[m].validations) {
      if (NotEarlier(block, *latest)) latest = &block;
    }
    for (const ReportLineFields& line : latest->block->lines) {
      if (line.kind != ReportLineKind::Verdict) continue;
      ValidationRow& row = rows[line.name];
      row.name = line.name;
      row.verdicts.resize(column + 1);
      // Validate All does not clear the pane, so a block may hold an
      // earlier verdict of the same candidate: the last line is this run's.
      row.verdicts[column] = line.passed ? "Passed" : "Failed";
    }
  }
  for (auto& [name, row] : rows) {
    row.verdicts.resize(matrix.columns.size());
    row.failed_somewhere = std::find(row.verdicts.begin(), row.verdicts.end(), "Failed") != row.verdicts.end();
    matrix.rows.push_back(std::move(row));
  }
  std::stable_sort(matrix.rows.begin(), matrix.rows.end(), [](const ValidationRow& a, const ValidationRow& b) {
    return a.failed_somewhere && !b.failed_somewhere;
  });
  return matrix;
}

int ReadNumber(const std::string& text, std::size_t& at) {
  int value = 0;
  const std::size_t start = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 4) value = value * 10 + (text[at++] - '0');
  return at == start ? -1 : value;
}

}  // namespace

std::string SiteMachine::Name() const { return folder + " (" + cpu + ")"; }

std::optional<long long> RunTimestamp(const RunLineFields& run) {
  std::size_t at = 0;
  const std::string& d = run.date;
  const int a = ReadNumber(d, at);
  if (a < 0 || at >= d.size()) return std::nullopt;
  const char separator = d[at++];
  const int b = ReadNumber(d, at);
  if (b < 0 || at >= d.size() || d[at++] != separator) return std::nullopt;
  const int c = ReadNumber(d, at);
  if (c < 0 || at != d.size()) return std::nullopt;
  int year = 0, month = 0, day = 0;
  if (separator == '-') {
    year = a, month = b, day = c;  // 2026-12-22
  } else if (separator == '.') {
    day = a, month = b, year = c;  // 22.12.2026
  } else if (separator == '/') {
    month = a, day = b, year = c;  // 12/22/26
  } else {
    return std::nullopt;
  }
  if (year < 100) year += 2000;
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;

  at = 0;
  const std::string& t = run.time;
  const int hour = ReadNumber(t, at);
  int minute = 0, second = 0;
  if (hour < 0 || at >= t.size() || t[at++] != ':' || (minute = ReadNumber(t, at)) < 0) return std::nullopt;
  if (at < t.size() && t[at] == ':') {
    ++at;
    second = ReadNumber(t, at);
  }
  int h = hour;
  const std::string rest = t.substr(at);
  if (rest.find("PM") != std::string::npos && h < 12) h += 12;
  if (rest.find("AM") != std::string::npos && h == 12) h = 0;
  return ((((static_cast<long long>(year) * 100 + month) * 100 + day) * 100 + h) * 100 + minute) * 100 + second;
}

bool IsUtf8Text(const std::string& bytes, int& line) {
  line = 1;
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n') ++line;
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (c >= 0xF5) length = 0;
    if (length == 0 || i + length > bytes.size()) return false;
    unsigned code = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

SiteModel BuildSiteModel(const std::vector<std::string>& folders) {
  SiteModel model;
  std::map<std::string, std::size_t> machine_index;  // folder + processor + features
  for (const std::string& folder : folders) {
    for (const std::string& path : ResultsFilesUnder(folder, model.problems)) {
      auto file = std::make_unique<InputFile>();
      std::ostringstream notes;
      const bool loaded = LoadInput(path, *file, notes);
      // The page lists them as FILE:LINE: reason, without the program's name.
      const std::string prefix = kProgramName + ": ";
      std::string note;
      for (std::istringstream lines(notes.str()); std::getline(lines, note);) {
        model.problems.push_back(note.rfind(prefix, 0) == 0 ? note.substr(prefix.size()) : note);
      }
      if (!loaded) continue;
      std::string bytes;
      int bad_line = 0;
      if (platform::ReadWholeFile(path, bytes) && !IsUtf8Text(bytes, bad_line)) {
        model.problems.push_back(path + ":" + std::to_string(bad_line) +
                                 ": bytes that are no UTF-8 text; the file is left out");
        continue;
      }
      const std::string parent = fs::path(path).parent_path().string();
      const std::string shown = DisplayFolder(folder, parent, folders.size() > 1);
      for (const ResultsBlock& block : file->text.blocks) {
        const bool benchmark = block.run.kind == "benchmark";
        if (!benchmark && block.run.kind != "validation") continue;
        const std::string key = parent + '\n' + MachineKey(block.system);
        auto [it, fresh] = machine_index.emplace(key, model.machines.size());
        if (fresh) {
          SiteMachine machine;
          machine.folder = shown;
          machine.tag = file->tag;
          machine.cpu = CpuWithoutClock(block.system.cpu);
          machine.features = block.system.features;
          model.machines.push_back(std::move(machine));
        }
        SiteMachine& machine = model.machines[it->second];
        (benchmark ? machine.benchmarks : machine.validations)
            .push_back(SiteBlock{file.get(), &block, RunTimestamp(block.run)});
        ++model.usable_blocks;
        for (const ReportLineFields& line : block.lines) {
          const std::string author = ExtractAuthorCode(line.name);
          if (std::find(model.authors.begin(), model.authors.end(), author) == model.authors.end()) {
            model.authors.push_back(author);
          }
        }
      }
      model.files.push_back(std::move(file));
    }
  }
  std::sort(model.authors.begin(), model.authors.end());
  for (SiteMachine& machine : model.machines) {
    // Oldest first across files; blocks of one file keep their order.
    // Where a date cannot be read, the blocks keep the order they were read in.
    for (auto* list : {&machine.validations, &machine.benchmarks}) {
      const bool dated = std::all_of(list->begin(), list->end(), [](const SiteBlock& b) { return b.when.has_value(); });
      if (!dated) continue;
      std::stable_sort(list->begin(), list->end(),
                       [](const SiteBlock& a, const SiteBlock& b) { return *a.when < *b.when; });
    }
    Summarise(machine);
  }
  model.ranking = RankAcrossMachines(model.machines);
  model.validation = MatrixOfVerdicts(model.machines);
  return model;
}

}  // namespace kestrel::results
