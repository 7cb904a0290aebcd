// The candidates' programs the tests run: the shipped one (every module),
// the manifest of the modules' own programs, the fixture
// program (every fixture routine under its symbol's name, with stand-ins
// for the suite, the counter and the gauge), and the misfits (a catalogue
// or a module that misbehaves as the name it is started by says); and the
// workbench itself.
#pragma once

#include <unistd.h>

#include <string>

namespace kestrel::testing {

inline std::string ShippedProgram() { return KESTREL_SHIPPED_PROGRAM; }
// kestrel-candidates, the candidates by hand.
inline std::string LauncherProgram() { return KESTREL_LAUNCHER_PROGRAM; }
inline std::string ModulesManifest() { return KESTREL_MODULES_MANIFEST; }
inline std::string FixtureProgram() { return KESTREL_FIXTURE_PROGRAM; }
inline std::string MisfitProgram() { return KESTREL_MISFIT_PROGRAM; }
// The file a misfit that tries to escape creates beside the program's link.
inline constexpr char kMisfitFileName[] = "module-was-here";
// A link in `folder` to the misfits' program through which it misbehaves
// as `kind` says (see programs/misfit_registration.cpp).
inline std::string MisfitProgram(const std::string& kind, const std::string& folder) {
  const std::string link = folder + "/kestrel-candidates-misfits." + kind;
  unlink(link.c_str());
  return symlink(KESTREL_MISFIT_PROGRAM, link.c_str()) == 0 ? link : std::string();
}
// Modules that attack the sandbox before the program's own: from an IFUNC
// resolver, and by taking libseccomp's place (programs/*_registration.cpp).
inline std::string IfuncProgram() { return KESTREL_IFUNC_PROGRAM; }
inline std::string UnfilteredProgram() { return KESTREL_UNFILTERED_PROGRAM; }
inline std::string WorkbenchProgram() { return KESTREL_WORKBENCH_PROGRAM; }

}  // namespace kestrel::testing
