// Every registered candidate's four copies sit at their own offsets modulo 16
// and hold the same machine code, and the real catalogue registers the 93
// shipped entries first, in module order, with drop-in modules after them. Release build only: sanitizer instrumentation gives
// each copy its own data references, so the copies differ there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "support/shipped_catalogue.h"
#include "support/elf_symbols.h"

namespace kestrel {
namespace {

// Offsets of the shipped copies a, b, c, d modulo 16 in the present build. A
// drop-in module's copies may take the four offsets in any order.
const std::map<std::string, std::vector<int>> kCopyOffsets = {
    {"Trim_MVT_Pas_11", {4, 12, 8, 0}},  {"Trim_MVT_IA32_1", {8, 0, 12, 4}},
    {"Trim_MVT_IA32_2", {12, 4, 0, 8}},  {"Trim_MVT_IA32_3", {0, 8, 4, 12}},
    {"Trim_MVT_IA32_4", {4, 8, 12, 0}},  {"Trim_MVT_IA32_5", {4, 0, 12, 8}},
    {"Trim_MVT_IA32_6", {4, 8, 12, 0}},  {"Trim_MVT_IA32_7", {0, 4, 8, 12}},
    {"Trim_HVN_PAS_1", {0, 8, 4, 12}},   {"Trim_HVN_IA32_1", {4, 0, 12, 8}},
    {"Trim_HVN_IA32_2", {4, 12, 8, 0}},  {"Trim_GYN_IA32_1", {8, 0, 12, 4}},
    {"Trim_RTL_Pas_2", {12, 0, 4, 8}},   {"Trim_QAB_Pas_3", {0, 4, 8, 12}},
    {"Trim_QAB_Pas_24", {4, 12, 8, 0}},  {"Trim_QAB_Pas_25", {8, 4, 0, 12}},
    {"Trim_QAB_IA32_6", {4, 8, 12, 0}},  {"Trim_QAB_IA32_7", {0, 4, 8, 12}},
    {"Trim_QAB_IA32_8", {0, 4, 8, 12}},  {"Trim_QAB_IA32_9", {12, 0, 4, 8}},
    {"Trim_QAB_IA32_17", {4, 12, 8, 0}}, {"Trim_QAB_IA32_18", {8, 12, 0, 4}},
    {"Trim_QAB_IA32_19", {8, 0, 12, 4}},
};

TEST(RealCatalogue, RegistersThe93ShippedEntriesFirstInModuleOrder) {
  const std::vector<std::string> expected = testing::CopyNames(testing::ShippedBaseNamesInModuleOrder());
  std::vector<std::string> names;
  for (const TFunctionEntry& entry : testing::ShippedCatalogue()) names.push_back(entry.Name);
  ASSERT_GE(names.size(), expected.size());
  names.resize(expected.size());
  EXPECT_EQ(names, expected);
}

// Copies may differ only in rel32 fields of calls and jumps that leave the
// routine: there the field of each copy plus its entry address must give the
// same absolute target.
::testing::AssertionResult SameCode(const testing::CodeRange& a, const testing::CodeRange& b) {
  if (a.size != b.size) {
    return ::testing::AssertionFailure() << "sizes " << a.size << " and " << b.size;
  }
  const auto shift = static_cast<int64_t>(reinterpret_cast<std::uintptr_t>(b.start) -
                                          reinterpret_cast<std::uintptr_t>(a.start));
  std::size_t i = 0;
  while (i < a.size) {
    if (a.start[i] == b.start[i]) {
      ++i;
      continue;
    }
    // Find a 4-byte window over i that is a displacement to the same target.
    bool explained = false;
    for (std::size_t w = (i >= 3 ? i - 3 : 0); w <= i && w + 4 <= a.size; ++w) {
      int32_t da = 0;
      int32_t db = 0;
      std::memcpy(&da, a.start + w, 4);
      std::memcpy(&db, b.start + w, 4);
      if (static_cast<int64_t>(da) - static_cast<int64_t>(db) == shift) {
        explained = true;
        i = w + 4;
        break;
      }
    }
    if (!explained) return ::testing::AssertionFailure() << "code differs at byte " << i;
  }
  return ::testing::AssertionSuccess();
}

TEST(AlignmentCopies, EachCopyAtItsOffsetWithIdenticalCode) {
  const std::vector<TFunctionEntry>& catalogue = testing::ShippedCatalogue();
  std::map<std::string, std::vector<const TFunctionEntry*>> copies;
  for (const TFunctionEntry& entry : catalogue) {
    ASSERT_GE(entry.Name.size(), 2u);
    if (entry.Name == "Trim_RTL_Pas_1_a") continue;  // the reference: one copy, placed by the library
    copies[entry.Name.substr(0, entry.Name.size() - 2)].push_back(&entry);
  }
  for (const auto& [base, entries] : copies) {
    SCOPED_TRACE(base);
    ASSERT_EQ(entries.size(), 4u);
    std::vector<int> offsets;
    std::vector<testing::CodeRange> code;
    for (std::size_t k = 0; k < 4; ++k) {
      const TFunctionEntry& entry = *entries[k];
      EXPECT_EQ(entry.Name.back(), static_cast<char>('a' + k));
      offsets.push_back(static_cast<int>(reinterpret_cast<std::uintptr_t>(entry.Func) % 16));
      code.push_back(testing::FunctionAt(reinterpret_cast<const void*>(entry.Func)));
      ASSERT_GT(code.back().size, 0u) << entry.Name << " has no sized symbol";
    }
    const auto shipped = kCopyOffsets.find(base);
    if (shipped != kCopyOffsets.end()) {
      EXPECT_EQ(offsets, shipped->second);
    } else {
      std::vector<int> sorted = offsets;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, (std::vector<int>{0, 4, 8, 12})) << "copies must cover the offsets 0, 4, 8 and 12 once each";
    }
    for (std::size_t k = 1; k < 4; ++k) {
      EXPECT_NE(entries[k]->Func, entries[0]->Func) << "copies folded into one entry";
      EXPECT_TRUE(SameCode(code[0], code[k])) << entries[k]->Name;
    }
  }
}

}  // namespace
}  // namespace kestrel
