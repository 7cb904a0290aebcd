// What kestrel-results plot --profile draws, worked out without any
// toolkit: one line per candidate of a profile file's latest run, time per
// call against the length, for one shape and sharing, the reference's line
// beside them.
#pragma once

#include <string>
#include <vector>

#include "report/length_profile_file.h"

namespace kestrel::results {

// The reference routine, drawn beside the candidates whenever the run holds
// it.
inline constexpr char kProfileReference[] = "Trim_RTL_Pas_1_a";

struct ProfilePoint {
  int length = 0;
  double ns_per_call = 0;
};

struct ProfileLine {
  std::string candidate;
  bool reference = false;
  std::vector<ProfilePoint> points;  // by length, lengths above 0 only
};

struct ProfilePlotData {
  std::string title;
  std::vector<ProfileLine> lines;  // the reference first, then by name
  double fastest = 0, slowest = 0;
};

// From the rows of the file's latest run (the last run that appears in
// it): the cells of `shape` and `shared`. No line when the run holds none.
ProfilePlotData BuildProfilePlotData(const std::vector<ProfileRow>& rows, const std::string& shape, bool shared);

}  // namespace kestrel::results
