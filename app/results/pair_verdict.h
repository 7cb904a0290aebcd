// kestrel-results compare FILE... --candidates A,B: is A faster than B, and
// how sure. A and B are paired block by block (the same run measured both,
// minutes apart at most), so the machine's state between runs cancels out
// of their ratio; the ratio's median over the blocks comes with a
// distribution-free 95 % interval, for all copies together and for each
// alignment copy.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kestrel::results {

struct PairOptions {
  std::vector<std::string> files;
  std::string a, b;  // a candidate's full name, or its name without the copy letter for all its copies
};

// 0 after the verdict; 1 when no file could be read or no block holds both;
// 2, naming them, when A or B is in none of the files.
int RunPairVerdict(const PairOptions& options, std::ostream& out, std::ostream& err);

// "A,B" as two names; false when it is not exactly two non-empty names.
bool SplitCandidatePair(const std::string& text, std::string& a, std::string& b);

}  // namespace kestrel::results
