// Narrowing a run to a few candidates: KESTREL_CANDIDATES holds shell-style
// patterns (fnmatch(3): *, ? and [...]) separated by commas, and only the
// registrations whose names match one of them stay in the catalogue.
#pragma once

#include <string>
#include <vector>

namespace kestrel {

constexpr const char* kCandidatesVariable = "KESTREL_CANDIDATES";

// The patterns of a KESTREL_CANDIDATES value, in the order given. Blanks
// around a pattern are dropped (names hold none), and so are empty patterns.
std::vector<std::string> SplitCandidatePatterns(const std::string& value);

// True when name matches the shell-style pattern, case-sensitively.
bool MatchesCandidatePattern(const std::string& pattern, const std::string& name);

// Removes from FunctionList every entry whose name matches none of the
// patterns; the others keep their order. Returns the patterns that matched no
// entry, in the order given.
std::vector<std::string> NarrowFunctionList(const std::vector<std::string>& patterns);

// What a narrowed start says about its value: empty when every pattern
// matched and something is left; "No candidate matches KESTREL_CANDIDATES=..."
// when nothing is left; otherwise which patterns matched nothing.
std::string NarrowingNote(const std::string& value, const std::vector<std::string>& unmatched, bool nothing_left);

}  // namespace kestrel
