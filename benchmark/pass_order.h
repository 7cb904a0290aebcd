// The order in which one pass of Benchmark All measures the candidates: the
// list order, or a random one, so that a slow stretch of the machine falls
// on scattered candidates instead of neighbours in the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

// A permutation of 0 .. count-1 that depends only on seed and pass. It uses
// a generator of its own: the program's random sequence, which the
// workloads and the suite share, is not moved.
std::vector<int> InterleavedOrder(int count, uint32_t seed, int pass);

// How Benchmark All and Bench Test lay out their measurements, chosen with
// KESTREL_INTERLEAVE:
//   List        unset (or 0): each pass in list order, a candidate's ten runs
//               of each sub-benchmark back to back;
//   Interleave  1: the same, each pass in a random order of the candidates;
//   Runs        runs: a candidate's runs spread over the whole Benchmark
//               All, run 1 of every candidate in both passes, then run 2 of
//               every candidate in both passes, and so on, each round in an
//               order of its own.
enum class BenchmarkSchedule { List, Interleave, Runs };

inline constexpr const char* kScheduleVariable = "KESTREL_INTERLEAVE";

// "list", "interleave" or "runs", as the run records name them.
const char* ScheduleName(BenchmarkSchedule schedule);
// What the schedule does, for kestrel-results system and the summaries:
// "runs spread over the whole run, both passes in every round
// (KESTREL_INTERLEAVE=runs)".
std::string ScheduleDescription(BenchmarkSchedule schedule);
// The schedule a value of KESTREL_INTERLEAVE asks for (nullptr: unset);
// nothing for a value it does not take, with `error` saying which it takes.
std::optional<BenchmarkSchedule> ParseSchedule(const char* value, std::string& error);

}  // namespace kestrel
