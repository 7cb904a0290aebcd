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
  // The catalogue comes from the candidates' program, run once in the
  // sandbox; a program that cannot give one stops the start, before any
  // window, file or other child.
  try {
    kestrel::FunctionList = kestrel::LoadCatalogue(environment.candidates_program, [](const std::string& line) {
      std::fprintf(stderr, "%s: %s\n", kestrel::kCandidatesProgramName, line.c_str());
    });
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
