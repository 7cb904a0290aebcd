/*
 * Declares the subcommands on a CLI11 app and turns an argument vector into an exit code. Control
 * takes two steps: while CLI11 parses, the chosen subcommand's callback checks what the option
 * declarations cannot and stores a closure in the shared CommandRun; once the parse is over,
 * RunCommandLine calls that closure. The Add functions must therefore have run before
 * RunCommandLine, and with the very CommandRun object it is given. Option values live in shared
 * pointers held by the callback and the closure, since both outlast the function that declared
 * them. Mistakes end in one place, as a message with the matching usage and code 2.
 */
#include "app/results/commands.h"

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/results/compare.h"
#include "app/results/export.h"
#include "app/results/pair_verdict.h"
#include "app/results/plot.h"
#include "app/results/show.h"
#include "app/results/site.h"
#include "benchmark/drift_gauge.h"
#include "benchmark/pass_order.h"
#include "benchmark/run_timing.h"
#include "platform/sandbox.h"
#include "sysinfo/cpu_features.h"
#include "sysinfo/machine_checks.h"

namespace kestrel::results {

namespace {

// Given for mistakes found before the parse, for those CLI11 or a callback throws, and when no
// command was chosen.
constexpr int kBadArguments = 2;

// A whole number from low to high. CLI11's own range check reads any text
// that is no number as out of range; this one says which it is.
CLI::Validator WholeNumberFrom(int low, int high) {
  // CLI11 hands a validator the raw text and takes the returned string as the error message, so
  // both kinds of mistake are worded here, before any conversion to int.
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        long long value = 0;
        const char* end = text.data() + text.size();
        // from_chars stops at the first character that does not belong to the number, so "12px"
        // leaves ptr short of end and is refused. A digit string too long for long long still
        // moves ptr to end and reports result_out_of_range; it is a whole number and goes on to
        // the range check. A leading "+" or blank is not accepted.
        const auto [ptr, ec] = std::from_chars(text.data(), end, value);
        if (text.empty() || ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
          return "\"" + text + "\" is not a whole number";
        }
        // On overflow from_chars leaves value at 0, which a range containing 0 would let through,
        // so the error code has to be tested beside the two bounds.
        if (ec == std::errc::result_out_of_range || value < low || value > high) {
          return text + " is not from " + std::to_string(low) + " to " + std::to_string(high);
        }
        // An empty string is CLI11's sign that the value passed.
        return std::string();
      },
      "INT from " + std::to_string(low) + " to " + std::to_string(high));
}

// The first word that is no option: the subcommand the user asked for.
const char* SubcommandWord(int argc, char** argv) {
  // Starts at 1 because argv[0] is the program's own name.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') return argv[i];
  }
  return nullptr;
}

// An option before the subcommand that the program itself does not take.
const char* UnknownLeadingOption(CLI::App& app, int argc, char** argv) {
  // The scan ends at the first argument without a leading dash, so options after the subcommand
  // are left to that subcommand's own parse.
  for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
    const std::string arg = argv[i];
    // An option may carry its value after "=": "--name=5" is looked up as "--name". Without "=",
    // find gives npos and substr keeps the whole argument.
    if (app.get_option_no_throw(arg.substr(0, arg.find('='))) == nullptr) return argv[i];
  }
  return nullptr;
}

bool IsSubcommand(CLI::App& app, const std::string& word) {
  // The filter that accepts everything makes CLI11 list the declared subcommands; without a filter
  // the call lists those already parsed, and before the parse there are none.
  for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (sub->check_name(word)) return true;
  }
  return false;
}

}  // namespace

void AddShowCommand(CLI::App& app, CommandRun& run) {
  // CLI11 keeps references to the members bound below and writes to them during the parse, long
  // after this function has returned, so a local ShowOptions would dangle.
  auto options = std::make_shared<ShowOptions>();
  CLI::App* show = app.add_subcommand("show", "Show every block of every file as a table");
  show->add_option("FILE", options->files, "Results files")->required();
  show->add_flag("--last", options->last, "Only the last block of each file");
  show->add_flag("--relative", options->relative,
                 "Scores divided by those of the reference Trim_RTL_Pas_1_a in the same block");
  // Called by CLI11 when "show" is on the command line. It captures run by reference to assign the
  // caller's object, and options by value to share ownership; the files are read only when the
  // stored closure is called.
  show->callback([&run, options] { run = [options] { return RunShow(*options, std::cout, std::cerr); }; });
}

void AddCompareCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<CompareOptions>();
  auto files = std::make_shared<std::vector<std::string>>();
  auto pair = std::make_shared<std::string>();
  CLI::App* compare = app.add_subcommand(
      "compare", "Compare two benchmark results files candidate by candidate, or candidate A against B");
  compare->footer(
      "BASE NEW: the benchmark blocks of the machine of a file's last block are repetitions: the table shows "
      "their medians, and a change is significant where a two-sided Mann-Whitney U test over the "
      "totals gives p < 0.05. With one block on a side, changes with a spread of 3 % or less are noise.\n"
      "FILE... --candidates A,B: A and B are paired in every block that holds both; the verdict is the "
      "median of the ratios A/B with a distribution-free 95 % interval, for all copies together and copy by "
      "copy (a name without its copy letter stands for all its copies).");
  // One list serves both forms of the command, because how many files are right depends on
  // --candidates, which may come after them. The callback checks the count when all options are
  // known.
  compare->add_option("FILE", *files, "BASE and NEW; with --candidates, any number of results files")->required();
  compare->add_option("--candidates", *pair, "Two candidates, A,B, to compare with each other block by block");
  compare->add_flag("--relative", options->relative,
                    "Compare the scores divided by those of the reference Trim_RTL_Pas_1_a in the same block, "
                    "so that blocks of different moments or hosts compare as ratios");
  // The callback runs inside app.parse, so a ValidationError thrown here reaches the catch in
  // RunCommandLine and is reported with the usage of compare and code 2, like any other bad
  // argument.
  compare->callback([&run, options, files, pair, compare] {
    if (!pair->empty()) {
      auto pairing = std::make_shared<PairOptions>();
      pairing->files = *files;
      if (!SplitCandidatePair(*pair, pairing->a, pairing->b)) {
        throw CLI::ValidationError("--candidates", "\"" + *pair + "\" is not two names A,B");
      }
      // Refused rather than ignored, so that nobody takes the pair's ratios for scores divided by
      // the reference.
      if (options->relative) throw CLI::ValidationError("--relative", "A against B is a ratio already");
      run = [pairing] { return RunPairVerdict(*pairing, std::cout, std::cerr); };
      return;
    }
    // Without --candidates one file or three end here; the declaration above only asks for at
    // least one.
    if (files->size() != 2) {
      throw CLI::ValidationError("FILE", "BASE and NEW are two files (or give --candidates A,B)");
    }
    // The order on the command line decides the roles: the first file is BASE, and changes are
    // counted from it to the second.
    options->base = (*files)[0];
    options->next = (*files)[1];
    run = [options] { return RunCompare(*options, std::cout, std::cerr); };
  });
}

void AddExportCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command = app.add_subcommand(
      "export", "Write a benchmark results file in Google Benchmark's JSON or CSV layout on standard output");
  command->add_option("FILE", options->file, "A benchmark results file")->required();
  // The check matters because RunExport writes JSON for every format other than "csv": a mistyped
  // "cvs" would otherwise give JSON without a word.
  command->add_option("--format", options->format, "json (the default) or csv")
      ->check(CLI::IsMember({"json", "csv"}));
  command->add_flag("--last", options->last, "Only the last benchmark block");
  command->callback([&run, options] { run = [options] { return RunExport(*options, std::cout, std::cerr); }; });
}

void AddPlotCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<PlotOptions>();
  CLI::App* plot = app.add_subcommand(
      "plot", "Draw the totals of one or more benchmark results files as a bar chart (PNG or SVG)");
  plot->add_option("FILE", options->files, "Benchmark results files, one bar each per candidate")->required();
  plot->add_option("--output,-o", options->output, "The picture to write: a .png or .svg file")->required();
  plot->add_flag("--alignment", options->alignment, "Each candidate's four copies side by side");
  plot->add_flag("--profile", options->profile,
                 "FILE is a length profile file: time per call against length, one line per candidate of its "
                 "latest run, the reference beside them");
  // The fixed list stops a mistyped shape at the parse, before any file is read.
  plot->add_option("--shape", options->shape, "With --profile: where the blanks lie (none, front, back, both, blank)")
      ->check(CLI::IsMember({"none", "front", "back", "both", "blank"}));
  plot->add_flag("--shared", options->shared, "With --profile: the cells whose input is shared");
  plot->add_option("--width", options->width, "Width of the picture in pixels")
      ->check(WholeNumberFrom(kSmallestPlotWidth, kLargestPlotWidth));
  plot->callback([&run, options] { run = [options] { return RunPlot(*options, std::cout, std::cerr); }; });
}

void AddSystemCommand(CLI::App& app, CommandRun& run) {
  CLI::App* system = app.add_subcommand(
      "system", "Check this machine for what makes benchmarks unreliable and print every check with its value");
  system->callback([&run] {
    // Captures nothing, as this command has no options; the checks and the drift sample are taken
    // when the closure is called, not while parsing.
    run = [] {
      WriteSystemReport(std::cout, [] { return SampleDriftGauge(); });
      // What candidate code may use here: the results files' feature text
      // stops at SSE3.
      std::cout << "Processor features beyond SSE3: " << ExtendedCpuFeatureText(ExtendedCpuFeatures()) << '\n';
      // How candidates are confined here, layer by layer.
      std::cout << platform::SandboxSummary() << '\n';
      // The schedule Benchmark All and Bench Test would take here.
      std::string refused;
      // A setting that cannot be parsed is no error of this command: the text left in refused is
      // printed in place of the description, and the exit code stays 0.
      const std::optional<BenchmarkSchedule> schedule = ParseSchedule(std::getenv(kScheduleVariable), refused);
      std::cout << "Benchmark schedule: " << (schedule ? ScheduleDescription(*schedule) : refused) << '\n';
      // refused is used a second time, which works because the schedule's line has been printed by
      // now.
      const std::optional<BenchmarkTiming> timing = ParseTiming(std::getenv(kTimingVariable), refused);
      std::cout << "Benchmark timing: " << (timing ? TimingDescription(*timing) : refused) << '\n';
      return 0;
    };
  });
}

void AddSiteCommand(CLI::App& app, CommandRun& run) {
  auto options = std::make_shared<SiteOptions>();
  CLI::App* site = app.add_subcommand(
      "site", "Write one offline web page that ranks the candidates across every machine of the folders");
  site->footer(
      "Every Validation and Benchmark results file under the folders is read; a machine is a folder "
      "together with the processor its files name. The site replaces the --output folder whole, which "
      "must be new, empty or a site written before.");
  site->add_option("FOLDER", options->folders, "Folders of results files, one subfolder per machine")->required();
  site->add_option("--output,-o", options->output, "The folder to write the site into")->required();
  site->callback([&run, options] { run = [options] { return RunSite(*options, std::cout, std::cerr); }; });
}

// app needs its subcommands declared by now, as the checks before the parse look names up in it.
// run is a reference to the object the callbacks assign, so it may be empty on entry and filled by
// the time it is called.
int RunCommandLine(CLI::App& app, const CommandRun& run, int argc, char** argv, std::ostream& out,
                   std::ostream& err) {
  // Before CLI11, which would only miss a subcommand: a word that names none
  // is the mistake to report.
  const char* word = SubcommandWord(argc, argv);
  // Tested before the word, so with an unknown option and an unknown subcommand on one line the
  // option, which stands first, is reported.
  if (const char* option = UnknownLeadingOption(app, argc, argv)) {
    err << app.get_name() << ": unknown option \"" << option << "\"\n\n" << app.help();
    return kBadArguments;
  }
  // With no word at all nothing is reported here; "--help" alone, for one, must reach CLI11.
  if (word != nullptr && !IsSubcommand(app, word)) {
    err << app.get_name() << ": unknown subcommand \"" << word << "\"\n\n" << app.help();
    return kBadArguments;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 also throws to leave the parse for --help and --version, with the exit code Success;
    // app.exit then prints the text they ask for.
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      return app.exit(error, out, err);
    }
    // The usage of the command the bad argument belongs to.
    const CLI::App* context = &app;
    // Called without a filter, this lists the subcommands the parse had reached, so the last one
    // is where the error arose. When there is none, context stays the program itself.
    for (const CLI::App* sub : app.get_subcommands()) context = sub;
    // The program's name is passed as a prefix for a subcommand's usage line, which would
    // otherwise lack it; the program's own help needs none.
    err << app.get_name() << ": " << error.what() << "\n\n"
        << context->help(context == &app ? "" : app.get_name());
    return kBadArguments;
  }
  // run is still empty when the parse succeeded without choosing a subcommand, and calling an
  // empty std::function would throw.
  return run ? run() : kBadArguments;
}

}  // namespace kestrel::results
