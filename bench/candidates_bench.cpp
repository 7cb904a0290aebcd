// Every registered candidate on both workloads, in catalogue order. Reports
// ns_per_call: the time of one pass over a workload divided by its elements,
// with one result variable reused across calls as the workbench does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "benchmark/workloads.h"
#include "candidate_timing.h"
#include "candidates/registration.h"
#include "catalogue/catalogue.h"
#include "workloads_main.h"

int main(int argc, char** argv) {
  kestrel::RegisterAllCandidates();
  kestrel::SortFunctionList();
  for (const kestrel::TFunctionEntry& entry : kestrel::FunctionList) {
    benchmark::RegisterBenchmark((entry.Name + "/SubBench1").c_str(), kestrel::bench::TimeWorkload, entry.Func,
                                 &kestrel::SubBench1Strings);
    benchmark::RegisterBenchmark((entry.Name + "/SubBench2").c_str(), kestrel::bench::TimeWorkload, entry.Func,
                                 &kestrel::SubBench2Strings);
  }
  return kestrel::bench::RunOverWorkloads(argc, argv);
}
