// Plain-text tables for the console: columns two blanks apart, names
// left-aligned, figures right-aligned, no trailing blanks. Cells are printed
// as Printable gives them and measured in characters.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace kestrel::results {

class TextTable {
 public:
  enum class Align { Left, Right };

  explicit TextTable(std::vector<Align> columns) : columns_(std::move(columns)) {}
  // Missing cells at the end of a row stay empty.
  void AddRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  void Print(std::ostream& out) const;

 private:
  std::vector<Align> columns_;
  std::vector<std::vector<std::string>> rows_;
};

// Text from a file made safe for a terminal: control characters (an escape
// sequence would change the terminal's colours or worse) and bytes that are
// no UTF-8 become \xHH, C1 controls \u00HH; all else is kept.
std::string Printable(const std::string& text);

// The characters of UTF-8 text (what a terminal advances for all but wide
// and combining characters).
std::size_t CharacterCount(const std::string& text);

// A figure in plain digits, with one decimal only when it has one (a median
// of an even count of scores).
std::string FormatFigure(double value);

}  // namespace kestrel::results
