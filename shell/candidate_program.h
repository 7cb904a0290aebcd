// The candidates' programs: one executable per candidate module, with what
// runs its candidates, apart from the workbench, which holds no candidate
// code at all. Every piece of work on a candidate, and the module's part of
// the catalogue the workbench starts with, comes from its module's program,
// run in a sandboxed child (shell/module_programs.h reads the build's
// manifest of them).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/child_process.h"

namespace kestrel {

inline constexpr char kCandidatesProgramName[] = "kestrel-candidates";
// Names one program in place of the modules' programs (tests, a build of
// one's own).
inline constexpr char kCandidatesProgramVariable[] = "KESTREL_CANDIDATES_PROGRAM";
// The switch of the catalogue request, and the most entries taken from it.
inline constexpr char kCatalogueSwitch[] = "--catalogue";
inline constexpr std::size_t kMaxCatalogueEntries = 1000;
// How long the program may take to answer the catalogue request.
inline constexpr std::chrono::seconds kCatalogueTimeLimit{10};

// KESTREL_CANDIDATES_PROGRAM when set and not empty, else empty: the
// modules' programs of the manifest.
std::string CandidatesProgramPath();

// The child options of every run of the program: the exec, behind the
// sandbox that lets the child read and execute the program and its
// libraries only. Limits and priority are the caller's.
platform::ChildOptions ProgramChildOptions(const std::string& program);

// The program could not give a catalogue the workbench can take; the text
// names the program and the fault.
class CatalogueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one program's catalogue gave: its entries in order, and a text for
// each entry it listed that was left out, naming the program, the entry
// and why.
struct ProgramCatalogue {
  std::vector<TFunctionEntry> entries;
  std::vector<std::string> left_out;
};

// The catalogue as the program sends it (its registrations in order), and
// the workbench's reading of it. An entry whose name breaks the grammar,
// whose digit or fingerprint is none, or whose name came before is left
// out alone; something that is no catalogue, or more than
// kMaxCatalogueEntries entries, throws CatalogueError.
std::string EncodeCatalogue(const std::vector<TFunctionEntry>& entries);
ProgramCatalogue DecodeCatalogue(const std::string& program, const std::string& bytes);

// Runs `program --catalogue` in a child under the sandbox and the limits of
// a validation child, within time_limit, and returns its registrations in
// order. Throws CatalogueError. What the program printed goes to
// show_printed, line by line, its control bytes escaped. In two steps, for
// several programs at once: the child's options, once the program is found
// to be an executable file without writable code; and the reading of how
// the child ended.
platform::ChildOptions CatalogueRequest(const std::string& program, std::chrono::milliseconds time_limit);
ProgramCatalogue CatalogueOfEnd(const std::string& program, const platform::ChildEnd& end,
                                const std::function<void(const std::string& line)>& show_printed,
                                std::chrono::milliseconds time_limit);
ProgramCatalogue LoadCatalogue(const std::string& program,
                               const std::function<void(const std::string& line)>& show_printed = {},
                               std::chrono::milliseconds time_limit = kCatalogueTimeLimit);

// For CandidateRunner::program_of: the candidates whose entries name a
// program of their own (TFunctionEntry::Program) run in it, each program
// behind a sandbox of its own; the others keep the runner's.
std::function<void(const std::string& candidate, platform::ChildOptions& options)> ProgramsOfCatalogue(
    const std::vector<TFunctionEntry>& entries);

}  // namespace kestrel
