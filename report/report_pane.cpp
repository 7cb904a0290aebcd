/*
 * Changes the pane's lines and then calls on_change, if set, so the callback sees the updated
 * list.
 */
#include "report/report_pane.h"

#include <stdexcept>
#include <utility>

namespace kestrel {

void ReportPane::Clear() {
  lines_.clear();
  Changed();
}

void ReportPane::Add(const std::string& line) {
  lines_.push_back(line);
  Changed();
}

void ReportPane::Exchange(int i, int j) {
  // A negative index becomes a huge size_t, so at() throws before anything is swapped.
  std::swap(lines_.at(static_cast<std::size_t>(i)), lines_.at(static_cast<std::size_t>(j)));
  Changed();
}

void ReportPane::Delete(int i) {
  if (i < 0 || i >= Count()) throw std::out_of_range("ReportPane::Delete: no line " + std::to_string(i));
  lines_.erase(lines_.begin() + i);
  Changed();
}

void ReportPane::Changed() {
  if (on_change) on_change();
}

}  // namespace kestrel
