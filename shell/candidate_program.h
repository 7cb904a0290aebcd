// The candidates' program: the executable that holds every candidate module
// and what runs them, apart from the workbench, which holds no candidate
// code at all. Every piece of work on a candidate, and the catalogue the
// workbench starts with, comes from it, run in a sandboxed child.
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

inline constexpr char kCandidatesProgramName[] = "kestrel-candidates-modules";
// Names another program in its place (tests, a build of one's own).
inline constexpr char kCandidatesProgramVariable[] = "KESTREL_CANDIDATES_PROGRAM";
// The switch of the catalogue request, and the most entries taken from it.
inline constexpr char kCatalogueSwitch[] = "--catalogue";
inline constexpr std::size_t kMaxCatalogueEntries = 1000;
// How long the program may take to answer the catalogue request.
inline constexpr std::chrono::seconds kCatalogueTimeLimit{10};

// KESTREL_CANDIDATES_PROGRAM when set and not empty, else the program
// beside `own_executable` (this process's program file).
std::string CandidatesProgramPath(const std::string& own_executable);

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

// The catalogue as the program sends it (its registrations in order), and
// the workbench's reading of it: a name that breaks the grammar, a digit or
// fingerprint that is none, more than kMaxCatalogueEntries entries or a name
// twice throw CatalogueError.
std::string EncodeCatalogue(const std::vector<TFunctionEntry>& entries);
std::vector<TFunctionEntry> DecodeCatalogue(const std::string& program, const std::string& bytes);

// Runs `program --catalogue` in a child under the sandbox and the limits of
// a validation child, within time_limit, and returns its registrations in
// order. Throws CatalogueError. What the program printed goes to
// show_printed, line by line, its control bytes escaped.
std::vector<TFunctionEntry> LoadCatalogue(const std::string& program,
                                          const std::function<void(const std::string& line)>& show_printed = {},
                                          std::chrono::milliseconds time_limit = kCatalogueTimeLimit);

}  // namespace kestrel
