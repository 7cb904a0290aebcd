/*
 * Gives the name and description of each run timing and parses the setting that selects one, with
 * Whole as the default.
 */
#include "benchmark/run_timing.h"

#include <string_view>

namespace kestrel {

const char* TimingName(BenchmarkTiming timing) { return timing == BenchmarkTiming::Slices ? "slices" : "whole"; }

std::string TimingDescription(BenchmarkTiming timing) {
  if (timing == BenchmarkTiming::Slices) {
    return std::string("every run timed in slices of about 1 ms, its time the fastest slice's per loop (") +
           kTimingVariable + "=slices)";
  }
  return std::string("every run timed whole (") + kTimingVariable + " unset)";
}

std::optional<BenchmarkTiming> ParseTiming(const char* value, std::string& error) {
  // Cleared first, so that text left from an earlier call is not taken for a failure of this one.
  error.clear();
  // A string_view must not be built from a null pointer, so an unset variable is read as empty
  // text.
  const std::string_view text(value != nullptr ? value : "");
  if (text.empty() || text == "whole") return BenchmarkTiming::Whole;
  if (text == "slices") return BenchmarkTiming::Slices;
  error = std::string(kTimingVariable) + "=" + std::string(text) +
          " is no timing: it takes slices (every run timed in slices of about 1 ms) or whole (every run timed "
          "whole, as when unset)";
  return std::nullopt;
}

}  // namespace kestrel
