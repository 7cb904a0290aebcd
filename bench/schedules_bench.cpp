// Ways of ranking the candidates on this machine, side by side, each taken
// twice: Benchmark All in the default schedule (each candidate's runs back
// to back, list order) and in the spread schedule (runs spread over the
// whole run, KESTREL_INTERLEAVE=runs), each with every run timed whole and
// timed in slices (KESTREL_TIMING=slices), and the candidates under Google
// Benchmark with random interleaving (as bench_candidates
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=5
// --benchmark_min_time=0.2, pinned to one processor, the fastest repetition
// of each sub-benchmark, in score units). For each method it prints the
// spread between the passes raw and drift-corrected and the passes' rank
// agreement (Spearman), the spread among each candidate's alignment copies,
// the two whole runs' agreement (Spearman of the totals, median and largest
// spread of the totals as ratios to Trim_RTL_Pas_1_a), the time each run
// took, and the load average around it. Every figure of a Benchmark All is
// its scores before rounding. Google Benchmark has no passes and no gauge:
// its "passes" are the fastest of its odd and of its even repetitions, and
// nothing is drift-corrected.
//
//   KESTREL_CANDIDATES='Trim_RTL_*,Trim_QAB_IA32_1*_a' bench_schedules [methods]
//
// `methods` picks and orders them: l (default), r (spread), L (default,
// slices), R (spread, slices), g (Google Benchmark), and D (spread, slices,
// with the layout every child draws for itself in place of the one fixed
// layout that slice timing gives them: what the fixed layout does);
// "lrLRg" by default,
// each method's two runs back to back. `--gap=MINUTES` instead runs every method once, waits until
// that long after the first round began, and runs them all again in the
// same order, so each method's two runs start about MINUTES apart on the
// same host.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/pass_order.h"
#include "benchmark/run_timing.h"
#include "benchmark/random.h"
#include "benchmark/timing.h"
#include "benchmark/workloads.h"
#include "candidate_timing.h"
#include "candidates/registration.h"
#include "catalogue/catalogue.h"
#include "platform/priority.h"
#include "platform/system_files.h"
#include "shell/main_form.h"
#include "pass_figures.h"

namespace kestrel {
namespace {

using bench::PassFigures;

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " " + five;
}

// One whole run of a method.
struct RunFigures {
  double seconds = 0;
  std::string load_before, load_after;
  PassFigures passes;
  bool corrected = true;  // false: the method has no gauge
};

struct Method {
  std::string name;
  std::vector<RunFigures> runs;
};

RunFigures BenchmarkAllRun(TMainForm& form) {
  RunFigures figures;
  figures.load_before = LoadAverage();
  form.ReportRichEdit.Clear();
  const auto started = std::chrono::steady_clock::now();
  form.StartBenchmarkRun();
  form.BenchmarkAllButtonClick(false);
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  figures.load_after = LoadAverage();
  figures.passes = bench::FiguresOfPasses(form.Stability(), /*unrounded=*/true);
  form.CollectPassFigures();
  form.ReportStability();
  return figures;
}

// Every repetition of every sub-benchmark, in ns per call.
class Collector : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const auto counter = run.counters.find("ns_per_call");
      if (counter != run.counters.end()) times[run.benchmark_name()].push_back(counter->second.value);
    }
  }
  std::map<std::string, std::vector<double>> times;
};

// A candidate's total in the workbench's score units, from its two
// sub-benchmarks' times per call.
double ScoreUnits(double ns1, double ns2) {
  const double calls1 = static_cast<double>(SubBench1NoOfStrings) * SubBench1NoOfLoops;
  const double calls2 = static_cast<double>(SubBench2NoOfStrings) * SubBench2NoOfLoops;
  return ns1 * 1e-9 * calls1 * SubBench1Scale + ns2 * 1e-9 * calls2 * SubBench2Scale;
}

RunFigures GoogleBenchmarkRun() {
  RunFigures figures;
  figures.corrected = false;
  figures.load_before = LoadAverage();
  Collector collector;
  const auto started = std::chrono::steady_clock::now();
  benchmark::RunSpecifiedBenchmarks(&collector);
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  figures.load_after = LoadAverage();
  const auto fastest = [](const std::vector<double>& times, int parity) {
    double best = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
      if (parity >= 0 && static_cast<int>(i % 2) != parity) continue;
      if (best == 0 || times[i] < best) best = times[i];
    }
    return best;
  };
  for (const TFunctionEntry& entry : FunctionList) {
    const auto& t1 = collector.times[entry.Name + "/SubBench1"];
    const auto& t2 = collector.times[entry.Name + "/SubBench2"];
    if (t1.size() < 2 || t2.size() < 2) continue;
    for (int parity = 0; parity < 2; ++parity) {
      figures.passes.raw[parity].push_back(ScoreUnits(fastest(t1, parity), fastest(t2, parity)));
    }
    figures.passes.raw_names.push_back(entry.Name);
    figures.passes.best[entry.Name] = ScoreUnits(fastest(t1, -1), fastest(t2, -1));
  }
  return figures;
}

void PrintLargest(const bench::Spreads& spreads) {
  if (!spreads.largest_names.empty()) std::printf("      largest: %s\n", spreads.largest_names.c_str());
}

void PrintMethod(const Method& method) {
  std::printf("\n%s\n", method.name.c_str());
  for (std::size_t run = 0; run < method.runs.size(); ++run) {
    const RunFigures& r = method.runs[run];
    const bench::Spreads raw = bench::Summarise(r.passes.raw[0], r.passes.raw[1], r.passes.raw_names);
    std::printf("  run %zu: %.0f s (load average %s before, %s after)\n", run + 1, r.seconds, r.load_before.c_str(),
                r.load_after.c_str());
    std::printf("    pass spread raw: median %.2f %%, largest %.2f %%, %d above 3 %%; Spearman %.3f over %zu\n",
                raw.median, raw.largest, raw.above_3, bench::Spearman(r.passes.raw[0], r.passes.raw[1]),
                r.passes.raw[0].size());
    PrintLargest(raw);
    const bench::Spreads copies = bench::SpreadsOfCopies(r.passes.best);
    std::printf("    alignment copies: median %.2f %%, largest %.2f %%\n", copies.median, copies.largest);
    PrintLargest(copies);
    if (r.corrected) {
      const bench::Spreads corrected =
          bench::Summarise(r.passes.corrected[0], r.passes.corrected[1], r.passes.corrected_names);
      std::printf("    drift-corrected: median %.2f %%, largest %.2f %%, %d above 3 %%; Spearman %.3f over %zu"
                  " (%d left out: measured in a slow stretch)\n",
                  corrected.median, corrected.largest, corrected.above_3,
                  bench::Spearman(r.passes.corrected[0], r.passes.corrected[1]), r.passes.corrected[0].size(),
                  r.passes.slow);
      PrintLargest(corrected);
    } else {
      std::printf("    drift-corrected: none (no gauge)\n");
    }
  }
  if (method.runs.size() < 2) return;
  const bench::RunAgreement agreement = bench::AgreementOfRuns(method.runs[0].passes.best, method.runs[1].passes.best);
  if (!agreement.reference) {
    std::printf("  the two runs: %s is not in both, no ratios; raw Spearman %.3f\n", bench::kReference,
                agreement.raw_spearman);
    return;
  }
  std::printf("  the two runs, totals as ratios to %s: Spearman %.3f, median spread %.2f %%, largest %.2f %%\n",
              bench::kReference, agreement.relative_spearman, agreement.relative.median, agreement.relative.largest);
  PrintLargest(agreement.relative);
}

int Main(int argc, char** argv) {
  std::string methods = "lrLRg";
  double gap_minutes = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--gap=", 0) == 0) {
      char* end = nullptr;
      gap_minutes = std::strtod(arg.c_str() + 6, &end);
      if (end == arg.c_str() + 6 || *end != '\0' || gap_minutes < 0) {
        std::fprintf(stderr, "bench_schedules: --gap takes a number of minutes, not %s\n", arg.c_str() + 6);
        return 2;
      }
    } else {
      methods = arg;
    }
  }
  // What each Benchmark All method sets.
  struct Way {
    char letter;
    const char* name;
    BenchmarkSchedule schedule;
    BenchmarkTiming timing;
    std::optional<bool> fixed_layout;  // unset: as the workbench chooses
  };
  static const Way kWays[] = {
      {'l', "Benchmark All, default schedule", BenchmarkSchedule::List, BenchmarkTiming::Whole, {}},
      {'r', "Benchmark All, spread schedule (KESTREL_INTERLEAVE=runs)", BenchmarkSchedule::Runs, BenchmarkTiming::Whole,
       {}},
      {'L', "Benchmark All, default schedule, slices (KESTREL_TIMING=slices)", BenchmarkSchedule::List,
       BenchmarkTiming::Slices, {}},
      {'R', "Benchmark All, spread schedule, slices (KESTREL_INTERLEAVE=runs KESTREL_TIMING=slices)",
       BenchmarkSchedule::Runs, BenchmarkTiming::Slices, {}},
      {'D', "Benchmark All, spread schedule, slices, a layout drawn afresh for every child", BenchmarkSchedule::Runs,
       BenchmarkTiming::Slices, false},
  };
  const auto way_of = [](char letter) -> const Way* {
    for (const Way& way : kWays) {
      if (way.letter == letter) return &way;
    }
    return nullptr;
  };
  for (const char method : methods) {
    if (method != 'g' && way_of(method) == nullptr) {
      std::fprintf(stderr, "bench_schedules: unknown method %c (l, r, L, R, D or g)\n", method);
      return 2;
    }
  }
  RegisterAllCandidates();
  MainFormEnvironment environment = MainFormEnvironment::Real({});
  if (std::getenv("KESTREL_CANDIDATES_PROGRAM") == nullptr) environment.candidates_program = KESTREL_SHIPPED_PROGRAM;
  environment.write_diagnostic = [](const std::string& line) { std::printf("  %s\n", line.c_str()); };
  bench::NoWindow window;
  // Every form builds the (shared) workloads: from the same seed, the same.
  const uint32_t seed = RandomSeed;
  std::map<char, std::unique_ptr<TMainForm>> forms;
  for (const char method : methods) {
    const Way* way = way_of(method);
    if (way == nullptr || forms.count(method)) continue;
    MainFormEnvironment env = environment;
    env.schedule = way->schedule;
    env.timing = way->timing;
    env.fixed_layout = way->fixed_layout;
    env.interleave_seed.reset();
    if (way->schedule == BenchmarkSchedule::Runs) env.interleave_seed = std::random_device{}();
    RandomSeed = seed;
    forms[method] = std::make_unique<TMainForm>(window, env);
    forms[method]->FormCreate();
  }
  if (forms.empty()) {
    // Google Benchmark alone still needs the catalogue and the workloads.
    forms['l'] = std::make_unique<TMainForm>(window, environment);
    forms['l']->FormCreate();
  }
  platform::SetCurrentThreadPriority(platform::ThreadPriority::Highest);
  std::printf("%d candidates, load average %s\n", forms.begin()->second->FunctionSelectionRadioGroup.Count(),
              LoadAverage().c_str());

  // Google Benchmark over the same catalogue and workloads, in this
  // process, pinned to the processor it starts on.
  for (const TFunctionEntry& entry : FunctionList) {
    benchmark::RegisterBenchmark((entry.Name + "/SubBench1").c_str(), kestrel::bench::TimeWorkload, entry.Func, &SubBench1Strings);
    benchmark::RegisterBenchmark((entry.Name + "/SubBench2").c_str(), kestrel::bench::TimeWorkload, entry.Func, &SubBench2Strings);
  }
  const char* flags[] = {argv[0], "--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=5",
                         "--benchmark_min_time=0.2"};
  int flag_count = static_cast<int>(std::size(flags));
  benchmark::Initialize(&flag_count, const_cast<char**>(flags));

  std::vector<Method> done(methods.size());
  const auto run_method = [&](std::size_t index) {
    Method& m = done[index];
    const char method = methods[index];
    if (const Way* way = way_of(method)) {
      m.name = way->name;
      m.runs.push_back(BenchmarkAllRun(*forms.at(method)));
    } else {
      m.name = "Google Benchmark, random interleaving, 5 repetitions of at least 0.2 s, pinned";
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(platform::CurrentProcessor(), &one);
      cpu_set_t all;
      sched_getaffinity(0, sizeof all, &all);
      sched_setaffinity(0, sizeof one, &one);
      m.runs.push_back(GoogleBenchmarkRun());
      sched_setaffinity(0, sizeof all, &all);
    }
    std::printf("%s: run %zu took %.0f s\n", m.name.c_str(), m.runs.size(), m.runs.back().seconds);
    std::fflush(stdout);
  };
  if (gap_minutes > 0) {
    const auto round_began = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < methods.size(); ++i) run_method(i);
    const auto second_round = round_began + std::chrono::duration<double>(gap_minutes * 60);
    const double wait = std::chrono::duration<double>(second_round - std::chrono::steady_clock::now()).count();
    if (wait > 0) {
      std::printf("waiting %.0f s for the second round\n", wait);
      std::fflush(stdout);
      std::this_thread::sleep_until(second_round);
    }
    for (std::size_t i = 0; i < methods.size(); ++i) run_method(i);
  } else {
    for (std::size_t i = 0; i < methods.size(); ++i) {
      run_method(i);
      run_method(i);
      PrintMethod(done[i]);
      std::fflush(stdout);
    }
  }

  std::printf("\nAll methods\n");
  for (const Method& m : done) PrintMethod(m);
  // Each Benchmark All method's time against the default schedule's and
  // the spread schedule's, timed whole.
  for (const char base : {'l', 'r'}) {
    const auto at = methods.find(base);
    if (at == std::string::npos) continue;
    const Method& m = done[at];
    for (std::size_t index = 0; index < methods.size(); ++index) {
      if (methods[index] == base || methods[index] == 'g') continue;
      const Method& other = done[index];
      for (std::size_t run = 0; run < std::min(m.runs.size(), other.runs.size()); ++run) {
        std::printf("time of run %zu, %s against %s: %.3f\n", run + 1, other.name.c_str(), m.name.c_str(),
                    other.runs[run].seconds / m.runs[run].seconds);
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) { return kestrel::Main(argc, argv); }
