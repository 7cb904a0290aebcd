// The candidates' programs the tests run: the shipped one (every module),
// the manifest of the modules' own programs, the fixture
// program (every fixture routine under its symbol's name, with stand-ins
// for the suite, the counter and the gauge), and the misfits (a catalogue
// or a module that misbehaves as KESTREL_TEST_MISFIT says); and the
// workbench itself.
#pragma once

#include <string>

namespace kestrel::testing {

inline std::string ShippedProgram() { return KESTREL_SHIPPED_PROGRAM; }
inline std::string ModulesManifest() { return KESTREL_MODULES_MANIFEST; }
inline std::string FixtureProgram() { return KESTREL_FIXTURE_PROGRAM; }
inline std::string MisfitProgram() { return KESTREL_MISFIT_PROGRAM; }
inline std::string WorkbenchProgram() { return KESTREL_WORKBENCH_PROGRAM; }

}  // namespace kestrel::testing
