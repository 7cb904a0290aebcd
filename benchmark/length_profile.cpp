#include "benchmark/length_profile.h"

#include <algorithm>
#include <stdexcept>

#include "platform/counter.h"
#include "platform/fault_guard.h"

namespace kestrel {
namespace {

constexpr const char* kShapeNames[] = {"none", "front", "back", "both", "blank"};
constexpr ProfileShape kShapes[] = {ProfileShape::kNone, ProfileShape::kFront, ProfileShape::kBack,
                                    ProfileShape::kBoth, ProfileShape::kBlank};

// Copies of the cell's string that the passes go over in turn, each a heap
// string of its own as in the workloads: one string alone would stay in
// the first-level cache whatever its length.
constexpr int kCopies = 8;
// How long one timed run lasts at least, in counter seconds: long against
// the counter's resolution, short enough that a candidate's whole grid takes
// a second or so.
constexpr double kRunSeconds = 0.0002;
// However fast the calls: a counter that stands still must not make a run
// last for ever.
constexpr int64_t kMostPasses = int64_t{1} << 20;

__attribute__((noinline)) void Passes(TrimFunction func, const std::vector<CountedString>& strings, int64_t loops,
                                      CountedString* result) {
  for (int64_t loop = 0; loop < loops; ++loop) {
    for (CountedString s : strings) func(s, result);
  }
}

// The copies, and the second reference of a shared input; released however
// the timing ends.
struct CellStrings {
  std::vector<CountedString> strings;
  std::vector<CountedString> second;
  CountedString result = nullptr;
  ~CellStrings() {
    StringClear(&result);
    for (CountedString& s : second) StringClear(&s);
    for (CountedString& s : strings) StringClear(&s);
  }
};

}  // namespace

std::optional<bool> ParseProfileValue(const std::string& value) {
  if (value.empty()) return false;
  if (value == "lengths") return true;
  return std::nullopt;
}

std::string UnknownProfileNote(const std::string& value) {
  return std::string(kProfileVariable) + "=\"" + value +
         "\" is no profile: leave it unset, or set it to \"lengths\" (the length profile)";
}

const char* ProfileShapeName(ProfileShape shape) { return kShapeNames[static_cast<int>(shape)]; }

bool ParseProfileShape(const std::string& name, ProfileShape& shape) {
  for (ProfileShape candidate : kShapes) {
    if (name == ProfileShapeName(candidate)) {
      shape = candidate;
      return true;
    }
  }
  return false;
}

const std::vector<ProfileCell>& ProfileGrid() {
  static const std::vector<ProfileCell> grid = [] {
    std::vector<ProfileCell> cells;
    std::vector<int32_t> lengths = {0};
    for (int32_t n = 1; n <= kProfileLongest; n *= 2) lengths.push_back(n);
    for (int32_t n : lengths) {
      for (ProfileShape shape : kShapes) {
        for (bool shared : {false, true}) cells.push_back({n, shape, shared});
      }
    }
    return cells;
  }();
  return grid;
}

std::string ProfileCellText(const ProfileCell& cell) {
  return "length " + std::to_string(cell.length) + ", " + ProfileShapeName(cell.shape) + ", " +
         (cell.shared ? "shared" : "unshared");
}

std::string ProfileCellChars(const ProfileCell& cell) {
  const int32_t n = cell.length;
  int32_t front = 0;
  int32_t back = 0;
  switch (cell.shape) {
    case ProfileShape::kNone: break;
    case ProfileShape::kFront: front = n / 2; break;
    case ProfileShape::kBack: back = n / 2; break;
    case ProfileShape::kBoth: front = back = n / 4; break;
    case ProfileShape::kBlank: front = n; break;
  }
  std::string chars(static_cast<std::size_t>(n), ' ');
  // Significant bytes from the whole range above the blanks, so that no
  // candidate is timed on letters alone; blanks are spaces and tabs.
  for (int32_t i = front; i < n - back; ++i) chars[static_cast<std::size_t>(i)] = static_cast<char>(33 + (i * 37) % 223);
  for (int32_t i = 0; i < n; ++i) {
    if (i < front || i >= n - back) chars[static_cast<std::size_t>(i)] = i % 3 == 0 ? '\t' : ' ';
  }
  return chars;
}

double TimeProfileCell(TrimFunction func, const ProfileCell& cell, int64_t frequency, const CounterRead& read_counter) {
  if (func == nullptr) throw std::runtime_error("No function selected");
  if (frequency <= 0) throw std::runtime_error("QueryPerformanceFrequency failed");
  const std::string chars = ProfileCellChars(cell);
  CellStrings cell_strings;
  for (int k = 0; k < kCopies; ++k) {
    CountedString s = nullptr;
    StringFromChars(&s, chars.data(), cell.length);
    cell_strings.strings.push_back(s);
    if (cell.shared) {
      cell_strings.second.push_back(nullptr);
      StringAssign(&cell_strings.second.back(), s);
    }
  }
  const auto target = static_cast<int64_t>(kRunSeconds * static_cast<double>(frequency)) + 1;
  int64_t fastest = INT64_MAX;
  int64_t loops = 1;
  platform::Guarded([&] {
    // Enough passes for one run to last the target: doubled until it does.
    for (;;) {
      const int64_t start = ReadCounter(read_counter);
      Passes(func, cell_strings.strings, loops, &cell_strings.result);
      const int64_t ticks = ReadCounter(read_counter) - start;
      if (ticks >= target || loops >= kMostPasses) break;
      loops *= 2;
    }
    for (int run = 0; run < NoOfRuns; ++run) {
      const int64_t start = ReadCounter(read_counter);
      Passes(func, cell_strings.strings, loops, &cell_strings.result);
      const int64_t ticks = ReadCounter(read_counter) - start;
      if (ticks < 0) throw std::runtime_error("Tick counter wrapped around");
      fastest = std::min(fastest, ticks);
    }
  });
  const double calls = static_cast<double>(loops) * kCopies;
  return static_cast<double>(fastest) * 1e9 / static_cast<double>(frequency) / calls;
}

}  // namespace kestrel
