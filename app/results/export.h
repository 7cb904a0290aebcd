// kestrel-results export: a benchmark results file in Google Benchmark's
// JSON or CSV layout on standard output, so that its compare.py and the
// dashboards that read its output take Kestrel results.
#pragma once

#include <iosfwd>
#include <string>

namespace kestrel::results {

struct ExportOptions {
  std::string file;
  std::string format = "json";  // "json" or "csv"
  bool last = false;            // the last benchmark block only
};

// Nanoseconds per candidate call behind a score: the score is the fastest
// run's seconds × scale, and a run makes loops × strings calls.
double NanosecondsPerCall(long long score, double scale, long long calls_per_run);
long long SubBench1CallsPerRun();
long long SubBench2CallsPerRun();

// 0 when the file had a benchmark block, 1 when not.
int RunExport(const ExportOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kestrel::results
