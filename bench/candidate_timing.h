// Pieces the benchmark programs share over the shipped candidates: one
// candidate by name, and one Google Benchmark of a candidate over a workload.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "candidates/counted_string.h"
#include "candidates/registration.h"
#include "catalogue/catalogue.h"
#include "catalogue/narrowing.h"
#include "platform/counter.h"
#include "platform/priority.h"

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

// What a program that times candidates in its own process does first: the
// catalogue as the workbench lists it (sorted), narrowed as
// KESTREL_CANDIDATES narrows the workbench's, and this thread at the
// highest priority allowed. Returns the counter's frequency.
inline int64_t PrepareToTimeCandidates() {
  RegisterAllCandidates();
  SortFunctionList();
  if (const char* patterns = std::getenv(kCandidatesVariable)) NarrowFunctionList(SplitCandidatePatterns(patterns));
  int64_t frequency = 0;
  platform::QueryPerformanceFrequency(frequency);
  platform::SetCurrentThreadPriority(platform::ThreadPriority::Highest);
  return frequency;
}

// Reports ns_per_call: the time of one pass over the workload divided by its
// elements, with one result variable reused across calls as the workbench does.
// The counter is a plain number of nanoseconds: a rate counter would be
// printed with a unit of seconds.
inline void TimeWorkload(benchmark::State& state, TrimFunction trim, const std::vector<CountedString>* workload) {
  CountedString result = nullptr;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (CountedString s : *workload) trim(s, &result);
    benchmark::DoNotOptimize(result);
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  StringClear(&result);
  const double calls = static_cast<double>(state.iterations()) * static_cast<double>(workload->size());
  state.counters["ns_per_call"] = calls > 0 ? elapsed.count() / calls : 0.0;
}

}  // namespace kestrel::bench
