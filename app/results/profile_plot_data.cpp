/*
 * Narrows the profile rows to the run of the last row and to one shape and sharing, gathers them
 * into a line per candidate, and puts the reference's line first. Empty rows give a result without
 * a title; rows without a match still give a title, but no lines.
 */
#include "app/results/profile_plot_data.h"

#include <algorithm>
#include <map>

namespace kestrel::results {

ProfilePlotData BuildProfilePlotData(const std::vector<ProfileRow>& rows, const std::string& shape, bool shared) {
  ProfilePlotData data;
  if (rows.empty()) return data;
  const std::string& run = rows.back().run;
  std::map<std::string, ProfileLine> by_name;
  for (const ProfileRow& row : rows) {
    // Length 0 has no place on a logarithmic axis; the null input's time
    // is the call's own cost, which length 1 shows as well.
    if (row.run != run || row.shape != shape || row.shared != shared || row.length <= 0) continue;
    // The map starts a candidate's line at its first row and later hands the lines out in name
    // order.
    ProfileLine& line = by_name[row.candidate];
    line.candidate = row.candidate;
    line.reference = row.candidate == kProfileReference;
    line.points.push_back({row.length, row.ns_per_call});
  }
  for (auto& [name, line] : by_name) {
    std::sort(line.points.begin(), line.points.end(),
              [](const ProfilePoint& a, const ProfilePoint& b) { return a.length < b.length; });
    for (const ProfilePoint& point : line.points) {
      data.fastest = data.fastest == 0 ? point.ns_per_call : std::min(data.fastest, point.ns_per_call);
      data.slowest = std::max(data.slowest, point.ns_per_call);
    }
    data.lines.push_back(std::move(line));
  }
  // Stable, so the lines behind the reference keep the map's name order.
  std::stable_partition(data.lines.begin(), data.lines.end(), [](const ProfileLine& line) { return line.reference; });
  data.title = "Time per call against length, blanks: " + shape + ", input " + (shared ? "shared" : "unshared") +
               " (run " + run + ")";
  return data;
}

}  // namespace kestrel::results
