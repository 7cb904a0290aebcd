/*
 * Draws length profiles as inline SVG text with logarithmic axes. ProfileFigures walks the
 * folders, reads each matching file, turns its rows into lines and hands each line, with the
 * reference from the same file, to ProfileFigureSvg. The results meet in one map keyed by
 * candidate name, so the order in which files are visited decides which figure stays. Nothing is
 * kept between calls.
 */
#include "app/results/site_profiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/results/site_page.h"

namespace kestrel::results {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 360;
constexpr int kHeight = 200;
constexpr int kLeft = 44, kRight = 10, kTop = 18, kBottom = 30;
// The length at the right edge of the plot; the x scale and the length labels both end here.
constexpr int kLongest = 4096;

std::vector<std::string> ProfileFilesUnder(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  // A folder that is missing or cannot be examined gives an empty list, not an entry in the
  // problems.
  if (!fs::is_directory(folder, error)) return paths;
  // The error_code forms keep the walk from throwing on file system errors; a failed step ends it,
  // and the paths found so far are still returned.
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (it->path().extension() == ".csv" && name.rfind("Trim_", 0) == 0 && name.find("_Profile_") != std::string::npos) {
      paths.push_back(it->path().string());
    }
  }
  // Directory order is unspecified; sorting makes it repeatable which file's figure wins within a
  // folder.
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A power of ten as a label: 0.1, 1, 10, 1000.
std::string Tick(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

std::string ProfileFigureSvg(const ProfileLine& candidate, const ProfileLine* reference) {
  double low = 1e300, high = 0;
  for (const ProfileLine* line : {&candidate, reference}) {
    if (line == nullptr) continue;
    for (const ProfilePoint& point : line->points) {
      low = std::min(low, point.ns_per_call);
      high = std::max(high, point.ns_per_call);
    }
  }
  // Without a point above zero there is no range to draw: the figure is empty, and the logarithms
  // below are not reached.
  if (high <= 0) return {};
  // Whole powers of ten around every point, lengths 1 to 4096 across.
  const double floor10 = std::floor(std::log10(low));
  // At least one decade, or y would divide by zero: when every time is exactly 10, floor and
  // ceiling are both 1, and the axis runs from 10 to 100.
  const double ceil10 = std::max(std::ceil(std::log10(high)), floor10 + 1);
  // Length 1 falls on the left margin, since its logarithm is 0; length 64 is 6 of 12 doublings,
  // so 44 + 306 * 6 / 12 = 197.
  const auto x = [](int length) {
    return kLeft + (kWidth - kLeft - kRight) * std::log2(static_cast<double>(length)) / std::log2(kLongest);
  };
  // SVG's y grows downwards, so the highest power sits at the top margin: on an axis from 1 to
  // 100, 10 ns lands at 18 + 152 * 1 / 2 = 94.
  const auto y = [&](double ns) {
    return kTop + (kHeight - kTop - kBottom) * (ceil10 - std::log10(ns)) / (ceil10 - floor10);
  };
  std::string svg = "<svg class=\"profile\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
                    "\" height=\"" + std::to_string(kHeight) + "\" role=\"img\" aria-label=\"" +
                    EscapeHtml("Length profile of " + candidate.candidate) + "\">";
  svg += "<title>" + EscapeHtml("Time per call against length, blanks at both ends: " + candidate.candidate) +
         "</title>";
  for (double e = floor10; e <= ceil10; ++e) {
    const std::string at = Number(y(std::pow(10, e)));
    svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kWidth - kRight) + "\" y1=\"" + at +
           "\" y2=\"" + at + "\" stroke=\"#ddd\"/><text x=\"" + std::to_string(kLeft - 4) + "\" y=\"" + at +
           "\" font-size=\"10\" text-anchor=\"end\" dominant-baseline=\"middle\">" + Tick(std::pow(10, e)) + "</text>";
  }
  // Labels at 1, 8, 64, 512 and 4096, evenly spaced on the logarithmic scale.
  for (int length = 1; length <= kLongest; length *= 8) {
    svg += "<text x=\"" + Number(x(length)) + "\" y=\"" + std::to_string(kHeight - kBottom + 12) +
           "\" font-size=\"10\" text-anchor=\"middle\">" + std::to_string(length) + "</text>";
  }
  svg += "<text x=\"" + std::to_string((kLeft + kWidth) / 2) + "\" y=\"" + std::to_string(kHeight - 4) +
         "\" font-size=\"10\" text-anchor=\"middle\">bytes; ns per call</text>";
  const auto polyline = [&](const ProfileLine& line, const char* style) {
    std::string points;
    for (const ProfilePoint& point : line.points) {
      points += (points.empty() ? "" : " ") + Number(x(point.length)) + "," + Number(y(point.ns_per_call));
    }
    svg += "<polyline fill=\"none\" " + std::string(style) + " points=\"" + points + "\"><title>" +
           EscapeHtml(line.candidate) + "</title></polyline>";
  };
  // Compared by address, so the reference's own figure shows its line once. The candidate follows
  // because SVG paints later elements on top.
  if (reference != nullptr && reference != &candidate) {
    polyline(*reference, "stroke=\"#222\" stroke-width=\"2\" stroke-dasharray=\"5,3\"");
  }
  polyline(candidate, "stroke=\"#1f77b4\" stroke-width=\"2\"");
  return svg + "</svg>";
}

std::map<std::string, std::string> ProfileFigures(const std::vector<std::string>& folders,
                                                  std::vector<std::string>& problems) {
  std::map<std::string, std::string> figures;
  for (const std::string& folder : folders) {
    for (const std::string& path : ProfileFilesUnder(folder)) {
      std::vector<ProfileRow> rows;
      std::vector<std::string> warnings;
      std::string error;
      const bool read = ReadProfileFile(path, rows, warnings, error);
      // Warnings are passed on before the result is checked, so a failed read keeps them too.
      problems.insert(problems.end(), warnings.begin(), warnings.end());
      if (!read) {
        problems.push_back(path + ": " + error);
        continue;
      }
      const ProfilePlotData data = BuildProfilePlotData(rows, "both", false);
      const ProfileLine* reference = nullptr;
      // A pass of its own, as the reference may stand after other lines. The pointer refers into
      // data and is used only while data lives.
      for (const ProfileLine& line : data.lines) {
        if (line.reference) reference = &line;
      }
      for (const ProfileLine& line : data.lines) figures[line.candidate] = ProfileFigureSvg(line, reference);
    }
  }
  return figures;
}

}  // namespace kestrel::results
