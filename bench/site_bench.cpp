// kestrel-results site over a fleet of 50 machines with 10 Benchmark All
// runs and one Validate All each. The fleet is made from real files: the
// candidates and digits of a real Validate All of the whole catalogue, and
// the scores of a real narrowed Benchmark All, spread over the catalogue and
// scaled per machine and run. The peak resident size of the process is
// reported as a counter.
//
// KESTREL_SITE_BENCH_FLEET=<folder> writes the fleet there and keeps it, for
// timing the executable itself or loading its page in a browser.
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <benchmark/benchmark.h>

#include "app/results/site.h"
#include "platform/file_io.h"

namespace {

namespace fs = std::filesystem;
using kestrel::results::RunSite;
using kestrel::results::SiteOptions;

constexpr int kMachines = 50;
constexpr int kRuns = 10;
const std::string kFixtures = KESTREL_RESULTS_TESTDATA "/fixtures";

std::vector<std::string> Lines(const std::string& path) {
  std::string text;
  kestrel::platform::ReadWholeFile(path, text);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

void WriteFleet(const std::string& root) {
  const std::vector<std::string> validation =
      Lines(kFixtures + "/full/host-1/Trim_1.0.0_Validation_Blended_SSE2_AMD_F26_M2.txt");
  const std::vector<std::string> benchmark =
      Lines(kFixtures + "/site/host-a/Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt");
  std::vector<std::pair<long long, long long>> scores;  // the real run's first block
  for (std::size_t i = 2; i < benchmark.size() && !benchmark[i].empty(); ++i) {
    const std::vector<std::string> f = Fields(benchmark[i]);
    scores.emplace_back(std::stoll(f[2]), std::stoll(f[3]));
  }
  for (int m = 0; m < kMachines; ++m) {
    const std::string folder = root + "/host-" + std::to_string(m + 1);
    fs::create_directories(folder);
    std::ofstream v(folder + "/Trim_1.0.0_Validation_Blended_SSE2_AMD_F26_M2.txt", std::ios::binary);
    // Each machine's own Validate All: a copy of one run would count once.
    char minute[8];
    std::snprintf(minute, sizeof minute, "%02d", m % 60);
    v << "[12/09/26 07:" << minute << validation[0].substr(validation[0].find(':', 13)) << "\r\n";
    for (std::size_t i = 1; i < validation.size(); ++i) v << validation[i] << "\r\n";
    std::ofstream b(folder + "/Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt", std::ios::binary);
    for (int r = 0; r < kRuns; ++r) {
      b << "[12/" << 10 + r << "/26 06:14:12] Running \"kestrel\" benchmark version 1.0.0 with compiler settings: \"R- Q- O+\".\r\n"
        << validation[1] << "\r\n";
      std::size_t c = 0;
      for (std::size_t i = 2; i < validation.size() && !validation[i].empty(); ++i, ++c) {
        const std::vector<std::string> f = Fields(validation[i]);
        const double scale = (0.6 + 0.02 * m) * (1 + 0.01 * ((c * 7 + r * 3 + m) % 5)) * (1 + 0.05 * (c % 9));
        const auto [s1, s2] = scores[c % scores.size()];
        const long long a = std::llround(s1 * scale), d = std::llround(s2 * scale);
        b << f[0] << "\t" << f[1] << "\t" << a << "\t" << d << "\t" << a + d << "\r\n";
      }
      b << "\r\n";
    }
  }
}

long PeakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_SiteOfFiftyMachines(benchmark::State& state) {
  const char* keep = std::getenv("KESTREL_SITE_BENCH_FLEET");
  const std::string root = keep != nullptr ? keep : (fs::temp_directory_path() / "kestrel-site-bench").string();
  fs::remove_all(root);
  WriteFleet(root + "/fleet");
  std::ostringstream out, err;
  for (auto _ : state) {
    if (RunSite(SiteOptions{{root + "/fleet"}, root + "/site"}, out, err) != 0) state.SkipWithError(err.str().c_str());
  }
  state.counters["index_MB"] = static_cast<double>(fs::file_size(root + "/site/index.html")) / 1e6;
  state.counters["peak_RSS_MB"] = static_cast<double>(PeakResidentKilobytes()) / 1024;
  if (keep == nullptr) fs::remove_all(root);
}
BENCHMARK(BM_SiteOfFiftyMachines)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
