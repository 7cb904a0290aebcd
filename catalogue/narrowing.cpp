/*
 * Splits a comma-separated value into patterns, filters the global FunctionList by them and words
 * the outcome. NarrowingNote takes the patterns that NarrowFunctionList returns as unmatched. The
 * list is replaced as a whole, so references into it taken earlier no longer hold.
 */
#include "catalogue/narrowing.h"

#include <fnmatch.h>

#include <utility>

#include "catalogue/catalogue.h"

namespace kestrel {

std::vector<std::string> SplitCandidatePatterns(const std::string& value) {
  std::vector<std::string> patterns;
  std::size_t start = 0;
  // With <=, an empty value or a trailing comma gets one more round, whose empty piece is dropped.
  // Commas split even inside brackets: "[a,b]*" becomes "[a" and "b]*".
  while (start <= value.size()) {
    std::size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    std::size_t first = start;
    std::size_t last = end;
    while (first < last && static_cast<unsigned char>(value[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(value[last - 1]) <= ' ') --last;
    if (last > first) patterns.push_back(value.substr(first, last - first));
    start = end + 1;
  }
  return patterns;
}

bool MatchesCandidatePattern(const std::string& pattern, const std::string& name) {
  return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

std::vector<std::string> NarrowFunctionList(const std::vector<std::string>& patterns) {
  std::vector<bool> matched(patterns.size(), false);
  std::vector<TFunctionEntry> kept;
  for (const TFunctionEntry& entry : FunctionList) {
    bool keep = false;
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      // No early exit on a hit: a pattern that matches only names already kept would otherwise be
      // returned as unmatched.
      if (MatchesCandidatePattern(patterns[p], entry.Name)) matched[p] = keep = true;
    }
    if (keep) kept.push_back(entry);
  }
  // Without patterns nothing was kept, so the registry ends up empty.
  FunctionList = std::move(kept);
  std::vector<std::string> unmatched;
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    if (!matched[p]) unmatched.push_back(patterns[p]);
  }
  return unmatched;
}

std::string NarrowingNote(const std::string& value, const std::vector<std::string>& unmatched, bool nothing_left) {
  const std::string variable = std::string(kCandidatesVariable) + '=' + value;
  if (nothing_left) return "No candidate matches " + variable;
  if (unmatched.empty()) return std::string();
  std::string patterns;
  for (const std::string& pattern : unmatched) patterns += (patterns.empty() ? "" : ",") + pattern;
  return "No candidate matches " + patterns + " of " + variable;
}

}  // namespace kestrel
