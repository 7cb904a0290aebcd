// Pieces the benchmark programs share over the shipped candidates: one
// candidate by name, and one Google Benchmark of a candidate over a workload.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "candidates/counted_string.h"
#include "candidates/registration.h"
#include "catalogue/catalogue.h"

namespace kestrel::bench {

// The shipped candidate of that name (registering the catalogue the first
// time), or nullptr.
inline TrimFunction ShippedCandidate(const std::string& name) {
  if (FunctionList.empty()) RegisterAllCandidates();
  for (const TFunctionEntry& entry : FunctionList) {
    if (entry.Name == name) return entry.Func;
  }
  return nullptr;
}

// Reports ns_per_call: the time of one pass over the workload divided by its
// elements, with one result variable reused across calls as the workbench does.
inline void TimeWorkload(benchmark::State& state, TrimFunction trim, const std::vector<CountedString>* workload) {
  CountedString result = nullptr;
  for (auto _ : state) {
    for (CountedString s : *workload) trim(s, &result);
    benchmark::DoNotOptimize(result);
  }
  StringClear(&result);
  const double calls = static_cast<double>(state.iterations()) * static_cast<double>(workload->size());
  state.counters["ns_per_call"] =
      benchmark::Counter(calls * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace kestrel::bench
