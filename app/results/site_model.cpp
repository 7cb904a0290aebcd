#include "app/results/site_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

#include "app/results/relative.h"
#include "app/results/site.h"
#include "app/results/site_profiles.h"
#include "app/results/statistics.h"
#include "app/results/text_table.h"
#include "benchmark/spread.h"
#include "catalogue/catalogue.h"
#include "platform/file_io.h"
#include "report/block_digest.h"
#include "report/run_record.h"

namespace kestrel::results {

namespace fs = std::filesystem;

namespace {

// Page names longer than this are cut and given a hash of the whole, well
// below the 255 bytes a file name may have.
constexpr std::size_t kLongestPageName = 160;
// Candidates within this many per cent of the leader's mean, or within the
// spread between runs of either, are not told apart.
constexpr double kLeaderNoisePercent = 3.0;
// Trust looks at the spread of a machine's fastest candidates separately:
// those are the ones a reader of the top rows sees.
constexpr std::size_t kLeaders = 10;

// 16 hexadecimal digits of a text, the digest of the blocks.
std::string Hash(const std::string& text) {
  BlockDigest digest;
  digest.Add(text);
  return digest.Hex();
}

std::string ByteHex(unsigned char byte) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", byte);
  return text;
}

// A folder not to read: one of the excluded (the site being written, its
// place), or a site written before, downloads and all.
bool Skipped(const fs::path& folder, const std::vector<fs::path>& excluded) {
  std::error_code error;
  if (fs::exists(folder / kSiteMark, error)) return true;
  const fs::path resolved = ResolvedPath(folder.string());
  return std::any_of(excluded.begin(), excluded.end(), [&](const fs::path& e) { return PathWithin(resolved, e); });
}

// The results files under a folder, in name order so that the page is the
// same however the file system lists them. Symbolic links to folders are not
// followed: a link back up would walk for ever.
std::vector<std::string> ResultsFilesUnder(const std::string& folder, const std::vector<fs::path>& excluded,
                                           std::vector<std::string>& problems) {
  std::vector<std::string> paths;
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (!error && fs::is_regular_file(status) && !ResultsFileTag(folder).empty()) return {folder};
  if (error || !fs::is_directory(status)) {
    problems.push_back(folder + ": left out: " + (error ? error.message() : "not a folder of results files"));
    return paths;
  }
  if (Skipped(folder, excluded)) return paths;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    if (it->is_directory(error)) {
      if (Skipped(path, excluded)) it.disable_recursion_pending();
      continue;
    }
    if (path.extension() != ".txt") continue;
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

// The later of two blocks: by date where both can be read, else the second.
bool NotEarlier(const SiteBlock& later, const SiteBlock& earlier) {
  return !(later.when && earlier.when && *later.when < *earlier.when);
}

std::string Where(const SiteBlock& block) { return block.file->path + ":" + std::to_string(block.block->line); }

// The value at the given share of the sorted values (nearest rank).
double Percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const std::size_t rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// What a run holds: its score and failure lines' names, in name order.
std::vector<std::string> HeldCandidates(const ResultsBlock& block) {
  std::set<std::string> names;
  for (const ReportLineFields& line : block.lines) {
    if (line.kind == ReportLineKind::Benchmark || line.kind == ReportLineKind::BenchmarkFailure) names.insert(line.name);
  }
  return {names.begin(), names.end()};
}

// What sets group b's runs apart from group a's, for a reader: "it holds 5
// candidates, G1 104; schedule spread (G1: default)".
std::string Differences(const RunGroup& b, const RunGroup& a) {
  std::vector<std::string> parts;
  if (b.narrowing.empty() != a.narrowing.empty() || (!b.narrowing.empty() && b.candidates != a.candidates)) {
    parts.push_back("it holds " + b.Holds() + ", " + a.label + " " + a.Holds());
  }
  const auto differ = [&](const char* what, const std::string& x, const std::string& y) {
    if (x != y) parts.push_back(std::string(what) + " " + x + " (" + a.label + ": " + y + ")");
  };
  differ("schedule", b.ScheduleName(), a.ScheduleName());
  differ("timing", b.TimingName(), a.TimingName());
  differ("commit", b.recorded ? (b.commit.empty() ? "unknown" : b.commit) : "unknown (no record)",
         a.recorded ? (a.commit.empty() ? "unknown" : a.commit) : "unknown (no record)");
  differ("check", b.check.empty() ? "none" : b.check, a.check.empty() ? "none" : a.check);
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

// Groups the Benchmark All runs like with like: the candidates they hold,
// schedule, timing, commit and check. The default group, the one ranked on
// the overview, is measured on the most machines, then the most recent.
void GroupRuns(SiteModel& model) {
  std::map<std::string, std::size_t> index;
  for (std::size_t m = 0; m < model.machines.size(); ++m) {
    for (SiteBlock& block : model.machines[m].benchmarks) {
      const RunRecord* record = block.record;
      std::vector<std::string> held = HeldCandidates(*block.block);
      // A narrowed run is like the runs that hold the same candidates. Runs
      // of the whole catalogue are alike whatever they hold: a catalogue may
      // lack a candidate on a processor without its instructions. Runs
      // without a record count as the whole catalogue.
      const bool narrowed = record != nullptr && !record->narrowing.empty();
      std::string key = narrowed ? "narrowed\n" : "whole\n";
      for (const std::string& name : held) key += narrowed ? name + '\n' : "";
      key += record == nullptr ? std::string("\x01") : record->schedule + '\n' + record->timing + '\n' +
                                                           record->commit + '\n' + record->check;
      auto [it, fresh] = index.emplace(key, model.groups.size());
      if (fresh) {
        RunGroup group;
        group.recorded = record != nullptr;
        if (record != nullptr) {
          group.schedule = record->schedule, group.timing = record->timing;
          group.commit = record->commit, group.check = record->check;
        }
        model.groups.push_back(std::move(group));
      }
      RunGroup& group = model.groups[it->second];
      if (narrowed) group.narrowing = record->narrowing;
      std::vector<std::string> all;
      std::set_union(group.candidates.begin(), group.candidates.end(), held.begin(), held.end(), std::back_inserter(all));
      group.candidates = std::move(all);
      group.machines.insert(m);
      ++group.runs;
      group.latest = std::max(group.latest, block.when.value_or(0));
      block.group = static_cast<int>(it->second);
    }
  }
  std::vector<std::size_t> order(model.groups.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const RunGroup &x = model.groups[a], &y = model.groups[b];
    if (x.machines.size() != y.machines.size()) return x.machines.size() > y.machines.size();
    return x.latest > y.latest;
  });
  std::vector<int> position(order.size());
  std::vector<RunGroup> sorted;
  for (std::size_t i = 0; i < order.size(); ++i) {
    position[order[i]] = static_cast<int>(i);
    sorted.push_back(std::move(model.groups[order[i]]));
    sorted.back().label = "G" + std::to_string(i + 1);
  }
  model.groups = std::move(sorted);
  for (SiteMachine& machine : model.machines) {
    for (SiteBlock& block : machine.benchmarks) {
      block.group = position[static_cast<std::size_t>(block.group)];
      if (block.group != 0) {
        const RunGroup& group = model.groups[static_cast<std::size_t>(block.group)];
        block.kept_apart = "in " + group.label + ", not " + model.groups[0].label + ": " +
                           Differences(group, model.groups[0]);
      }
    }
  }
}

// The version of each candidate's code a group's ranking takes: the
// fingerprint of its latest run of the group, where the runs record one.
std::map<std::string, std::string> RankedVersions(const SiteModel& model, int group) {
  std::map<std::string, std::pair<long long, std::string>> latest;
  for (const SiteMachine& machine : model.machines) {
    for (const SiteBlock& block : machine.benchmarks) {
      if (block.group != group) continue;
      for (const ReportLineFields& line : block.block->lines) {
        const std::string* fingerprint = RunFingerprint(block.record, line.name);
        if (fingerprint == nullptr) continue;
        auto [it, fresh] = latest.emplace(line.name, std::make_pair(block.when.value_or(0), *fingerprint));
        if (!fresh && block.when.value_or(0) >= it->second.first) it->second = {block.when.value_or(0), *fingerprint};
      }
    }
  }
  std::map<std::string, std::string> versions;
  for (const auto& [name, found] : latest) versions[name] = found.second;
  return versions;
}

// The machine's latest block, its system, and each candidate's own latest
// verdict over every Validate All that held it.
void Summarise(SiteMachine& machine) {
  const SiteBlock* last = nullptr;
  for (const auto* list : {&machine.validations, &machine.benchmarks}) {
    for (const SiteBlock& block : *list) {
      if (last == nullptr || NotEarlier(block, *last)) last = &block;
      const int allowed = block.allowed;
      machine.least_allowed = machine.least_allowed == 0 ? allowed : std::min(machine.least_allowed, allowed);
      machine.most_allowed = std::max(machine.most_allowed, allowed);
      if (block.record != nullptr && block.record->processors > 0) {
        machine.processors = std::max(machine.processors, block.record->processors);
        machine.processors_recorded = true;
      }
    }
  }
  if (!machine.processors_recorded) machine.processors = machine.most_allowed;
  machine.last = last;
  machine.os = last->block->system.os;
  machine.clock = ClockText(last->block->system.cpu);
  // Oldest first, so a later verdict replaces an earlier one; Validate All
  // does not clear the pane, so a block may hold an earlier verdict of the
  // same candidate: its last line is this run's.
  for (const SiteBlock& block : machine.validations) {
    for (const ReportLineFields& line : block.block->lines) {
      if (line.kind == ReportLineKind::Verdict) machine.validated[line.name] = Verdict{line.passed, &block};
    }
  }
}

// A machine's figures over the runs of one group.
GroupFigures FiguresOf(const SiteMachine& machine, int group, const std::map<std::string, std::string>& versions,
                       std::vector<std::string>& notes) {
  GroupFigures figures;
  // Per candidate its totals and ratios over the group's runs.
  std::map<std::string, std::vector<double>> totals, ratios;
  for (const SiteBlock& site_block : machine.benchmarks) {
    if (site_block.group != group) continue;
    ++figures.used_runs;
    const std::optional<ReportLineFields> reference = BlockReference(*site_block.block);
    const std::optional<double> measured_reference = MeasuredTotal(site_block.record, kReferenceCandidate);
    figures.has_reference = figures.has_reference || reference.has_value();
    std::set<std::string> seen;
    for (const ReportLineFields& line : site_block.block->lines) {
      const bool score = line.kind == ReportLineKind::Benchmark;
      if ((!score && line.kind != ReportLineKind::BenchmarkFailure) || !seen.insert(line.name).second) continue;
      const std::string* fingerprint = RunFingerprint(site_block.record, line.name);
      const auto version = versions.find(line.name);
      if (fingerprint != nullptr && version != versions.end() && *fingerprint != version->second) {
        figures.other_version.insert(line.name);
        notes.push_back(Where(site_block) + ": " + line.name + " of another version of its code (fingerprint " +
                        *fingerprint + ", the ranking's is " + version->second + ") is left out of the ranking");
        continue;
      }
      if (!score) {
        ++figures.failures[line.name];
        continue;
      }
      // The record's unrounded scores where it has them, else the line's.
      const std::optional<double> measured = MeasuredTotal(site_block.record, line.name);
      totals[line.name].push_back(measured ? *measured : static_cast<double>(line.total));
      if (measured && measured_reference && *measured_reference > 0) {
        ratios[line.name].push_back(*measured / *measured_reference);
      } else if (reference) {
        ratios[line.name].push_back(Ratio(line.total, reference->total));
      }
    }
  }
  for (const auto& [name, values] : ratios) {
    MachineRatio& ratio = figures.ratios[name];
    ratio.median = Median(values);
    ratio.low = *std::min_element(values.begin(), values.end());
    ratio.high = *std::max_element(values.begin(), values.end());
    ratio.runs = static_cast<int>(values.size());
  }
  if (figures.used_runs < 2) return figures;
  std::vector<std::pair<double, std::string>> fastest;  // median total, name
  MachineTrust trust;
  trust.runs = figures.used_runs;
  std::vector<double> spreads;
  for (const auto& [name, values] : totals) {
    if (values.size() < 2) continue;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const double spread = Spread(*low, *high);
    spreads.push_back(spread);
    if (spreads.size() == 1 || spread > trust.largest) trust.largest = spread, trust.largest_name = name;
    fastest.emplace_back(Median(values), name);
  }
  if (spreads.empty()) return figures;
  trust.candidates = static_cast<int>(spreads.size());
  trust.median = Median(spreads);
  trust.p90 = Percentile(spreads, 0.9);
  std::sort(fastest.begin(), fastest.end());
  for (std::size_t i = 0; i < fastest.size() && i < kLeaders; ++i) {
    const std::vector<double>& values = totals[fastest[i].second];
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const double spread = Spread(*low, *high);
    if (i == 0 || spread > trust.leaders_largest) trust.leaders_largest = spread, trust.leaders_name = fastest[i].second;
  }
  figures.trust = trust;
  return figures;
}

// Equal within rounding: means of the same ratios taken in another order.
bool Same(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b)); }

// 1 + how many come strictly before: equal values share a rank.
template <typename Value>
void ShareRanks(std::vector<std::pair<double, Value>>& order) {
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  int rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i == 0 || !Same(order[i].first, order[i - 1].first)) rank = static_cast<int>(i + 1);
    *order[i].second = rank;
  }
}

Ranking RankAcrossMachines(const std::vector<SiteMachine>& machines, const std::vector<GroupFigures>& figures) {
  Ranking ranking;
  std::set<std::string> names;
  for (std::size_t m = 0; m < machines.size(); ++m) {
    if (!figures[m].has_reference) continue;
    ranking.columns.push_back(static_cast<int>(m));
    int measured = 0;
    for (const auto& [name, ratio] : figures[m].ratios) names.insert(name), ++measured;
    for (const auto& [name, count] : figures[m].failures) names.insert(name);
    names.insert(figures[m].other_version.begin(), figures[m].other_version.end());
    ranking.measured.push_back(measured);
  }
  std::vector<RankingRow> ranked, unranked;
  for (const std::string& name : names) {
    RankingRow row{name};
    std::vector<double> present;
    bool complete = true;
    for (int m : ranking.columns) {
      const GroupFigures& machine = figures[static_cast<std::size_t>(m)];
      const std::map<std::string, Verdict>& validated = machines[static_cast<std::size_t>(m)].validated;
      RankingCell cell;
      const auto ratio = machine.ratios.find(name);
      if (ratio != machine.ratios.end()) cell.ratio = &ratio->second, present.push_back(ratio->second.median);
      const auto verdict = validated.find(name);
      if (machine.failures.count(name) != 0) {
        cell.state = CellState::Failed;
      } else if (verdict != validated.end() && !verdict->second.passed) {
        cell.state = CellState::FailedValidation;
      } else if (cell.ratio != nullptr) {
        cell.state = CellState::Measured;
      } else if (machine.other_version.count(name) != 0) {
        cell.state = CellState::OtherVersion;
      }
      complete = complete && cell.state == CellState::Measured;
      row.cells.push_back(cell);
    }
    row.measured_on = static_cast<int>(present.size());
    if (!present.empty()) {
      row.mean = GeometricMean(present);
      row.low = *std::min_element(present.begin(), present.end());
      row.high = *std::max_element(present.begin(), present.end());
    }
    row.ranked = complete;
    (complete ? ranked : unranked).push_back(std::move(row));
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const RankingRow& a, const RankingRow& b) { return a.mean < b.mean; });
  std::vector<std::pair<double, int*>> order;
  for (RankingRow& row : ranked) order.emplace_back(row.mean, &row.rank);
  ShareRanks(order);
  // Each machine's own order among the ranked candidates, all measured there.
  for (std::size_t c = 0; c < ranking.columns.size(); ++c) {
    std::vector<std::pair<double, int*>> on_machine;
    for (RankingRow& row : ranked) on_machine.emplace_back(row.cells[c].ratio->median, &row.cells[c].rank);
    ShareRanks(on_machine);
    ranking.ranked_on.push_back(static_cast<int>(ranked.size()));
  }
  for (RankingRow& row : ranked) {
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      if (std::abs(row.cells[c].rank - row.rank) > kRankDisagreement) row.disagreements.push_back(c);
    }
  }
  if (!ranked.empty()) {
    // Not told apart: the gap to the leader's mean is no larger than the
    // larger of 3 % and the largest spread between runs of either; or on
    // some machine the candidate is not behind the leader by more than that.
    const auto largest_spread = [](const RankingRow& row) {
      double largest = 0;
      for (const RankingCell& cell : row.cells) largest = std::max(largest, cell.ratio->Spread());
      return largest;
    };
    const RankingRow& leader = ranked.front();
    const double leader_spread = largest_spread(leader);
    ranking.leader_noise = std::max(kLeaderNoisePercent, leader_spread);
    for (RankingRow& row : ranked) {
      const double noise = std::max({kLeaderNoisePercent, leader_spread, largest_spread(row)});
      bool behind_everywhere = true;
      for (std::size_t c = 0; c < row.cells.size(); ++c) {
        const double here = row.cells[c].ratio->median, first = leader.cells[c].ratio->median;
        behind_everywhere = behind_everywhere && 100 * (here - first) / first > noise;
      }
      row.told_apart = &row != &leader && behind_everywhere && 100 * (row.mean - leader.mean) / leader.mean > noise;
    }
    ranked.front().told_apart = true;
  }
  // The others: those measured on more machines first, then by mean.
  std::stable_sort(unranked.begin(), unranked.end(), [](const RankingRow& a, const RankingRow& b) {
    if (a.measured_on != b.measured_on) return a.measured_on > b.measured_on;
    return a.mean < b.mean;
  });
  ranking.ranked = static_cast<int>(ranked.size());
  ranking.rows = std::move(ranked);
  for (RankingRow& row : unranked) ranking.rows.push_back(std::move(row));
  return ranking;
}

ValidationMatrix MatrixOfVerdicts(const std::vector<SiteMachine>& machines) {
  ValidationMatrix matrix;
  std::map<std::string, ValidationRow> rows;
  for (std::size_t m = 0; m < machines.size(); ++m) {
    if (machines[m].validated.empty()) continue;
    const std::size_t column = matrix.columns.size();
    matrix.columns.push_back(static_cast<int>(m));
    for (const auto& [name, verdict] : machines[m].validated) {
      ValidationRow& row = rows[name];
      row.name = name;
      row.verdicts.resize(column + 1, nullptr);
      row.verdicts[column] = &verdict;
    }
  }
  for (auto& [name, row] : rows) {
    row.verdicts.resize(matrix.columns.size(), nullptr);
    row.failed_somewhere = std::any_of(row.verdicts.begin(), row.verdicts.end(),
                                       [](const Verdict* v) { return v != nullptr && !v->passed; });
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

// Day and month order of a file's '/' dates: any field above 12 settles it,
// and so does a run record's time beside a block.
DateOrder FileDateOrder(const ResultsText& text, const FileRecords& records) {
  bool day_first = false, month_first = false;
  for (const ResultsBlock& block : text.blocks) {
    const std::string& d = block.run.date;
    std::size_t at = 0;
    const int a = ReadNumber(d, at);
    if (a < 0 || at >= d.size() || d[at++] != '/') continue;
    const int b = ReadNumber(d, at);
    if (b < 0) continue;
    day_first = day_first || a > 12;
    month_first = month_first || b > 12;
    const RunRecord* record = records.Of(block);
    if (record == nullptr || record->started.empty() || a == b) continue;
    const long long wall = ParseIsoTime(record->started)->wall;
    const int month = static_cast<int>(wall / 100000000 % 100), day = static_cast<int>(wall / 1000000 % 100);
    day_first = day_first || (a == day && b == month);
    month_first = month_first || (a == month && b == day);
  }
  if (day_first == month_first) return DateOrder::Unknown;  // nothing settles it, or the file contradicts itself
  return day_first ? DateOrder::DayFirst : DateOrder::MonthFirst;
}

}  // namespace

double MachineRatio::Spread() const { return runs < 2 ? 0 : kestrel::Spread(low, high); }

std::string MachineTrust::Grade() const {
  const double worst = std::max(p90, leaders_largest);
  return worst > kTrustPoor ? "poor" : worst > kTrustFair ? "fair" : "good";
}

std::string SiteMachine::Name() const { return folder + " (" + cpu + ")"; }

std::string RunGroup::Holds() const {
  const std::string count = std::to_string(candidates.size()) + (candidates.size() == 1 ? " candidate" : " candidates");
  if (!narrowing.empty()) return count + " (KESTREL_CANDIDATES=" + narrowing + ")";
  return recorded ? "the whole catalogue (" + count + ")" : count + ", narrowing unknown (no record)";
}

std::string RunGroup::DiffersFrom(const RunGroup& other) const { return Differences(*this, other); }

std::string RunGroup::ScheduleName() const { return recorded ? results::ScheduleName(schedule) : "unknown"; }

std::string RunGroup::TimingName() const {
  if (!recorded) return "unknown";
  return timing.empty() ? "default" : timing;
}

std::optional<long long> RunTimestamp(const RunLineFields& run, DateOrder order) {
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
    // 12/22/26 as en_US writes it, 22/12/26 as en_GB does; the same when
    // day and month are one number.
    if (order == DateOrder::Unknown && a != b) return std::nullopt;
    if (order == DateOrder::DayFirst) {
      day = a, month = b, year = c;
    } else {
      month = a, day = b, year = c;
    }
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

std::string IsoDateTime(long long when) {
  const long long second = when % 100, minute = when / 100 % 100, hour = when / 10000 % 100;
  const long long day = when / 1000000 % 100, month = when / 100000000 % 100, year = when / 10000000000;
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", year, month, day, hour, minute, second);
  return text;
}

long long TimestampSeconds(long long when) {
  const long long second = when % 100, minute = when / 100 % 100, hour = when / 10000 % 100;
  const long long d = when / 1000000 % 100, m = when / 100000000 % 100;
  long long y = when / 10000000000;
  // Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = era * 146097 + doe - 719468;
  return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

std::string FileNamePart(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else if (c == '/') {
      out += '+';
    } else {
      out += "~" + ByteHex(c);
    }
  }
  return out;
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

SiteModel BuildSiteModel(const std::vector<std::string>& folders, const std::vector<std::string>& excluded) {
  SiteModel model;
  std::vector<fs::path> skip;
  for (const std::string& path : excluded) skip.push_back(ResolvedPath(path));
  // Every usable block first: a machine's key may come from a record of
  // another of its files.
  struct Found {
    InputFile* file;
    const ResultsBlock* block;
    const RunRecord* record;
    std::optional<long long> when;
    bool ambiguous;
    std::string folder_key;  // folder, processor without counts, features
    std::string shown;
    std::string where;
  };
  std::vector<Found> found;
  for (const std::string& folder : folders) {
    for (const std::string& path : ResultsFilesUnder(folder, skip, model.problems)) {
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
      auto records = std::make_unique<FileRecords>(*file, model.problems);
      const DateOrder order = FileDateOrder(file->text, *records);
      bool ambiguous_dates = false;
      const std::string parent = fs::path(path).parent_path().string();
      const std::string shown = DisplayFolder(folder, parent, folders.size() > 1);
      for (const ResultsBlock& block : file->text.blocks) {
        const bool benchmark = block.run.kind == "benchmark";
        if (!benchmark && block.run.kind != "validation") continue;
        const std::string where = path + ":" + std::to_string(block.line);
        if (!block.closed) {
          model.problems.push_back(where + ": the file ends inside this block, which may still be being "
                                           "written or copied; it is left out");
          continue;
        }
        const RunRecord* record = records->Of(block);
        std::optional<long long> when;
        bool ambiguous = false;
        if (record != nullptr && !record->started.empty()) {
          when = ParseIsoTime(record->started)->wall;
        } else {
          when = RunTimestamp(block.run, order);
          ambiguous = !when && RunTimestamp(block.run, DateOrder::MonthFirst).has_value();
          ambiguous_dates = ambiguous_dates || ambiguous;
        }
        found.push_back(Found{file.get(), &block, record, when, ambiguous,
                              parent + '\n' + CpuWithoutCounts(block.system.cpu) + " / " + block.system.features,
                              shown, where});
      }
      if (ambiguous_dates) {
        model.notes.push_back(path + ": its dates (such as " + Printable(file->text.blocks.front().run.date) +
                              ") may be day/month or month/day, and no date of the file nor a run record settles "
                              "which; they are shown as written, and its runs taken in the order of the file");
      }
      model.files.push_back(std::move(file));
      model.records.push_back(std::move(records));
    }
  }

  // A record names its host by the machine identity and, where a fleet
  // started the run, by the host's name there as well: hosts cloned from
  // one image share the one and differ by the other.
  const auto host_of = [](const RunRecord* record) -> std::pair<std::string, std::string> {
    if (record == nullptr || (record->machine_id.empty() && record->host.empty())) return {};
    return {record->machine_id, record->host};
  };
  // A run without a record belongs to the host that the records of its
  // folder and processor name, when they name one host.
  std::map<std::string, std::set<std::pair<std::string, std::string>>> hosts_of;
  for (const Found& f : found) {
    if (auto host = host_of(f.record); !host.first.empty() || !host.second.empty()) {
      hosts_of[f.folder_key].insert(std::move(host));
    }
  }
  std::map<std::string, std::size_t> machine_index;
  std::map<std::string, std::string> first_seen;  // machine and block digest -> where it was first read
  std::set<std::size_t> keyed_by_processor;
  for (const Found& f : found) {
    auto [identity, host_name] = host_of(f.record);
    if (identity.empty() && host_name.empty()) {
      const auto hosts = hosts_of.find(f.folder_key);
      if (hosts != hosts_of.end() && hosts->second.size() == 1) std::tie(identity, host_name) = *hosts->second.begin();
    }
    const std::string key = identity.empty() && host_name.empty() ? "folder\n" + f.folder_key
                                                                  : "host\n" + identity + '\n' + host_name;
    // One host's block read twice counts once; the same block of two hosts
    // (two that started the same run in the same second) is two runs.
    const auto [first, fresh_block] = first_seen.emplace(key + '\n' + f.block->digest, f.where);
    if (!fresh_block) {
      ++model.duplicate_blocks;
      model.notes.push_back(f.where + ": the same run as " + first->second +
                            " (the same host, run line and lines); it counts once");
      continue;
    }
    auto [it, fresh] = machine_index.emplace(key, model.machines.size());
    if (fresh) {
      SiteMachine machine;
      machine.folder = Printable(f.shown);
      machine.tag = f.file->tag;
      machine.identity = identity;
      machine.host = host_name;
      machine.cpu = CpuWithoutCounts(f.block->system.cpu);
      machine.features = f.block->system.features;
      machine.page = FileNamePart(f.shown) + "@" + FileNamePart(f.file->tag);
      model.machines.push_back(std::move(machine));
      if (identity.empty() && host_name.empty()) keyed_by_processor.insert(it->second);
    }
    SiteMachine& machine = model.machines[it->second];
    SiteBlock block{f.file, f.block, f.when, f.ambiguous, f.record, LogicalProcessors(f.block->system.cpu)};
    (f.block->run.kind == "benchmark" ? machine.benchmarks : machine.validations).push_back(block);
    ++model.usable_blocks;
    for (const ReportLineFields& line : f.block->lines) {
      const std::string author = ExtractAuthorCode(line.name);
      if (std::find(model.authors.begin(), model.authors.end(), author) == model.authors.end()) {
        model.authors.push_back(author);
      }
    }
  }
  std::sort(model.authors.begin(), model.authors.end());
  if (!keyed_by_processor.empty()) {
    std::string names;
    for (std::size_t m : keyed_by_processor) names += (names.empty() ? "" : ", ") + model.machines[m].Name();
    model.notes.push_back("No run record names the host of " + names + ", so each is a folder together with its "
                          "processor (the processor's counts left out, as they change with pinning)");
  }

  // Page names from folder and tag, so that another folder renames none.
  // Two machines of one tag in one folder are told apart by a hash of the
  // processor text and identity; so is a name too long for a file.
  std::map<std::string, std::vector<SiteMachine*>> by_page;
  for (SiteMachine& machine : model.machines) by_page[machine.page].push_back(&machine);
  for (auto& [page, same] : by_page) {
    for (SiteMachine* machine : same) {
      // A fleet's host name only where there is one: pages of earlier
      // sites keep their names.
      const std::string hash = Hash(machine->cpu + " / " + machine->features + " / " + machine->identity +
                                    (machine->host.empty() ? "" : " / " + machine->host))
                                   .substr(8);
      if (same.size() > 1) machine->page += "~" + hash;
      if (machine->page.size() > kLongestPageName) {
        machine->page = machine->page.substr(0, kLongestPageName - 17) + "~" + Hash(machine->page);
      }
      machine->page += ".html";
    }
  }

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
  GroupRuns(model);
  for (std::size_t g = 0; g < model.groups.size(); ++g) {
    RunGroup& group = model.groups[g];
    const std::map<std::string, std::string> versions = RankedVersions(model, static_cast<int>(g));
    for (const SiteMachine& machine : model.machines) {
      group.figures.push_back(FiguresOf(machine, static_cast<int>(g), versions, model.notes));
    }
    group.ranking = RankAcrossMachines(model.machines, group.figures);
  }
  if (!model.groups.empty()) {
    for (std::size_t m = 0; m < model.machines.size(); ++m) {
      static_cast<GroupFigures&>(model.machines[m]) = model.groups[0].figures[m];
    }
    // The overview's ranking is the default group's; its cells point into
    // the group's figures, which stay where they are from here on.
    model.ranking = model.groups[0].ranking;
  }
  // The same processor text in two folders without a recorded host: perhaps
  // one host gathered twice.
  std::map<std::string, std::vector<std::size_t>> by_processor;
  for (std::size_t m : keyed_by_processor) {
    by_processor[model.machines[m].cpu + " / " + model.machines[m].features].push_back(m);
  }
  for (const auto& [processor, same] : by_processor) {
    if (same.size() < 2) continue;
    std::string names;
    for (std::size_t m : same) names += (names.empty() ? "" : ", ") + model.machines[m].folder;
    model.notes.push_back("The folders " + names + " hold the same processor (" + Printable(processor) +
                          ") and no run record that names their hosts: they may be one machine gathered twice, and "
                          "each counts as a machine of its own");
  }
  model.validation = MatrixOfVerdicts(model.machines);
  for (const SiteMachine& machine : model.machines) {
    for (const SiteBlock& block : machine.benchmarks) {
      for (const std::string& name : HeldCandidates(*block.block)) model.panels[name];
    }
  }
  std::size_t panel = 0;
  for (auto& [name, number] : model.panels) number = panel++;
  model.profile_figures = ProfileFigures(folders, model.problems);
  return model;
}

}  // namespace kestrel::results
