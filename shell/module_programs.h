// The candidates' programs of one build, one per candidate module, as the
// build's manifest lists them beside the workbench, and the one catalogue
// the workbench makes of theirs. A program is taken only as the build
// wrote it (its SHA-256), with no segment writable and executable, and its
// fingerprint comes from the manifest, not from what the program says. A
// module that cannot give its catalogue is left out alone, named with the
// reason, and the others go on.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "shell/candidate_program.h"

namespace kestrel {

// Beside the workbench: kestrel-modules/manifest and the programs.
inline constexpr char kModulesFolder[] = "kestrel-modules";
inline constexpr char kModulesManifest[] = "manifest";
// How many programs answer the catalogue request side by side.
inline constexpr std::size_t kCatalogueChildrenAtOnce = 8;

struct ModuleProgram {
  std::string program;      // the program's path
  std::string module;       // the module's file, as the build names it
  std::string fingerprint;  // what the build took of the module's code
  std::string digest;       // the SHA-256 of the program as the build linked it
  // What the build took of each function of the module, by symbol: a
  // candidate registered under a function's name carries its fingerprint,
  // any other the module's.
  std::map<std::string, std::string> functions;
};

// The fingerprint the build took for the candidate `name` of `module`.
const std::string& BuildFingerprint(const ModuleProgram& module, const std::string& name);

// The manifest beside the workbench whose program lies in executable_folder.
std::string ModulesManifestPath(const std::string& executable_folder);

// The modules in catalogue order; their programs lie beside the manifest.
// Throws CatalogueError for a manifest that cannot be read or is damaged,
// naming it (and the line).
std::vector<ModuleProgram> ReadModuleManifest(const std::string& path);

// Empty when the module's program is the one the build wrote and may run;
// otherwise why not, naming the program.
std::string ModuleProgramProblem(const ModuleProgram& module);

// The catalogue of all the modules, in their order, every entry with its
// module's program and fingerprint; and a text for each module or entry
// left out, naming the module and why. A name a module lists after another
// module listed it is left out for the later one. What a program printed
// goes to show_printed, each line after its module's file and ": ".
struct ModulesCatalogue {
  std::vector<TFunctionEntry> entries;
  std::vector<std::string> left_out;
};
ModulesCatalogue LoadModuleCatalogues(const std::vector<ModuleProgram>& modules,
                                      const std::function<void(const std::string& line)>& show_printed = {},
                                      std::chrono::milliseconds time_limit = kCatalogueTimeLimit);

// The workbench's catalogue, from the one program named (KESTREL_CANDIDATES_
// PROGRAM), or else from the modules' programs that the build's manifest in
// executable_folder lists. The entries of the one program carry no program
// of their own. Throws CatalogueError where the manifest or the one
// program cannot give a catalogue.
ModulesCatalogue LoadWorkbenchCatalogue(const std::string& one_program, const std::string& executable_folder,
                                        const std::function<void(const std::string& line)>& show_printed);

}  // namespace kestrel
