// What a whole validation run costs against the calls it cannot avoid.
//
// BM_ValidationSuite runs RunValidationSuite on "Trim_RTL_Pas_1_a".
// BM_BareSuiteCalls makes the same calls of that candidate and of
// ReferenceTrim on the same kinds of input, directly, with the inputs built
// beforehand wherever that is possible (for the three-character strings
// only the three bytes are written, in place): no guard, no shield, no
// comparison. The suite's own overhead is the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "benchmark/random.h"
#include "candidate_timing.h"
#include "candidates/registration.h"
#include "catalogue/catalogue.h"
#include "validation/validation_suite.h"

namespace kestrel {
namespace {

void BM_ValidationSuite(benchmark::State& state) {
  CurrentFunction = bench::ShippedCandidate("Trim_RTL_Pas_1_a");
  std::vector<TTestSet> data_set;
  BuildValidationDataSet(data_set);
  const ValidationHost host;
  for (auto _ : state) {
    if (!RunValidationSuite(data_set, host)) state.SkipWithError("the candidate failed");
  }
  ReleaseValidationStrings();
}
BENCHMARK(BM_ValidationSuite)->Unit(benchmark::kMillisecond)->Iterations(5);

// The generated inputs of tests 4, 5, 6 and 10, built once.
std::vector<StringVar> GrownInputs() {
  std::vector<StringVar> inputs;
  std::string text;
  for (int k = 0; k < kRandomGrowIterations; ++k) {  // test 4
    text.push_back(static_cast<char>(RandomInt(255)));
    inputs.emplace_back(text.data(), static_cast<int32_t>(text.size()));
  }
  text.clear();
  for (int k = 0; k < kRandomGrowIterations; ++k) {  // test 5
    text.insert(text.begin(), static_cast<char>(RandomInt(255)));
    inputs.emplace_back(text.data(), static_cast<int32_t>(text.size()));
  }
  text.clear();
  for (int k = 0; k < kRandomGrowIterations; ++k) {  // test 6
    text.insert(text.begin(), static_cast<char>(RandomInt(255)));
    text.push_back(static_cast<char>(RandomInt(255)));
    inputs.emplace_back(text.data(), static_cast<int32_t>(text.size()));
  }
  text.clear();
  for (int k = 0; k < kSignificantIterations; ++k) {  // test 10
    text.insert(text.begin(), static_cast<char>(33 + RandomInt(222)));
    inputs.emplace_back(text.data(), static_cast<int32_t>(text.size()));
  }
  return inputs;
}

void BM_BareSuiteCalls(benchmark::State& state) {
  TrimFunction candidate = bench::ShippedCandidate("Trim_RTL_Pas_1_a");
  const std::vector<StringVar> grown = GrownInputs();
  // Tests 14 and 15: one long string each whose length field is set per call.
  std::string blanks(kBlankRunIterations, ' ');
  StringVar spaces(blanks.data(), kBlankRunIterations);
  blanks[0] = 'A';
  StringVar a_spaces(blanks.data(), kBlankRunIterations);
  StringVar short_input("ABC", 3);
  StringVar result;
  StringVar expected;

  for (auto _ : state) {
    for (const StringVar& input : grown) {
      ReferenceTrim(input.get(), expected.address());
      candidate(input.get(), result.address());
    }
    // Tests 7, 8 and 9.
    for (int length = 1; length <= 3; ++length) {
      LengthField(short_input.get()) = length;
      const int count = 1 << (8 * length);
      for (int code = 0; code < count; ++code) {
        for (int i = 0; i < length; ++i) short_input.get()[i] = static_cast<char>(code >> (8 * (length - 1 - i)));
        ReferenceTrim(short_input.get(), expected.address());
        candidate(short_input.get(), result.address());
      }
    }
    LengthField(short_input.get()) = 3;
    for (int k = 0; k < kBlankRunIterations; ++k) {  // test 14 (k = 0: the empty string)
      LengthField(spaces.get()) = k;
      candidate(k == 0 ? nullptr : spaces.get(), result.address());
    }
    for (int k = 0; k < kBlankRunIterations; ++k) {  // test 15
      LengthField(a_spaces.get()) = k + 1;
      candidate(a_spaces.get(), result.address());
    }
    LengthField(spaces.get()) = kBlankRunIterations;
    LengthField(a_spaces.get()) = kBlankRunIterations;
    benchmark::DoNotOptimize(result.get());
  }
}
BENCHMARK(BM_BareSuiteCalls)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace kestrel

BENCHMARK_MAIN();
