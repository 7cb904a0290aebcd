// The structure of the host's drift at the scale of single runs: every
// candidate's sub-benchmarks as the workbench times them (ten runs each),
// with the drift gauge and a dependent integer loop timed beside every run,
// in one process pinned where it starts. One CSV line a run:
//
//   pass,candidate,sub-benchmark,run,start ns,run ns,gauge ns,integer loop ns
//
// (run 10 is the reading after the last run, with no run time). This is
// what showed that on a KVM guest the host switches within seconds between
// a fast and a slow speed: the gauge reads about 1.5 ms or about 2.4 ms,
// candidates slow down by 1.2 to 1.75 times in a slow stretch, and the
// integer loop sees nothing of it.
//
//   KESTREL_CANDIDATES='*_a' taskset -c 3 bench_drift_runs [passes] > runs.csv   (default 2)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmark/drift_gauge.h"
#include "benchmark/random.h"
#include "benchmark/timing.h"
#include "benchmark/workloads.h"
#include "candidates/registration.h"
#include "catalogue/catalogue.h"
#include "catalogue/narrowing.h"
#include "platform/counter.h"

namespace kestrel {
namespace {

int64_t Now() {
  int64_t value = 0;
  if (!platform::QueryPerformanceCounter(value)) {
    std::fprintf(stderr, "QueryPerformanceCounter failed\n");
    std::exit(1);
  }
  return value;
}

int Main(int argc, char** argv) {
  const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  RegisterAllCandidates();
  if (const char* patterns = std::getenv("KESTREL_CANDIDATES")) NarrowFunctionList(SplitCandidatePatterns(patterns));
  SortFunctionList();
  RandomSeed = 0;
  FillSubBench1Strings();
  FillSubBench2Strings();
  PrepareDriftGauge(kGaugeWorkload);
  PrepareDriftGauge(GaugeWorkload::DependentIntegers);
  ReadDriftGauge(kGaugeWorkload, kGaugeRuns);  // out of the cold start
  int64_t frequency = 0;
  platform::QueryPerformanceFrequency(frequency);
  const int64_t started = Now();
  for (int pass = 1; pass <= passes; ++pass) {
    for (const TFunctionEntry& entry : FunctionList) {
      for (int sub = 1; sub <= 2; ++sub) {
        struct Beside {
          int64_t at, gauge, integers;
        };
        std::vector<Beside> beside;
        std::vector<int64_t> run_times;
        const auto read = [&](int) {
          const int64_t at = Now() - started;
          const int64_t gauge = TimeGaugeRun(kGaugeWorkload);
          beside.push_back({at, gauge, TimeGaugeRun(GaugeWorkload::DependentIntegers)});
        };
        if (sub == 1) {
          RunSubBench(entry.Func, SubBench1Strings, SubBench1NoOfLoops, SubBench1Scale, frequency, run_times, {}, read);
        } else {
          RunSubBench(entry.Func, SubBench2Strings, SubBench2NoOfLoops, SubBench2Scale, frequency, run_times, {}, read);
        }
        for (std::size_t run = 0; run < beside.size(); ++run) {
          std::printf("%d,%s,%d,%zu,%lld,%lld,%lld,%lld\n", pass, entry.Name.c_str(), sub, run,
                      static_cast<long long>(beside[run].at),
                      static_cast<long long>(run < run_times.size() ? run_times[run] : 0),
                      static_cast<long long>(beside[run].gauge), static_cast<long long>(beside[run].integers));
        }
        std::fflush(stdout);
      }
    }
  }
  ReleaseWorkloads();
  return 0;
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) { return kestrel::Main(argc, argv); }
