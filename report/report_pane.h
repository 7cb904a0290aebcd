// The report pane's lines, kept in the core; the window front ends mirror
// them. Fields of a line are separated by single tab characters.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kestrel {

class ReportPane {
 public:
  void Clear();
  void Add(const std::string& line);
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& Line(int i) const { return lines_.at(static_cast<std::size_t>(i)); }
  void Exchange(int i, int j);
  void Delete(int i);
  const std::vector<std::string>& Lines() const { return lines_; }

  // Runs after every change, so that a front end can mirror the lines.
  std::function<void()> on_change;

 private:
  void Changed();
  std::vector<std::string> lines_;
};

}  // namespace kestrel
