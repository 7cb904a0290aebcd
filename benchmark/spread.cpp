/*
 * Compares report lines pairwise by the name and figure found in their text. The two
 * largest-spread searches share one scheme: pick the pairs that belong together, cut out their
 * figures, compute the spread and keep the largest. The alignment search groups lines by key and
 * compares their digits instead. Only RemoveDuplicateLines changes the pane.
 */
#include "benchmark/spread.h"

#include <cmath>
#include <vector>

#include "report/number_text.h"

namespace kestrel {

namespace {

bool IsCopyLetter(char c) { return c >= 'a' && c <= 'd'; }

char CopyLetter(const std::string& name) { return name.empty() ? '\0' : name.back(); }

// The limits belong to the lower band: exactly 1.0 is green and exactly 3.0 is yellow.
SpreadColour ColourOf(double spread) {
  if (spread > 3.0) return SpreadColour::Red;
  if (spread > 1.0) return SpreadColour::Yellow;
  return SpreadColour::Green;
}

std::string AlignKey(const std::string& line) {
  const std::string name = LineName(line);
  return line.find('_') != std::string::npos ? BaseName(name) : name;
}

// The second field when it is one hexadecimal digit, as the alignment digit
// is written; empty for any other line, such as a benchmark failure line,
// whose second field "Failed" says nothing about where the copy sits.
std::string AlignDigit(const std::string& line) {
  const std::size_t tab = line.find('\t');
  if (tab == std::string::npos) return std::string();
  const std::size_t end = line.find('\t', tab + 1);
  // A line may end right after this field; without a further tab the rest of the line is taken.
  const std::string field = line.substr(tab + 1, end == std::string::npos ? std::string::npos : end - tab - 1);
  if (field.size() != 1) return std::string();
  const char c = field[0];
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ? field : std::string();
}

}  // namespace

std::string FigureText(const std::string& line) {
  return LastField(line).substr(0, 5);
}

double Figure(const std::string& figure_text, char decimal_separator) {
  double value = 0;
  return TryTextToFloat(figure_text, decimal_separator, value) ? value : 0.0;
}

std::string BaseName(const std::string& name) {
  // A name of fewer than two characters has an empty base name, which also keeps substr from a
  // wrapped length.
  return name.size() >= 2 ? name.substr(0, name.size() - 2) : std::string();
}

double Spread(double a, double b) {
  const double mean = (a + b) / 2;
  if (mean == 0) return 0;
  // Figures 100 and 105 have the mean 102.5 and differ by 5, so the spread is 4.878, shown as
  // "4.9".
  return 100 * std::fabs(a - b) / mean;
}

std::string FormatSpread(double spread, char decimal_separator) {
  return FormatFixed(spread, 1, decimal_separator);
}

std::optional<LargestSpread> LargestSpreadOfOneName(const ReportPane& pane, char decimal_separator) {
  const int count = pane.Count();
  if (count < 2) return std::nullopt;

  LargestSpread largest;
  double max = 0;
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      const std::string name = LineName(pane.Line(i));
      if (name != LineName(pane.Line(j))) continue;
      const std::string text_i = FigureText(pane.Line(i));
      const std::string text_j = FigureText(pane.Line(j));
      const double s = Spread(Figure(text_i, decimal_separator), Figure(text_j, decimal_separator));
      // Equality passes, so a later pair replaces an equal one, and a pair with spread 0 still
      // fills the result. The negated form also drops a NaN.
      if (!(s >= max)) continue;
      max = s;
      largest = {text_i, text_j, name, name, FormatSpread(max, decimal_separator), ColourOf(max)};
    }
  }
  return largest;
}

std::optional<LargestSpread> LargestSpreadOfCopies(const ReportPane& pane, char decimal_separator) {
  const int count = pane.Count();
  if (count < 2) return std::nullopt;

  LargestSpread largest;
  double max = 0;
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      const std::string name_i = LineName(pane.Line(i));
      const std::string name_j = LineName(pane.Line(j));
      if (BaseName(name_i) != BaseName(name_j)) continue;
      // Equal base names are not enough: both names must also end in a letter from a to d.
      if (!IsCopyLetter(CopyLetter(name_i)) || !IsCopyLetter(CopyLetter(name_j))) continue;
      const std::string text_i = FigureText(pane.Line(i));
      const std::string text_j = FigureText(pane.Line(j));
      const double s = Spread(Figure(text_i, decimal_separator), Figure(text_j, decimal_separator));
      // Strictly greater, starting from 0: pairs that agree exactly leave the result empty, and
      // the first of equal spreads stays.
      if (!(s > max)) continue;
      max = s;
      largest = {text_i, text_j, name_i, name_j, FormatSpread(max, decimal_separator), SpreadColour::None};
    }
  }
  return largest;
}

void RemoveDuplicateLines(ReportPane& pane) {
  for (int i = 0; i < pane.Count(); ++i) {
    const std::string name = LineName(pane.Line(i));
    int j = i + 1;
    while (j < pane.Count()) {
      if (LineName(pane.Line(j)) == name) {
        // j stays where it is, because the next line moves up into the deleted place. Count() is
        // read again on each turn for the same reason.
        pane.Delete(j);
      } else {
        ++j;
      }
    }
  }
}

std::optional<std::string> FindSharedAlignment(const ReportPane& pane) {
  const int count = pane.Count();
  for (int i = 0; i < count; ++i) {
    if (AlignDigit(pane.Line(i)).empty()) continue;
    const std::string key = AlignKey(pane.Line(i));
    // One digit per copy seen for this key: the copy's first line with a
    // digit gives it.
    std::vector<std::string> names{LineName(pane.Line(i))};
    // Grows in step with names, one entry per copy. With A_a at 4, A_b at 8 and A_c at 4, the
    // third copy meets the first one's digit and A is returned.
    std::vector<std::string> digits{AlignDigit(pane.Line(i))};
    for (int j = i + 1; j < count; ++j) {
      if (AlignKey(pane.Line(j)) != key) continue;
      const std::string digit = AlignDigit(pane.Line(j));
      if (digit.empty()) continue;
      const std::string name = LineName(pane.Line(j));
      bool seen = false;
      for (const std::string& known : names) seen = seen || known == name;
      // A name already listed is passed over before its digit is compared, so a copy cannot clash
      // with itself.
      if (seen) continue;
      for (const std::string& known : digits) {
        if (known == digit) return key;
      }
      names.push_back(name);
      digits.push_back(digit);
    }
  }
  return std::nullopt;
}

}  // namespace kestrel
