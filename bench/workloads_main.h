// The main of a benchmark program that times candidates on the workbench's
// two workloads: builds them from a fresh generator as window creation does,
// runs the registered benchmarks and releases the workloads.
#pragma once

#include <benchmark/benchmark.h>

#include "benchmark/random.h"
#include "benchmark/workloads.h"

namespace kestrel::bench {

inline int RunOverWorkloads(int argc, char** argv) {
  RandomSeed = 0;
  FillSubBench1Strings();
  FillSubBench2Strings();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ReleaseWorkloads();
  return 0;
}

}  // namespace kestrel::bench
