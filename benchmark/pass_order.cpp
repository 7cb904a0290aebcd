/*
 * Produces the measuring order of one pass and translates the schedule setting between its text,
 * its enum value and its description. InterleavedOrder keeps its generator state in a local
 * variable, so calls do not influence one another. ParseSchedule reads the value, and the two
 * naming functions turn the result back into text.
 */
#include "benchmark/pass_order.h"

#include <numeric>
#include <string_view>
#include <utility>

namespace kestrel {

namespace {

// splitmix64: one well-mixed 64-bit value per step, the same everywhere.
uint64_t Next(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

}  // namespace

std::vector<int> InterleavedOrder(int count, uint32_t seed, int pass) {
  std::vector<int> order(static_cast<std::size_t>(count > 0 ? count : 0));
  std::iota(order.begin(), order.end(), 0);
  // Seed and pass fill separate halves, so different pairs start from different states: seed 1
  // with pass 2 gives 0x0000000100000002.
  uint64_t state = (static_cast<uint64_t>(seed) << 32) ^ static_cast<uint32_t>(pass);
  // Fisher-Yates; the modulo's bias over at most a few hundred candidates
  // is far below anything a benchmark could notice.
  for (std::size_t i = order.size(); i > 1; --i) {
    // j may equal i - 1, which leaves the entry in place; every position needs that chance for an
    // even shuffle.
    const std::size_t j = static_cast<std::size_t>(Next(state) % i);
    std::swap(order[i - 1], order[j]);
  }
  return order;
}

const char* ScheduleName(BenchmarkSchedule schedule) {
  switch (schedule) {
    case BenchmarkSchedule::Interleave: return "interleave";
    case BenchmarkSchedule::Runs: return "runs";
    case BenchmarkSchedule::List: break;
  }
  return "list";
}

std::string ScheduleDescription(BenchmarkSchedule schedule) {
  switch (schedule) {
    case BenchmarkSchedule::Interleave:
      return std::string("each pass in a random order of the candidates (") + kScheduleVariable + "=1)";
    case BenchmarkSchedule::Runs:
      return std::string("runs spread over the whole run, both passes in every round (") + kScheduleVariable + "=runs)";
    case BenchmarkSchedule::List: break;
  }
  return std::string("list order, each candidate's runs back to back (") + kScheduleVariable + " unset or 0)";
}

std::optional<BenchmarkSchedule> ParseSchedule(const char* value, std::string& error) {
  error.clear();
  // Tested before the string_view is built, because building one from a null pointer is undefined.
  if (value == nullptr) return BenchmarkSchedule::List;
  const std::string_view text(value);
  if (text.empty() || text == "0") return BenchmarkSchedule::List;
  if (text == "1") return BenchmarkSchedule::Interleave;
  if (text == "runs") return BenchmarkSchedule::Runs;
  // Matching is exact, so "Runs" or "01" ends here too.
  error = std::string(kScheduleVariable) + "=" + std::string(text) +
          " is no schedule: it takes 1 (each pass in a random order), runs (each candidate's runs spread over "
          "the whole run) or 0 (list order, as when unset)";
  return std::nullopt;
}

}  // namespace kestrel
