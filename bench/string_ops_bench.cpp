// Cost of the string operations that sit inside every timed candidate call.
#include <benchmark/benchmark.h>

#include "candidates/counted_string.h"

namespace {

// StringAssign of a heap string into a variable and the release of the share:
// one atomic increment and one atomic decrement, no lock, no allocation.
void BM_ShareAndRelease(benchmark::State& state) {
  kestrel::StringVar source("0123456789", 10);
  CountedString var = nullptr;
  for (auto _ : state) {
    StringAssign(&var, source.get());
    StringClear(&var);
    benchmark::DoNotOptimize(var);
  }
}
BENCHMARK(BM_ShareAndRelease);

// A 10-byte StringCopy into a variable that holds the previous copy: one
// allocation, one byte move and one release per call.
void BM_StringCopy10(benchmark::State& state) {
  kestrel::StringVar source("  0123456789  ", 14);
  CountedString var = nullptr;
  for (auto _ : state) {
    StringCopy(source.get(), 3, 10, &var);
    benchmark::DoNotOptimize(var);
  }
  StringClear(&var);
}
BENCHMARK(BM_StringCopy10);

// StringSetLength on the sole owner to a length of the same storage size:
// resized in place, no allocation.
void BM_SetLengthInPlace(benchmark::State& state) {
  CountedString var = StringNew(12);
  int32_t n = 10;
  for (auto _ : state) {
    StringSetLength(&var, n);
    n ^= 1;
    benchmark::DoNotOptimize(var);
  }
  StringClear(&var);
}
BENCHMARK(BM_SetLengthInPlace);

}  // namespace

BENCHMARK_MAIN();
