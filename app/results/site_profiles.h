// The length profiles on the site: every profile file under the folders
// (Trim_..._Profile_<tag>.csv), each file's latest run, drawn as one small
// SVG per candidate, its time per call against the length beside the
// reference's, for the candidate's panel.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/results/profile_plot_data.h"

namespace kestrel::results {

// Candidate name -> the figure's SVG. A file read only in part, or not at
// all, adds its warnings to problems; a candidate in several files is drawn
// from the last one in name order.
std::map<std::string, std::string> ProfileFigures(const std::vector<std::string>& folders,
                                                  std::vector<std::string>& problems);

// One figure: blanks at both ends, the input unshared; the reference dashed.
std::string ProfileFigureSvg(const ProfileLine& candidate, const ProfileLine* reference);

}  // namespace kestrel::results
