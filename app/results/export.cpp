#include "app/results/export.h"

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

// One measured value of a sub-benchmark: a repetition or an aggregate.
struct Entry {
  std::string name;
  std::string run_name;
  int family_index = 0;
  int repetitions = 1;
  int repetition_index = 0;       // repetitions only
  std::string aggregate;          // "mean", "median", "stddev", "cv"; empty for a repetition
  long long iterations = 0;
  double ns = 0;
  double score = 0;
  char digit = 0;
  bool failed = false;
};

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

// Every repetition of each sub-benchmark of each candidate, then its
// aggregates, in the order Google Benchmark reports repetitions.
std::vector<Entry> Entries(const BenchmarkRuns& runs) {
  const SubBench subs[] = {
      {"/SubBench1", &CandidateRuns::sub_bench1, SubBench1Scale, SubBench1CallsPerRun()},
      {"/SubBench2", &CandidateRuns::sub_bench2, SubBench2Scale, SubBench2CallsPerRun()},
  };
  std::vector<Entry> entries;
  int family = 0;
  for (const CandidateRuns& candidate : runs.candidates) {
    for (const SubBench& sub : subs) {
      const std::vector<long long>& scores = candidate.*sub.scores;
      Entry base;
      base.name = base.run_name = candidate.name + sub.suffix;
      base.family_index = family++;
      base.repetitions = static_cast<int>(candidate.succeeded.size());
      base.digit = candidate.digit;
      std::vector<double> ns, raw;
      for (std::size_t r = 0; r < candidate.succeeded.size(); ++r) {
        Entry e = base;
        e.repetition_index = static_cast<int>(r);
        if (!candidate.succeeded[r]) {
          e.failed = true;
          entries.push_back(e);
          continue;
        }
        const long long score = scores[ns.size()];
        e.iterations = sub.calls;
        e.ns = NanosecondsPerCall(score, sub.scale, sub.calls);
        e.score = static_cast<double>(score);
        ns.push_back(e.ns);
        raw.push_back(e.score);
        entries.push_back(e);
      }
      if (ns.size() < 2) continue;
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
        e.repetitions = static_cast<int>(ns.size());
        e.iterations = static_cast<long long>(ns.size());
        e.ns = a.ns;
        e.score = a.score;
        entries.push_back(e);
      }
    }
  }
  return entries;
}

std::string Label(const Entry& e) { return e.digit != 0 ? std::string("align ") + e.digit : std::string(); }

void WriteJson(const InputFile& file, const BenchmarkRuns& runs, std::ostream& out) {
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
  for (const Entry& e : Entries(runs)) {
    ordered_json b;
    b["name"] = e.name;
    b["family_index"] = e.family_index;
    b["per_family_instance_index"] = 0;
    b["run_name"] = e.run_name;
    b["run_type"] = e.aggregate.empty() ? "iteration" : "aggregate";
    b["repetitions"] = e.repetitions;
    if (e.aggregate.empty()) b["repetition_index"] = e.repetition_index;
    b["threads"] = 1;
    if (!e.aggregate.empty()) {
      b["aggregate_name"] = e.aggregate;
      b["aggregate_unit"] = e.aggregate == "cv" ? "percentage" : "time";
    }
    if (e.failed) {
      b["error_occurred"] = true;
      b["error_message"] = "Failed";
    }
    b["iterations"] = e.iterations;
    b["real_time"] = e.ns;
    b["cpu_time"] = e.ns;
    b["time_unit"] = "ns";
    if (!Label(e).empty()) b["label"] = Label(e);
    // A repetition's score is the whole number of the file.
    if (!e.failed && e.aggregate.empty()) b["score"] = static_cast<long long>(e.score);
    if (!e.failed && !e.aggregate.empty()) b["score"] = e.score;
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

void WriteCsv(const BenchmarkRuns& runs, std::ostream& out) {
  out << "name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,label,"
         "error_occurred,error_message,\"score\"\n";
  for (const Entry& e : Entries(runs)) {
    out << CsvEscape(e.name) << ",";
    if (e.failed) {
      out << ",,,,,,,true," << CsvEscape("Failed") << "\n";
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
  if (options.format == "csv") {
    WriteCsv(runs, out);
  } else {
    WriteJson(file, runs, out);
  }
  return 0;
}

}  // namespace kestrel::results
