// The report's number reading, its sort by the last field and the verdict
// test that decides whether a benchmark clears the report first.
#include <gtest/gtest.h>

#include "catalogue/conversion.h"
#include "report/number_text.h"
#include "report/report_sort.h"

namespace kestrel {
namespace {

// The separator is an argument, so the same text can be a number or not: "12,5" is read with a
// comma, while "12.5" is then refused. Words that C's strtod would accept, such as inf and nan,
// are refused too.
TEST(TextToFloat, ReadsNumbersInTheGivenSeparator) {
  struct Case {
    const char* text;
    char separator;
    bool ok;
    double value;
  } cases[] = {
      {"153", '.', true, 153},
      {" 12.5 ", '.', true, 12.5},
      {"-3", '.', true, -3},
      {"1e3", '.', true, 1000},
      {"12,5", ',', true, 12.5},
      {"12.5", ',', false, 0},  // the wrong separator is no number
      {"9999", ',', true, 9999},
      {"", '.', false, 0},
      {"C", '.', false, 0},
      {"1.2.3", '.', false, 0},
      {"inf", '.', false, 0},
      {"nan", '.', false, 0},
      {"1e", '.', false, 0},
  };
  for (const Case& c : cases) {
    double value = -1;
    EXPECT_EQ(TryTextToFloat(c.text, c.separator, value), c.ok) << c.text;
    // The value is compared only after success; what a failed call leaves in it is not laid down
    // here.
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
  }
  // The throwing form quotes the refused text in its message.
  try {
    TextToFloat("C", '.');
    FAIL() << "no error";
  } catch (const ConversionError& error) {
    EXPECT_STREQ(error.what(), "'C' is not a valid floating point value");
  }
}

TEST(FormatFixed, UsesTheSeparatorAndRounds) {
  EXPECT_EQ(FormatFixed(4.8780487, 1, '.'), "4.9");
  // Rounding carries into the whole part: 0.995 to one decimal is 1.0, not 0.9 or 0.10.
  EXPECT_EQ(FormatFixed(0.995, 1, ','), "1,0");
  EXPECT_EQ(FormatFixed(0, 1, '.'), "0.0");
}

ReportPane PaneOf(const std::vector<std::string>& lines) {
  ReportPane pane;
  for (const std::string& line : lines) pane.Add(line);
  return pane;
}

// The 9999 in a failure line is sorted as an ordinary number, so it lands last only because the
// other totals are smaller. With a single line there is nothing to compare, so its last field is
// never read as a number.
TEST(SortReportLines, AscendingByLastFieldAndStable) {
  struct Case {
    const char* why;
    std::vector<std::string> before, after;
  } cases[] = {
      {"30 then 10 are exchanged", {"A\t0\t30", "B\t0\t10"}, {"B\t0\t10", "A\t0\t30"}},
      {"equal last fields keep their order", {"A\t0\t5", "B\t4\t5"}, {"A\t0\t5", "B\t4\t5"}},
      {"a failure line goes after every total below 9999",
       {"X\tFailed\t9999\t9999\t9999", "A\t0\t1\t2\t3", "B\t4\t100\t200\t300"},
       {"A\t0\t1\t2\t3", "B\t4\t100\t200\t300", "X\tFailed\t9999\t9999\t9999"}},
      {"numbers, not texts: 9 before 10", {"A\t0\t10", "B\t0\t9"}, {"B\t0\t9", "A\t0\t10"}},
      {"a single line is left alone, even one that is no number", {"A\tC"}, {"A\tC"}},
      {"an empty report stays empty", {}, {}},
  };
  for (const Case& c : cases) {
    ReportPane pane = PaneOf(c.before);
    SortReportLines(pane, '.');
    EXPECT_EQ(pane.Lines(), c.after) << c.why;
  }
}

// Takes the pane by reference so that the caller can see what order a failed sort left behind.
std::string SortError(ReportPane& pane) {
  try {
    SortReportLines(pane, '.');
  } catch (const ConversionError& error) {
    return error.what();
  }
  return "no error";
}

TEST(SortReportLines, NonNumericLastFieldFailsKeepingTheExchangesMade) {
  // An Align Check line with the digit C left in the report.
  ReportPane pane = PaneOf({"B\t0\t30", "A\t0\t10", "Trim_X_Pas_1_d\tC"});
  // 30 and 10 are exchanged before the sort meets C and raises. The exchange is not undone, so the
  // pane checked next has A before B. This call must come first, as it does the sorting.
  EXPECT_EQ(SortError(pane), "'C' is not a valid floating point value");
  EXPECT_EQ(pane.Lines(), (std::vector<std::string>{"A\t0\t10", "B\t0\t30", "Trim_X_Pas_1_d\tC"}));

  // The trailing tab makes the last field empty, and an empty field raises an error instead of
  // counting as zero.
  ReportPane empty_field = PaneOf({"A\t0\t10", "B\t0\t"});
  EXPECT_EQ(SortError(empty_field), "'' is not a valid floating point value");
}

// One verdict word in one line is enough, whichever line or field holds it: in the X line, Failed
// is the second field and numbers follow it.
TEST(ReportHasVerdictLines, FindsPassedOrFailedAnywhere) {
  struct Case {
    std::vector<std::string> lines;
    bool expected;
  } cases[] = {
      {{}, false},
      {{"A\t0\t1\t2\t3", "B\t4\t5\t6\t11"}, false},
      {{"A\t0\t1\t2\t3", "B\t4\tPassed"}, true},
      {{"B\t4\tFailed"}, true},
      {{"A\t0\t1\t2\t3", "X\tFailed\t9999\t9999\t9999"}, true},
      {{"A\t0\tpassed"}, false},  // case-sensitive
  };
  for (const Case& c : cases) EXPECT_EQ(ReportHasVerdictLines(PaneOf(c.lines)), c.expected);
}

}  // namespace
}  // namespace kestrel
