#include "app/results/export.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <ostream>

#include "app/results/results_input.h"
#include "app/results/statistics.h"
#include "benchmark/timing.h"
#include "benchmark/workloads.h"

namespace kestrel::results {

namespace {

using nlohmann::ordered_json;

// One value of a sub-benchmark: a timed repetition, an aggregate of the
// timed ones, or a note of the runs that have no time.
struct Entry {
  std::string name;
  std::string run_name;
  int family_index = 0;
  int repetitions = 1;
  int repetition_index = 0;       // repetitions only
  std::string aggregate;          // "mean", "median", "stddev", "cv", "failed", "zero"; empty for a repetition
  long long iterations = 0;
  double ns = 0;
  double score = 0;
  char digit = 0;
  std::string error;              // failed and zero notes: why they hold no time
};

// Failed runs and scores of 0 have no time that a ratio could use (a time of
// 0 makes any geometric mean 0, and the failure line's 9999 is no score).
// They are left out of the timed repetitions, so that counts, aggregates and
// U tests all see the same runs, and stay visible as entries of their own
// that carry no time: tools that compare times pass over them.
bool IsUntimed(const Entry& e) { return !e.error.empty(); }

struct SubBench {
  const char* suffix;
  const std::vector<long long> CandidateRuns::*scores;
  double scale;
  long long calls;
};

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

double StandardDeviation(const std::vector<double>& values) {
  const double mean = Mean(values);
  double sum = 0;
  for (double v : values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / static_cast<double>(values.size() - 1));
}

std::string OfBlocks(std::size_t count, std::size_t blocks) {
  return std::to_string(count) + " of " + std::to_string(blocks) + (blocks == 1 ? " block" : " blocks");
}

// Every timed repetition of each sub-benchmark of each candidate, then its
// aggregates, in the order Google Benchmark reports repetitions, then the
// notes of its failed and zero runs. zero_names collects the sub-benchmarks
// that scored 0 somewhere.
std::vector<Entry> Entries(const BenchmarkRuns& runs, std::vector<std::string>& zero_names) {
  const SubBench subs[] = {
      {"/SubBench1", &CandidateRuns::sub_bench1, SubBench1Scale, SubBench1CallsPerRun()},
      {"/SubBench2", &CandidateRuns::sub_bench2, SubBench2Scale, SubBench2CallsPerRun()},
  };
  std::vector<Entry> entries;
  int family = 0;
  for (const CandidateRuns& candidate : runs.candidates) {
    const std::size_t blocks = candidate.succeeded.size();
    const std::size_t failed =
        static_cast<std::size_t>(std::count(candidate.succeeded.begin(), candidate.succeeded.end(), false));
    for (const SubBench& sub : subs) {
      const std::vector<long long>& scores = candidate.*sub.scores;
      Entry base;
      base.name = base.run_name = candidate.name + sub.suffix;
      base.family_index = family++;
      base.digit = candidate.digit;
      std::vector<double> ns, raw;
      for (long long score : scores) {
        if (score == 0) continue;
        ns.push_back(NanosecondsPerCall(score, sub.scale, sub.calls));
        raw.push_back(static_cast<double>(score));
      }
      const std::size_t zeros = scores.size() - ns.size();
      base.repetitions = static_cast<int>(ns.size());
      for (std::size_t r = 0; r < ns.size(); ++r) {
        Entry e = base;
        e.repetition_index = static_cast<int>(r);
        e.iterations = sub.calls;
        e.ns = ns[r];
        e.score = raw[r];
        entries.push_back(e);
      }
      if (ns.size() >= 2) {
        const struct {
          const char* name;
          double ns, score;
        } aggregates[] = {
            {"mean", Mean(ns), Mean(raw)},
            {"median", Median(ns), Median(raw)},
            {"stddev", StandardDeviation(ns), StandardDeviation(raw)},
            {"cv", StandardDeviation(ns) / Mean(ns), StandardDeviation(raw) / Mean(raw)},
        };
        for (const auto& a : aggregates) {
          Entry e = base;
          e.name = base.name + "_" + a.name;
          e.aggregate = a.name;
          e.iterations = static_cast<long long>(ns.size());
          e.ns = a.ns;
          e.score = a.score;
          entries.push_back(e);
        }
      }
      const auto note = [&](const char* aggregate, std::string error) {
        Entry e = base;
        e.name = base.name + "_" + aggregate;
        e.aggregate = aggregate;
        e.repetitions = static_cast<int>(blocks);
        e.error = std::move(error);
        entries.push_back(e);
      };
      if (failed > 0) note("failed", "Failed in " + OfBlocks(failed, blocks));
      if (zeros > 0) {
        note("zero", "A score of 0 in " + OfBlocks(zeros, blocks) +
                         ": faster than the score can tell, so no time; left out of the repetitions");
        zero_names.push_back(base.name);
      }
    }
  }
  return entries;
}

std::string Label(const Entry& e) { return e.digit != 0 ? std::string("align ") + e.digit : std::string(); }

void WriteJson(const InputFile& file, const BenchmarkRuns& runs, const std::vector<Entry>& entries,
               std::ostream& out) {
  const ResultsBlock& last = runs.blocks.back();
  ordered_json context;
  context["date"] = last.run.date + " " + last.run.time;
  context["host_name"] = file.Label();
  context["executable"] = last.run.executable;
  context["num_cpus"] = LogicalProcessors(last.system.cpu);
  const std::optional<double> mhz = ClockMegahertz(last.system.cpu);
  context["mhz_per_cpu"] = mhz ? static_cast<long long>(std::llround(*mhz)) : 0;
  context["caches"] = ordered_json::array();
  context["load_avg"] = ordered_json::array();
  context["cpu_description"] = last.system.cpu;
  context["cpu_features"] = last.system.features;
  context["os_description"] = last.system.os;
  context["kestrel_version"] = last.run.version;
  context["compiler_settings"] = last.run.compiler_settings;
  context["blocks"] = runs.blocks.size();

  ordered_json benchmarks = ordered_json::array();
  for (const Entry& e : entries) {
    ordered_json b;
    b["name"] = e.name;
    b["family_index"] = e.family_index;
    b["per_family_instance_index"] = 0;
    b["run_name"] = e.run_name;
    b["run_type"] = e.aggregate.empty() ? "iteration" : "aggregate";
    b["repetitions"] = e.repetitions;
    if (e.aggregate.empty()) b["repetition_index"] = e.repetition_index;
    b["threads"] = 1;
    if (!e.aggregate.empty()) b["aggregate_name"] = e.aggregate;
    if (IsUntimed(e)) {
      if (!Label(e).empty()) b["label"] = Label(e);
      b["error_occurred"] = true;
      b["error_message"] = e.error;
      benchmarks.push_back(b);
      continue;
    }
    if (!e.aggregate.empty()) b["aggregate_unit"] = e.aggregate == "cv" ? "percentage" : "time";
    b["iterations"] = e.iterations;
    b["real_time"] = e.ns;
    b["cpu_time"] = e.ns;
    b["time_unit"] = "ns";
    if (!Label(e).empty()) b["label"] = Label(e);
    // A repetition's score is the whole number of the file.
    if (e.aggregate.empty()) {
      b["score"] = static_cast<long long>(e.score);
    } else {
      b["score"] = e.score;
    }
    benchmarks.push_back(b);
  }
  ordered_json root;
  root["context"] = context;
  root["benchmarks"] = benchmarks;
  // The files are 8-bit text; bytes that are no UTF-8 become U+FFFD rather
  // than an export that stops half-way.
  out << root.dump(2, ' ', false, ordered_json::error_handler_t::replace) << "\n";
}

std::string CsvEscape(const std::string& text) {
  std::string escaped = "\"";
  for (char c : text) escaped += c == '"' ? std::string("\"\"") : std::string(1, c);
  return escaped + "\"";
}

void WriteCsv(const std::vector<Entry>& entries, std::ostream& out) {
  out << "name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,label,"
         "error_occurred,error_message,\"score\"\n";
  for (const Entry& e : entries) {
    out << CsvEscape(e.name) << ",";
    if (IsUntimed(e)) {
      out << ",,,,,,";
      if (!Label(e).empty()) out << CsvEscape(Label(e));
      out << ",true," << CsvEscape(e.error) << ",\n";
      continue;
    }
    out << e.iterations << "," << e.ns << "," << e.ns << ",ns,,,";
    if (!Label(e).empty()) out << CsvEscape(Label(e));
    out << ",,," << e.score << "\n";
  }
}

}  // namespace

double NanosecondsPerCall(long long score, double scale, long long calls_per_run) {
  return static_cast<double>(score) / scale / static_cast<double>(calls_per_run) * 1e9;
}

long long SubBench1CallsPerRun() { return static_cast<long long>(SubBench1NoOfLoops) * SubBench1NoOfStrings; }

long long SubBench2CallsPerRun() { return static_cast<long long>(SubBench2NoOfLoops) * SubBench2NoOfStrings; }

int RunExport(const ExportOptions& options, std::ostream& out, std::ostream& err) {
  InputFile file;
  BenchmarkRuns runs;
  if (!LoadBenchmarkRuns(options.file, options.last, file, runs, err)) return 1;
  std::vector<std::string> zero_names;
  const std::vector<Entry> entries = Entries(runs, zero_names);
  if (!zero_names.empty()) {
    constexpr std::size_t kNamed = 5;
    std::string names;
    for (std::size_t i = 0; i < zero_names.size() && i < kNamed; ++i) names += (i > 0 ? ", " : "") + zero_names[i];
    if (zero_names.size() > kNamed) names += " and " + std::to_string(zero_names.size() - kNamed) + " more";
    Diagnose(options.file,
             "scores of 0 have no time and no ratio, and are left out of the repetitions of " + names +
                 " (see their _zero entries)",
             err);
  }
  if (options.format == "csv") {
    WriteCsv(entries, out);
  } else {
    WriteJson(file, runs, entries, out);
  }
  return 0;
}

}  // namespace kestrel::results
