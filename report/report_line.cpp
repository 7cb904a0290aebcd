/*
 * Takes a line apart at its separators, keeping empty fields: "a,,b" split at commas gives three,
 * the middle one empty.
 */
#include "report/report_line.h"

namespace kestrel {

std::vector<std::string> SplitFields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find(separator, start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Without a tab, find gives npos and substr takes the whole line.
std::string LineName(const std::string& line) { return line.substr(0, line.find('\t')); }

std::string LastField(const std::string& line) {
  const std::size_t tab = line.rfind('\t');
  return tab == std::string::npos ? line : line.substr(tab + 1);
}

}  // namespace kestrel
