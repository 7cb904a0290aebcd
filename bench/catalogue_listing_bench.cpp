// What the workbench's start-up catalogue costs: every module's program
// checked (its SHA-256 and program headers) and run for its part in a child
// of its own, one after the other, as the workbench does now; against the
// one program of all modules answering once, as it did before each module
// had a program of its own.
#include <benchmark/benchmark.h>

#include "platform/child_process.h"
#include "shell/candidate_program.h"
#include "shell/module_programs.h"

namespace kestrel {
namespace {

void BM_EveryModulesProgram(benchmark::State& state) {
  const std::vector<ModuleProgram> modules = ReadModuleManifest(KESTREL_MODULES_MANIFEST);
  for (auto _ : state) benchmark::DoNotOptimize(LoadModuleCatalogues(modules).entries.size());
  state.counters["programs"] = static_cast<double>(modules.size());
}
BENCHMARK(BM_EveryModulesProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

// The checks alone, without the children.
void BM_ChecksOfEveryModulesProgram(benchmark::State& state) {
  const std::vector<ModuleProgram> modules = ReadModuleManifest(KESTREL_MODULES_MANIFEST);
  for (auto _ : state) {
    for (const ModuleProgram& module : modules) benchmark::DoNotOptimize(ModuleProgramProblem(module));
  }
}
BENCHMARK(BM_ChecksOfEveryModulesProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneProgramOfAllModules(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LoadCatalogue(KESTREL_SHIPPED_PROGRAM).entries.size());
}
BENCHMARK(BM_OneProgramOfAllModules)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
  kestrel::platform::PrepareProcessForChildren();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
