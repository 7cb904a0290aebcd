// Plain-text tables for the console: columns two blanks apart, names
// left-aligned, figures right-aligned, no trailing blanks.
#pragma once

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

// A figure in plain digits, with one decimal only when it has one (a median
// of an even count of scores).
std::string FormatFigure(double value);

}  // namespace kestrel::results
