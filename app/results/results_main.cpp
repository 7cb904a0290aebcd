// kestrel-results: reads the results files that kestrel writes, from any
// number of runs and machines, and shows, compares, exports or plots them, or
// writes a web page that ranks the candidates across machines.
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "app/results/checked_output.h"
#include "app/results/commands.h"
#include "sysinfo/system_info.h"

int main(int argc, char** argv) {
  using namespace kestrel::results;
  CLI::App app("Read, compare, export and plot kestrel's results files.", "kestrel-results");
  app.require_subcommand(1);
  app.set_version_flag("--version", "kestrel-results " + kestrel::ProgramVersion());
  CommandRun run;
  AddShowCommand(app, run);
  AddCompareCommand(app, run);
  AddExportCommand(app, run);
  AddPlotCommand(app, run);
  AddSystemCommand(app, run);
  AddSiteCommand(app, run);

  CheckedOutput output(STDOUT_FILENO);
  std::streambuf* const previous = std::cout.rdbuf(&output);
  int status = RunCommandLine(app, run, argc, argv, std::cout, std::cerr);
  std::cout.flush();
  std::cout.rdbuf(previous);
  if (output.error() != 0) {
    std::cerr << "kestrel-results: standard output: " << std::strerror(output.error()) << "\n";
    status = 1;
  }
  return status;
}
