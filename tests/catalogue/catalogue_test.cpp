// Registry order, the name grammar, the selection rules and the alignment digit.
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "catalogue/conversion.h"
#include "catalogue/selection_list.h"
#include "support/missing_tool.h"
#include "support/shipped_catalogue.h"
#include "support/temp_folder.h"

namespace kestrel {
namespace {

// Tests of the function catalogue: how registered names are sorted, parsed and ranked, and how
// picking a list item sets the function in use. Tests that touch the registry go through
// CatalogueTest, which swaps the global FunctionList and CurrentFunction for empty ones and puts
// them back afterwards. The usual path is to register names, call SortFunctionList and compare the
// names read back in order. The shipped names are also checked one by one against the grammar,
// since sorting depends on their fields. Functions registered here have empty bodies, because only
// their names and addresses matter.
void StandIn(CountedString, CountedString*) {}

// Saves and restores the global registry around each test.
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_list_ = FunctionList;
    saved_current_ = CurrentFunction;
    // Clearing happens after the copy is taken, so a test sees only the entries it registers
    // itself.
    FunctionList.clear();
    CurrentFunction = nullptr;
  }
  void TearDown() override {
    FunctionList = saved_list_;
    CurrentFunction = saved_current_;
  }
  // Gives every name the same function, so entries differ by name alone and a duplicate is a true
  // duplicate.
  static void Register(const std::vector<std::string>& names) {
    for (const std::string& name : names) RegisterFunction(name, StandIn);
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const TFunctionEntry& entry : FunctionList) names.push_back(entry.Name);
    return names;
  }

 private:
  // Holds the registry's contents while a test runs. TearDown writes it back even after a failed
  // assertion, so later tests are unaffected.
  std::vector<TFunctionEntry> saved_list_;
  TrimFunction saved_current_ = nullptr;
};

using testing::CopyNames;

// The shipped catalogue in module registration order: MVT, HVN, GYN, RTL, QAB.
const std::vector<std::string> kRegistrationOrder = CopyNames(testing::ShippedBaseNamesInModuleOrder());

// Base names in expected order: author code first, then class, then version as a number, so QAB's
// Pas 3 stands before 24 and 25. HVN's PAS ranks like Pas and precedes its IA32.
const std::vector<std::string> kSortedOrder = CopyNames({
    "Trim_GYN_IA32_1", "Trim_HVN_PAS_1", "Trim_HVN_IA32_1", "Trim_HVN_IA32_2", "Trim_MVT_Pas_11",
    "Trim_MVT_IA32_1", "Trim_MVT_IA32_2", "Trim_MVT_IA32_3", "Trim_MVT_IA32_4", "Trim_MVT_IA32_5",
    "Trim_MVT_IA32_6", "Trim_MVT_IA32_7", "Trim_QAB_Pas_3", "Trim_QAB_Pas_24", "Trim_QAB_Pas_25",
    "Trim_QAB_IA32_6", "Trim_QAB_IA32_7", "Trim_QAB_IA32_8", "Trim_QAB_IA32_9", "Trim_QAB_IA32_17",
    "Trim_QAB_IA32_18", "Trim_QAB_IA32_19", "Trim_RTL_Pas_1", "Trim_RTL_Pas_2",
});

TEST_F(CatalogueTest, ShippedNamesSortByAuthorClassAndVersionWithCopiesInRegistrationOrder) {
  // Fatal, because the indexes below, up to 92, need a list of this length.
  ASSERT_EQ(kRegistrationOrder.size(), 93u);
  Register(kRegistrationOrder);
  SortFunctionList();
  EXPECT_EQ(Names(), kSortedOrder);
  EXPECT_EQ(FunctionList[0].Name, "Trim_GYN_IA32_1_a");
  // Four base names with four copies each stand ahead of this one, which gives index 16. Likewise
  // 22 base names fill 88 places before RTL, leaving five entries for its two base names.
  EXPECT_EQ(FunctionList[16].Name, "Trim_MVT_Pas_11_a");
  EXPECT_EQ(FunctionList[88].Name, "Trim_RTL_Pas_1_a");
  EXPECT_EQ(FunctionList[92].Name, "Trim_RTL_Pas_2_d");
}

struct OrderCase {
  const char* why;
  std::vector<std::string> registered;
  std::vector<std::string> sorted;
};

// GoogleTest finds this by argument lookup and prints the case's reason; without it a failure
// would show the struct as raw bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.why; }

// Adds only the parameter interface, since CatalogueTest already derives from Test; TestWithParam
// would bring in a second Test base.
class CatalogueOrder : public CatalogueTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(CatalogueOrder, SortsAsTheNameGrammarSays) {
  Register(GetParam().registered);
  SortFunctionList();
  EXPECT_EQ(Names(), GetParam().sorted) << GetParam().why;
}

// Each case isolates one rule. As text "24" would precede "3", so the first case proves a numeric
// comparison. In the second, version 1 is below 11, yet Pas still goes ahead of IA32. In the
// unranked case author and version are equal, so only class could move anything; AVX has no rank,
// and Pas stays last behind it instead of moving ahead of SSE.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueOrder,
    ::testing::Values(
        OrderCase{"versions compare as numbers", {"Trim_QAB_Pas_24_a", "Trim_QAB_Pas_3_a"},
                  {"Trim_QAB_Pas_3_a", "Trim_QAB_Pas_24_a"}},
        OrderCase{"class rank outranks version", {"Trim_MVT_IA32_1_a", "Trim_MVT_Pas_11_a"},
                  {"Trim_MVT_Pas_11_a", "Trim_MVT_IA32_1_a"}},
        OrderCase{"tags compare without case: Pas and PAS keep registration order",
                  {"Trim_X_PAS_1_b", "Trim_X_Pas_1_a"},
                  {"Trim_X_PAS_1_b", "Trim_X_Pas_1_a"}},
        OrderCase{"author codes compare by bytes: upper case first, RTL after QAB",
                  {"Trim_abc_Pas_1_a", "Trim_RTL_Pas_1_a", "Trim_QAB_Pas_1_a"},
                  {"Trim_QAB_Pas_1_a", "Trim_RTL_Pas_1_a", "Trim_abc_Pas_1_a"}},
        OrderCase{"an unranked tag neither moves nor lets another pass it in the class phase",
                  {"Trim_X_SSE_1_a", "Trim_X_AVX_1_a", "Trim_X_Pas_1_a"},
                  {"Trim_X_SSE_1_a", "Trim_X_AVX_1_a", "Trim_X_Pas_1_a"}},
        OrderCase{"all six ranks", {"T_X_SSE3_1_a", "T_X_SSE2_1_a", "T_X_SSE_1_a", "T_X_MMX_1_a", "T_X_IA32_1_a", "T_X_PAS_1_a"},
                  {"T_X_PAS_1_a", "T_X_IA32_1_a", "T_X_MMX_1_a", "T_X_SSE_1_a", "T_X_SSE2_1_a", "T_X_SSE3_1_a"}},
        OrderCase{"the empty author code sorts first", {"Trim_A_Pas_1_a", "Trim__Pas_1_a"},
                  {"Trim__Pas_1_a", "Trim_A_Pas_1_a"}},
        OrderCase{"a duplicate is kept twice", {"Trim_A_Pas_1_a", "Trim_A_Pas_1_a"},
                  {"Trim_A_Pas_1_a", "Trim_A_Pas_1_a"}},
        OrderCase{"one entry is left alone", {"Trim_A_Pas_1_a"}, {"Trim_A_Pas_1_a"}},
        OrderCase{"no entries", {}, {}}));

// The sort throws partway and does not roll back. The entry by author A would end up first in a
// finished sort, so finding a B entry at index 0 shows that versions are converted before authors
// are ordered.
TEST_F(CatalogueTest, BadVersionFieldFailsTheSortWithTheFieldsText) {
  struct Case {
    const char* name;
    const char* message;
  };
  for (const Case& c : {Case{"Trim_A_Pas_x1_a", "'x1' is not a valid integer value"},
                        Case{"Trim_A_Pas", "'' is not a valid integer value"},
                        // The version is strictly decimal: no blanks, no hexadecimal.
                        Case{"Trim_A_Pas_0x10_a", "'0x10' is not a valid integer value"},
                        Case{"Trim_A_Pas_$1F_a", "'$1F' is not a valid integer value"},
                        Case{"Trim_A_Pas_ 3_a", "' 3' is not a valid integer value"}}) {
    // A failed sort leaves its three entries behind, so each case has to start from an empty list.
    FunctionList.clear();
    Register({"Trim_B_Pas_2_a", "Trim_B_Pas_1_a", c.name});
    try {
      SortFunctionList();
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.name << " sorted without an error";
    } catch (const ConversionError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    // The first comparison already exchanged the two good entries.
    EXPECT_EQ(FunctionList[0].Name, "Trim_B_Pas_1_a");
    EXPECT_EQ(FunctionList.size(), 3u);
  }
}

// Both version fields of a comparison are bad: the error names the current
// entry's, whichever order the compiler would pick for the two conversions.
TEST_F(CatalogueTest, OfTwoBadVersionsTheCurrentEntrysIsNamed) {
  Register({"Trim_A_Pas_first_a", "Trim_A_Pas_second_a"});
  try {
    SortFunctionList();
    FAIL() << "sorted without an error";
  } catch (const ConversionError& error) {
    EXPECT_STREQ(error.what(), "'first' is not a valid integer value");
  }
}

// Builds a Turkish single-byte locale into a fresh folder (the C library's
// toupper maps 'i' to the dotted capital I, 0xDD, there) and switches the
// program to it for one scope.
class TurkishLocale {
 public:
  TurkishLocale() {
    const std::string command = "localedef -c -i tr_TR -f ISO-8859-9 " + folder_.path(kName) + " >/dev/null 2>&1";
    // Success is judged by whether the LC_CTYPE file exists, not by localedef's exit status, which
    // can be nonzero for mere warnings. On failure active_ stays false and the locale is left as
    // it was.
    if (std::system(command.c_str()) == -1 || !testing::FileExists(folder_.path(kName) + "/LC_CTYPE")) return;
    // LOCPATH must be set before setlocale, which searches that folder for the locale by name.
    setenv("LOCPATH", folder_.path().c_str(), 1);
    active_ = std::setlocale(LC_ALL, kName) != nullptr;
  }
  ~TurkishLocale() {
    // The locale is process-wide, so it must go back to "C" before other tests run. This body runs
    // before folder_ is destroyed.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
  }
  bool active() const { return active_; }

 private:
  static constexpr const char* kName = "tr_TR.ISO-8859-9";
  testing::TempFolder folder_{"locale"};
  bool active_ = false;
};

TEST_F(CatalogueTest, ClassTagsFoldOnlyAsciiLettersWhateverTheLocale) {
  TurkishLocale turkish;
  if (!turkish.active()) KESTREL_MISSING_TOOL("a localedef that builds tr_TR.ISO-8859-9 (package locales)");
  // If toupper still gave 'I', the rank checks below would pass even with locale-dependent folding
  // and prove nothing.
  ASSERT_NE(std::toupper('i'), 'I') << "the locale does not show the fault";
  EXPECT_EQ(ClassRank("ia32"), 1);
  EXPECT_EQ(ClassRank("sse"), 3);
  EXPECT_EQ(ClassRank("avx2"), 6);
  EXPECT_EQ(ClassRank("AVX512"), 7);
  // The ia32 entry is registered first on purpose: were its tag not recognised, the two would keep
  // this order, so the exchange shows that its rank was found.
  Register({"Trim_X_ia32_1_a", "Trim_X_Pas_1_a"});
  SortFunctionList();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Trim_X_Pas_1_a", "Trim_X_ia32_1_a"}));
}

// Every registered name, drop-in modules' included, follows the grammar the
// ordering reads: a bad version field fails here with the registry's own
// error text.
class RegisteredName : public ::testing::TestWithParam<std::string> {};

TEST_P(RegisteredName, FollowsTheNameGrammar) {
  const std::string& name = GetParam();
  try {
    // The result is dropped; only whether the conversion throws matters.
    ExtractVersionNumber(name);
  } catch (const std::exception& error) {
    FAIL() << name << ": " << error.what();
  }
  EXPECT_EQ(std::count(name.begin(), name.end(), '_'), 4) << "routine_author_class_version_letter";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(name.rfind("Trim_", 0), 0u);
  const std::string author = ExtractAuthorCode(name);
  EXPECT_FALSE(author.empty());
  // The cast is needed because isalnum is undefined for negative char values other than EOF.
  EXPECT_TRUE(std::all_of(author.begin(), author.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
      << "author code " << author;
  EXPECT_FALSE(ExtractClassTag(name).empty());
  EXPECT_NE(std::string("abcd").find(name.back()), std::string::npos) << "copy letter";
}

std::vector<std::string> NamesInRegistrationOrder() {
  std::vector<std::string> names;
  for (const TFunctionEntry& entry : testing::ShippedCatalogue()) names.push_back(entry.Name);
  return names;
}

// One test per name, so a bad entry is reported by itself and does not hide the others.
INSTANTIATE_TEST_SUITE_P(Catalogue, RegisteredName, ::testing::ValuesIn(NamesInRegistrationOrder()),
                         testing::CandidateTestName);

TEST(NameGrammar, FieldsAndCharacterPositions) {
  EXPECT_EQ(ExtractAuthorCode("Trim_QAB_IA32_18_c"), "QAB");
  EXPECT_EQ(ExtractClassTag("Trim_QAB_IA32_18_c"), "IA32");
  EXPECT_EQ(ExtractVersionNumber("Trim_QAB_IA32_18_c"), 18);
  // A missing field reads as empty text, not as an error; only the version, which must convert to
  // a number, fails when absent.
  EXPECT_EQ(ExtractAuthorCode("Trim"), "");
  EXPECT_EQ(ExtractClassTag("Trim_QAB"), "");
  // Positions count from 1, and 0 means not found. The arguments after the text are which
  // occurrence and where to start: "a_b_c" has underscores at 2 and 4, so the second from 1 and
  // the first from 3 are both at 4. Occurrence 0 or a start past the end also gives 0.
  EXPECT_EQ(NthCharPos('_', "a_b_c", 2, 1), 4);
  EXPECT_EQ(NthCharPos('_', "a_b_c", 1, 3), 4);
  EXPECT_EQ(NthCharPos('_', "a_b_c", 3, 1), 0);
  EXPECT_EQ(NthCharPos('_', "", 1, 1), 0);
  EXPECT_EQ(NthCharPos('_', "a_b", 0, 1), 0);
  EXPECT_EQ(NthCharPos('_', "a_b", 1, 4), 0);
}

TEST(AlignmentDigit, IsTheEntryAddressModulo16InUpperCaseHex) {
  // These addresses are only converted to digits, never called. 0x40103C modulo 16 is 12, hence
  // 'C'.
  EXPECT_EQ(AlignmentDigit(reinterpret_cast<TrimFunction>(0x40103C)), 'C');
  EXPECT_EQ(AlignmentDigit(reinterpret_cast<TrimFunction>(0x401230)), '0');
  EXPECT_EQ(AlignmentDigit(reinterpret_cast<TrimFunction>(0x40123A)), 'A');
}

// A second function with its own address, so a test can tell from CurrentFunction which item was
// chosen.
void OtherStandIn(CountedString, CountedString*) {}

TEST_F(CatalogueTest, SelectionListClampsAndRunsTheHandlerOnlyOnAChangeToAnItem) {
  RegisterFunction("Trim_A_Pas_1_a", StandIn);
  RegisterFunction("Trim_A_Pas_1_b", OtherStandIn);
  SelectionList list;
  int handled = 0;
  // Set before the list is filled, because filling selects the first item and that selection must
  // run the handler to set CurrentFunction.
  list.on_change = [&] {
    ++handled;
    FunctionSelectionRadioGroupClick(list);
  };
  FillFunctionSelection(list);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.ItemIndex(), 0);
  EXPECT_EQ(CurrentFunction, StandIn);
  // Adding two items runs no handler; the single call comes from the selection moving from none to
  // 0.
  EXPECT_EQ(handled, 1);

  list.SetItemIndex(0);  // unchanged: no handler
  EXPECT_EQ(handled, 1);
  list.SetItemIndex(200);  // clamps to the last item
  EXPECT_EQ(list.ItemIndex(), 1);
  EXPECT_EQ(CurrentFunction, OtherStandIn);
  EXPECT_EQ(handled, 2);
  list.SetItemIndex(-5);  // clamps to -1: nothing selected, no handler
  EXPECT_EQ(list.ItemIndex(), -1);
  // Losing the selection does not clear the function in use: the last one chosen stays current.
  EXPECT_EQ(CurrentFunction, OtherStandIn);
  EXPECT_EQ(handled, 2);
  EXPECT_EQ(list.SelectedText(), "");
}

TEST_F(CatalogueTest, EmptyRegistryLeavesTheListEmptyAndNothingSelected) {
  SelectionList list;
  list.on_change = [&] { FunctionSelectionRadioGroupClick(list); };
  SortFunctionList();
  FillFunctionSelection(list);
  EXPECT_EQ(list.Count(), 0);
  // With no first item to select, the index stays at -1 and CurrentFunction keeps the null that
  // SetUp gave it.
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(CurrentFunction, nullptr);
}

TEST(Conversion, IntegersInStrictDecimalOnly) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Both ends of the 32-bit range are covered: 2147483647 converts and one more fails, while
  // -2147483648 converts although its digits alone would not fit.
  for (const Case& c : {Case{"42", true, 42}, Case{"-5", true, -5}, Case{"0x1F", false, 0},
                        Case{"$10", false, 0}, Case{" 3", false, 0}, Case{"3 ", false, 0},
                        Case{"+3", false, 0}, Case{"2147483647", true, 2147483647},
                        Case{"2147483648", false, 0}, Case{"-2147483648", true, INT32_MIN},
                        Case{"12a", false, 0}, Case{"", false, 0}, Case{"-", false, 0}}) {
    int32_t value = 0;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << c.text;
    // The value is compared only after success, so nothing is promised about the output of a
    // failed conversion.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace kestrel
