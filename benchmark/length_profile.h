// The length profile: each candidate timed over a grid of strings that the
// two fixed workloads never hold (long strings, runs of blanks), so that an
// author sees how its time grows with the length and where the blanks lie.
// A cell of the grid is one length (0, 1, 2, 4, ... 4096), one shape and
// the input shared or not; it is timed as a sub-benchmark is, with runs
// between two counter reads and the fastest run taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/timing.h"
#include "candidates/trim_contract.h"

namespace kestrel {

// Where the blanks of a cell's string lie: nowhere, the first half, the last
// half, a quarter at each end, or everywhere.
enum class ProfileShape { kNone, kFront, kBack, kBoth, kBlank };

struct ProfileCell {
  int32_t length = 0;
  ProfileShape shape = ProfileShape::kNone;
  bool shared = false;  // the input held twice (count 2), else once
};

inline constexpr int32_t kProfileLongest = 4096;

// KESTREL_PROFILE: unset or empty, no profile (false); "lengths", the length
// profile (true); nothing for any other value.
inline constexpr char kProfileVariable[] = "KESTREL_PROFILE";
std::optional<bool> ParseProfileValue(const std::string& value);
// What refuses such a value, naming the values taken.
std::string UnknownProfileNote(const std::string& value);

// "none", "front", "back", "both", "blank"; and back (false for any other).
const char* ProfileShapeName(ProfileShape shape);
bool ParseProfileShape(const std::string& name, ProfileShape& shape);

// Every cell, by length, then shape, then unshared before shared.
const std::vector<ProfileCell>& ProfileGrid();

// "length 64, back, shared": a cell as a failure line names it.
std::string ProfileCellText(const ProfileCell& cell);

// The characters of a cell's string: significant bytes where no blank lies.
std::string ProfileCellChars(const ProfileCell& cell);

// Times func on one cell: the time of one call in nanoseconds, from the
// fastest of NoOfRuns runs, each of enough passes over a few copies of the
// string to take a fraction of a millisecond. A fault or exception of the
// candidate passes through (under a guard of its own).
double TimeProfileCell(TrimFunction func, const ProfileCell& cell, int64_t frequency,
                       const CounterRead& read_counter = {});

}  // namespace kestrel
