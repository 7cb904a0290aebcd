// KESTREL_CANDIDATES: splitting the value into patterns, shell-style
// matching, and narrowing the registry to the matching entries in their
// order, with every pattern that matched nothing handed back.
#include "catalogue/narrowing.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "support/stand_in_catalogue.h"

namespace kestrel {
namespace {

using testing::ScopedCatalogue;
using testing::StandInTrimAt0;
using Names = std::vector<std::string>;

TEST(CandidatePatterns, SplitAtCommasWithoutBlanksOrEmptyPatterns) {
  EXPECT_EQ(SplitCandidatePatterns("Trim_ABC_*,Trim_RTL_Pas_1_a"), (Names{"Trim_ABC_*", "Trim_RTL_Pas_1_a"}));
  // The commas cut this into four pieces: " Trim_A* ", " ", "Trim_B*" and "". Blanks around a
  // piece go first, so the second is dropped as empty just like the last.
  EXPECT_EQ(SplitCandidatePatterns(" Trim_A* , ,Trim_B*,"), (Names{"Trim_A*", "Trim_B*"}));
  EXPECT_EQ(SplitCandidatePatterns(","), Names{});
  // Brackets do not shield a comma, so a set such as [a,b] cannot be written in the value.
  EXPECT_EQ(SplitCandidatePatterns("[a,b]"), (Names{"[a", "b]"})) << "a comma always separates";
}

// One value with both results of narrowing it: the names left in the registry, in registration
// order, and the patterns without a match, in the order of the value.
struct NarrowCase {
  const char* value;
  Names kept;
  Names unmatched;
  const char* why;
};

// Registered in this order, unsorted.
const Names kRegistered = {"Trim_RTL_Pas_1_a", "Trim_QAB_IA32_18_a", "Trim_QAB_IA32_18_b", "Trim_RTL_Pas_2_a",
                           "Trim_qab_Pas_3_a"};

const NarrowCase kNarrowCases[] = {
    {"Trim_RTL_*", {"Trim_RTL_Pas_1_a", "Trim_RTL_Pas_2_a"}, {}, "a star runs over underscores"},
    {"Trim_QAB_IA32_18_?", {"Trim_QAB_IA32_18_a", "Trim_QAB_IA32_18_b"}, {}, "a question mark is one character"},
    {"Trim_QAB_IA32_18_[!a]", {"Trim_QAB_IA32_18_b"}, {}, "a negated bracket"},
    {"Trim_QAB_*", {"Trim_QAB_IA32_18_a", "Trim_QAB_IA32_18_b"}, {}, "case counts"},
    {"Trim_RTL_Pas_1_a,Trim_qab_*", {"Trim_RTL_Pas_1_a", "Trim_qab_Pas_3_a"}, {}, "a plain name matches itself"},
    {"Trim_RTL_Pas_2_a,Trim_RTL_*", {"Trim_RTL_Pas_1_a", "Trim_RTL_Pas_2_a"}, {}, "registration order, once each"},
    {"Trim_RTL_Pas_1", {}, {"Trim_RTL_Pas_1"}, "a pattern matches the whole name"},
    {"Trim_RTL_*,Trim_XYZ_*,Trim_RTL_Pas_3_?",
     {"Trim_RTL_Pas_1_a", "Trim_RTL_Pas_2_a"},
     {"Trim_XYZ_*", "Trim_RTL_Pas_3_?"},
     "each pattern that matched nothing comes back"},
    {",", {}, {}, "no pattern: nothing is left"},
};

TEST(NarrowFunctionList, KeepsTheMatchingEntriesInTheirOrder) {
  for (const NarrowCase& c : kNarrowCases) {
    SCOPED_TRACE(c.why);
    std::vector<TFunctionEntry> entries;
    // The entries share one function, so only their names can decide what matches.
    for (const std::string& name : kRegistered) entries.push_back({name, StandInTrimAt0});
    // Filled afresh for each case because narrowing shrinks FunctionList itself: after
    // "Trim_RTL_*" only two entries are left, and the next case would find no Trim_QAB name.
    ScopedCatalogue catalogue(entries);
    // The return value carries only the unmatched patterns; what was kept has to be read from
    // FunctionList afterwards.
    EXPECT_EQ(NarrowFunctionList(SplitCandidatePatterns(c.value)), c.unmatched);
    Names kept;
    for (const TFunctionEntry& entry : FunctionList) kept.push_back(entry.Name);
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(NarrowingNote, NamesTheValueOrThePatternsThatMatchedNothing) {
  EXPECT_EQ(NarrowingNote("Trim_RTL_*", {}, false), "");
  // With true, for an empty result, the note quotes the whole value. The flag is needed beside the
  // list: "," leaves no entry and yet has no unmatched pattern.
  EXPECT_EQ(NarrowingNote("Trim_X*,Trim_Y*", {"Trim_X*", "Trim_Y*"}, true),
            "No candidate matches KESTREL_CANDIDATES=Trim_X*,Trim_Y*");
  // Something still matched here, so the note lists just the two failing patterns, joined by a
  // comma, before the full value.
  EXPECT_EQ(NarrowingNote("Trim_RTL_*,Trim_X*,Trim_Y*", {"Trim_X*", "Trim_Y*"}, false),
            "No candidate matches Trim_X*,Trim_Y* of KESTREL_CANDIDATES=Trim_RTL_*,Trim_X*,Trim_Y*");
}

}  // namespace
}  // namespace kestrel
