#include <errno.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <ostream>

#include "app/results/plot.h"
#include "app/results/plot/results_chart.h"

namespace kestrel::results {

namespace {

bool EndsWith(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
  }
  return true;
}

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
  if (::stat(path.c_str(), &info) == 0 || errno == ENOENT) return std::string();
  return std::strerror(errno);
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
  std::vector<PlotInput> inputs;
  std::vector<std::string> labels;
  bool all_read = true;
  for (const std::string& path : options.files) {
    InputFile file;
    PlotInput input;
    if (!LoadBenchmarkRuns(path, false, file, input.runs, err)) {
      all_read = false;
      continue;
    }
    labels.push_back(file.Label());
    inputs.push_back(std::move(input));
  }
  if (!all_read) return 1;
  // Two files of one tag (two machines of one model) need their paths.
  labels = UniqueFileLabels(labels, options.files);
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
