// The subcommands of kestrel-results. Each Add...Command declares its
// subcommand with its options and help on app and, when the command line
// chooses it, sets `run` to the work it does; main runs that after parsing.
// A further command is one more such function and one more call in main.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

namespace kestrel::results {

// The exit code of the chosen command: 0 done, 1 an input had no usable
// block (or the output could not be written), 2 bad arguments.
using CommandRun = std::function<int()>;

void AddShowCommand(CLI::App& app, CommandRun& run);
void AddCompareCommand(CLI::App& app, CommandRun& run);
void AddExportCommand(CLI::App& app, CommandRun& run);
void AddPlotCommand(CLI::App& app, CommandRun& run);
void AddSystemCommand(CLI::App& app, CommandRun& run);
void AddSiteCommand(CLI::App& app, CommandRun& run);

// Parses argv and runs the chosen command. Bad arguments (a word that names
// no subcommand among them) print the error and the usage of the command
// they belong to on err and give 2; --help and --version print on out and
// give 0.
int RunCommandLine(CLI::App& app, const CommandRun& run, int argc, char** argv,
                   std::ostream& out, std::ostream& err);

}  // namespace kestrel::results
