// Program start: the locale, processor identification, the catalogue the
// candidates' program lists, then the window, or the console where there is
// no display. No candidate's code is part of this program.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/console_window.h"
#include "benchmark/workloads.h"
#include "catalogue/catalogue.h"
#include "platform/child_process.h"
#include "shell/candidate_program.h"
#include "shell/main_form.h"
#include "shell/module_programs.h"
#include "shell/shown_text.h"
#include "sysinfo/quillon_cpuid.h"
#include "validation/validation_suite.h"

#if KESTREL_HAS_WINDOW
#include "app/qt/display_probe.h"
#include "app/qt/window_front_end.h"
#endif

namespace {

// Module finalisation: runs after main returns and after an automated
// command's immediate exit alike.
void ReleaseModules() {
  kestrel::ReleaseWorkloads();
  kestrel::ReleaseValidationStrings();
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything starts a child: SIGCHLD at its default action, and this
  // process's memory closed to other processes of the user (candidates
  // among them).
  kestrel::platform::PrepareProcessForChildren();
  std::setlocale(LC_ALL, "");
  kestrel::InitializeProcessorIdentification();
  std::atexit(ReleaseModules);

  std::vector<std::string> arguments(argv + 1, argv + argc);
  kestrel::MainFormEnvironment environment = kestrel::MainFormEnvironment::Real(std::move(arguments));
  // The catalogue comes from the candidates' programs, each run once in the
  // sandbox: one per module, as the build's manifest lists them, or the one
  // program KESTREL_CANDIDATES_PROGRAM names. A module that cannot give its
  // part is left out, named; no catalogue at all stops the start, before
  // any window, file or other child.
  const auto show_printed = [](const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", kestrel::kCandidatesProgramName, line.c_str());
  };
  try {
    kestrel::ModulesCatalogue catalogue = kestrel::LoadWorkbenchCatalogue(
        environment.candidates_program, environment.executable_folder(), show_printed);
    kestrel::FunctionList = std::move(catalogue.entries);
    // Said here, and by the window's status bar and the run records: a
    // module's file name and a program's answer are the module author's.
    for (const std::string& text : catalogue.left_out) {
      environment.left_out.push_back(kestrel::ShownLine(text, kestrel::kMaxShownDialogBytes));
      std::fprintf(stderr, "kestrel: %s\n", environment.left_out.back().c_str());
    }
    if (kestrel::FunctionList.empty() && !catalogue.left_out.empty()) {
      std::fprintf(stderr, "kestrel: no candidate is left to run\n");
      return 1;
    }
  } catch (const kestrel::CatalogueError& error) {
    std::fprintf(stderr, "kestrel: %s\n", error.what());
    return 1;
  }
#if KESTREL_HAS_WINDOW
  if (kestrel::app::HasDisplay()) {
    std::string silent;
    if (kestrel::app::ChooseAnsweringDisplay(silent)) return kestrel::app::RunWindow(argc, argv, std::move(environment));
    return kestrel::app::RunConsoleForSilentDisplay(std::move(environment), silent, stdout, stderr);
  }
  return kestrel::app::RunConsole(std::move(environment), kestrel::app::ConsoleReason::NoDisplay, stdout, stderr);
#else
  return kestrel::app::RunConsole(std::move(environment), kestrel::app::ConsoleReason::NoWindowBuilt, stdout,
                                  stderr);
#endif
}
