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

}  // namespace

bool PlotAvailable() { return true; }

int RunPlot(const PlotOptions& options, std::ostream& out, std::ostream& err) {
  if (!EndsWith(options.output, ".png") && !EndsWith(options.output, ".svg")) {
    err << "plot: --output must name a .png or .svg file, not \"" << options.output << "\"\n";
    return 2;
  }
  for (const std::string& path : options.files) {
    if (SameFile(path, options.output)) {
      err << "plot: --output " << options.output << " is the input " << path
          << "; the tool never writes over an input\n";
      return 2;
    }
  }
  std::vector<PlotInput> inputs;
  bool all_read = true;
  for (const std::string& path : options.files) {
    InputFile file;
    PlotInput input;
    if (!LoadBenchmarkRuns(path, false, file, input.runs, err)) {
      all_read = false;
      continue;
    }
    input.label = file.Label();
    inputs.push_back(std::move(input));
  }
  if (!all_read) return 1;
  // Two files of one tag (two machines of one model) need their file names.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (std::size_t j = 0; j < inputs.size(); ++j) {
      if (i != j && inputs[i].label == inputs[j].label) {
        inputs[i].label = options.files[i];
        break;
      }
    }
  }

  EnsureOffscreenApplication();
  const PlotData data = BuildPlotData(inputs, options.alignment);
  const ResultsChart chart(data, options.width);
  QString error;
  if (!chart.Save(QString::fromStdString(options.output), error)) {
    err << "plot: cannot write " << options.output << ": " << error.toStdString() << "\n";
    return 1;
  }
  out << options.output << ": " << data.units.size() << (options.alignment ? " copies" : " candidates")
      << " from " << inputs.size() << (inputs.size() == 1 ? " file" : " files") << ", "
      << chart.size().width() << " x " << chart.size().height() << " pixels\n";
  return 0;
}

}  // namespace kestrel::results
