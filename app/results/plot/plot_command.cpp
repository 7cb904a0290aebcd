/*
 * Carries out a plot request: it vets the output path, reads the inputs, builds the chart data,
 * draws it and prints one summary line to out. The output checks come before any input is read, so
 * a refused path costs nothing and both kinds of chart share them. A profile request then branches
 * off to its own reader and chart; otherwise all results files go into one chart. Return value 2
 * marks a request that is refused as given, 1 a failure to reach, read or save something.
 */
#include <errno.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <ostream>

#include "app/results/plot.h"
#include "app/results/plot/profile_chart.h"
#include "app/results/plot/results_chart.h"
#include "app/results/profile_plot_data.h"
#include "report/length_profile_file.h"

namespace kestrel::results {

namespace {

// The suffix must be given in lower case, since only the characters of s are lowered: "chart.PNG"
// ends with ".png".
bool EndsWith(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
  }
  return true;
}

// Compares the files themselves, not the spelling of the paths, so "a.json" and "./a.json" match,
// as do links to one file. An output that does not exist yet gives an error or false, and so
// counts as different.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// The reason the output cannot be reached through its links, or empty. The
// picture is saved through a temporary file renamed over the link's target;
// a link that leads nowhere in the end (a loop) would be renamed over
// itself, the link lost for a regular file.
std::string UnreachableLink(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::string();
  // stat follows the link where lstat did not. ENOENT passes because a link to a file not yet
  // there is still a usable target.
  if (::stat(path.c_str(), &info) == 0 || errno == ENOENT) return std::string();
  return std::strerror(errno);
}

// plot --profile: the one profile file's latest run.
int RunProfilePlot(const PlotOptions& options, std::ostream& out, std::ostream& err) {
  if (options.files.size() != 1) {
    Diagnose(options.output, "--profile draws one profile file", err);
    return 2;
  }
  const std::string& path = options.files[0];
  std::vector<ProfileRow> rows;
  std::vector<std::string> warnings;
  std::string error;
  const bool read = ReadProfileFile(path, rows, warnings, error);
  // Warnings go out before the result is looked at, so they show even when the read fails.
  for (const std::string& warning : warnings) err << "kestrel-results: " << warning << "\n";
  if (!read) {
    Diagnose(path, error, err);
    return 1;
  }
  const ProfilePlotData data = BuildProfilePlotData(rows, options.shape, options.shared);
  if (data.lines.empty()) {
    Diagnose(path, "its latest run has no cell of shape " + options.shape + (options.shared ? ", shared" : ", unshared"),
             err);
    return 1;
  }
  // Qt needs its application object before a chart is built, so this call stays ahead of the
  // constructor.
  EnsureOffscreenApplication();
  const ProfileChart chart(data, options.width);
  QString save_error;
  if (!chart.Save(QString::fromStdString(options.output), save_error)) {
    Diagnose(options.output, save_error.toStdString(), err);
    return 1;
  }
  out << options.output << ": " << data.lines.size() << (data.lines.size() == 1 ? " candidate" : " candidates")
      << " from " << path << "\n";
  return 0;
}

}  // namespace

bool PlotAvailable() { return true; }

int RunPlot(const PlotOptions& options, std::ostream& out, std::ostream& err) {
  if (!EndsWith(options.output, ".png") && !EndsWith(options.output, ".svg")) {
    Diagnose(options.output, "--output must name a .png or .svg file", err);
    return 2;
  }
  for (const std::string& path : options.files) {
    if (SameFile(path, options.output)) {
      Diagnose(options.output, "--output is the input " + path + "; the tool never writes over an input", err);
      return 2;
    }
  }
  if (const std::string reason = UnreachableLink(options.output); !reason.empty()) {
    Diagnose(options.output, reason, err);
    return 1;
  }
  if (options.profile) return RunProfilePlot(options, out, err);
  std::vector<PlotInput> inputs;
  std::vector<std::string> labels;
  bool all_read = true;
  for (const std::string& path : options.files) {
    InputFile file;
    PlotInput input;
    if (!LoadBenchmarkRuns(path, false, file, input.runs, err)) {
      all_read = false;
      // Goes on to the next input, so one run tries them all; the check after the loop then
      // refuses a partial chart.
      continue;
    }
    labels.push_back(file.Label());
    inputs.push_back(std::move(input));
  }
  if (!all_read) return 1;
  // Two files of one tag (two machines of one model) need their paths.
  labels = UniqueFileLabels(labels, options.files);
  // Labels and inputs match by index. That holds because a skipped input has already ended the
  // run, leaving both in the order of options.files.
  for (std::size_t i = 0; i < inputs.size(); ++i) inputs[i].label = labels[i];

  EnsureOffscreenApplication();
  const PlotData data = BuildPlotData(inputs, options.alignment);
  const ResultsChart chart(data, options.width);
  QString error;
  if (!chart.Save(QString::fromStdString(options.output), error)) {
    Diagnose(options.output, error.toStdString(), err);
    return 1;
  }
  out << options.output << ": " << data.units.size() << (options.alignment ? " copies" : " candidates")
      << " from " << inputs.size() << (inputs.size() == 1 ? " file" : " files") << ", "
      << chart.size().width() << " x " << chart.size().height() << " pixels\n";
  return 0;
}

}  // namespace kestrel::results
