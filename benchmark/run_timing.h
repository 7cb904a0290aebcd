// How each timed run of a sub-benchmark is measured, chosen with
// KESTREL_TIMING: whole, between two counter reads (unset), or in short
// slices of equal loops, the run's time then being what it takes when
// nothing interrupts it (see RunSubBench).
#pragma once

#include <optional>
#include <string>

namespace kestrel {

enum class BenchmarkTiming { Whole, Slices };

inline constexpr const char* kTimingVariable = "KESTREL_TIMING";

// "whole" or "slices", as the run records name them.
const char* TimingName(BenchmarkTiming timing);
// What the timing does, for kestrel-results system and the summaries.
std::string TimingDescription(BenchmarkTiming timing);
// The timing a value of KESTREL_TIMING asks for (nullptr, empty or "whole":
// whole runs); nothing for a value it does not take, with `error` naming
// the values it takes.
std::optional<BenchmarkTiming> ParseTiming(const char* value, std::string& error);

}  // namespace kestrel
