// Program start: the locale, processor identification, the candidates'
// registration in their fixed order, then the window, or the console where
// there is no display.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/console_window.h"
#include "benchmark/workloads.h"
#include "candidates/registration.h"
#include "platform/child_process.h"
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
  kestrel::RegisterAllCandidates();
  std::atexit(ReleaseModules);

  std::vector<std::string> arguments(argv + 1, argv + argc);
  kestrel::MainFormEnvironment environment = kestrel::MainFormEnvironment::Real(std::move(arguments));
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
