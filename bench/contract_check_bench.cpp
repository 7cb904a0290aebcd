// What the contract check costs. BM_ContractCheck runs it in this process
// on one candidate, with the default parameters. BM_ContractCatalogue is
// Validate All under KESTREL_CHECK=contract over the whole catalogue (or
// KESTREL_CANDIDATES), as the workbench runs it: one sandboxed child per
// candidate, as many at a time as there are processors. And
// BM_ContractCatalogueInProcess checks every candidate in turn in this
// process, printing the table of outcomes and times on standard error.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "candidate_timing.h"
#include "candidates/registration.h"
#include "pass_figures.h"
#include "catalogue/catalogue.h"
#include "shell/main_form.h"
#include "validation/contract_check.h"

namespace kestrel {
namespace {

void BM_ContractCheck(benchmark::State& state, const char* name) {
  const TrimFunction func = bench::ShippedCandidate(name);
  if (func == nullptr) {
    state.SkipWithError("no such candidate");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(RunContractCheck(func));
  state.counters["calls"] = static_cast<double>(ContractCaseCount());
}
BENCHMARK_CAPTURE(BM_ContractCheck, Trim_RTL_Pas_1_a, "Trim_RTL_Pas_1_a")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ContractCheck, Trim_QAB_IA32_19_a, "Trim_QAB_IA32_19_a")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ContractCatalogue(benchmark::State& state) {
  if (FunctionList.empty()) RegisterAllCandidates();
  MainFormEnvironment environment = MainFormEnvironment::Real({});
  if (std::getenv("KESTREL_CANDIDATES_PROGRAM") == nullptr) environment.candidates_program = KESTREL_SHIPPED_PROGRAM;
  environment.validation_check = "contract";
  environment.write_diagnostic = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  bench::NoWindow window;
  TMainForm form(window, std::move(environment));
  form.FormCreate();
  for (auto _ : state) {
    form.ReportRichEdit.Clear();
    form.ValidateAllButtonClick();
  }
  int failed = 0;
  for (const std::string& line : form.ReportRichEdit.Lines()) failed += line.ends_with("Failed") ? 1 : 0;
  state.counters["candidates"] = static_cast<double>(form.FunctionSelectionRadioGroup.Count());
  state.counters["failed"] = failed;
}
BENCHMARK(BM_ContractCatalogue)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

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
