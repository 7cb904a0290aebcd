// kestrel-results: reads the results files that kestrel writes, from any
// number of runs and machines, and shows, compares, exports or plots them, or
// writes a web page that ranks the candidates across machines.
#include <iostream>

#include "app/results/commands.h"

int main(int argc, char** argv) {
  using namespace kestrel::results;
  CLI::App app("Read, compare, export and plot kestrel's results files.", "kestrel-results");
  app.require_subcommand(1);
  CommandRun run;
  AddShowCommand(app, run);
  AddCompareCommand(app, run);
  AddExportCommand(app, run);
  AddPlotCommand(app, run);
  AddSystemCommand(app, run);
  AddSiteCommand(app, run);
  return RunCommandLine(app, run, argc, argv, std::cout, std::cerr);
}
