// What the contract check costs: BM_ContractCheck runs it in this process
// on one candidate (the reference routine's registration, then the slowest
// shipped candidate's), with the default parameters. The whole catalogue
// under the workbench's parallelism is `KESTREL_CHECK=contract kestrel -V`,
// timed by BM_ContractCatalogue as the table of every candidate's outcome
// (printed once, on standard error).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "candidates/registration.h"
#include "catalogue/catalogue.h"
#include "validation/contract_check.h"

namespace kestrel {
namespace {

TrimFunction Candidate(const std::string& name) {
  if (FunctionList.empty()) RegisterAllCandidates();
  for (const TFunctionEntry& entry : FunctionList) {
    if (entry.Name == name) return entry.Func;
  }
  return nullptr;
}

void BM_ContractCheck(benchmark::State& state, const char* name) {
  const TrimFunction func = Candidate(name);
  if (func == nullptr) {
    state.SkipWithError("no such candidate");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(RunContractCheck(func));
  state.counters["calls"] = static_cast<double>(ContractCaseCount());
}
BENCHMARK_CAPTURE(BM_ContractCheck, Trim_RTL_Pas_1_a, "Trim_RTL_Pas_1_a")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ContractCheck, Trim_MVT_Pas_1_a, "Trim_MVT_Pas_1_a")->Unit(benchmark::kMillisecond)->Iterations(3);

// Every registered candidate once, one after the other in this process:
// the table of outcomes, and the sum the workbench spreads over its
// children.
void BM_ContractCatalogueInProcess(benchmark::State& state) {
  if (FunctionList.empty()) RegisterAllCandidates();
  for (auto _ : state) {
    for (const TFunctionEntry& entry : FunctionList) {
      const auto start = std::chrono::steady_clock::now();
      const auto failure = RunContractCheck(entry.Func);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "%s\t%.2f s\t%s\n", entry.Name.c_str(), seconds,
                   failure ? FailureText(failure->line).c_str() : "Passed");
    }
  }
}
BENCHMARK(BM_ContractCatalogueInProcess)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace kestrel

BENCHMARK_MAIN();
