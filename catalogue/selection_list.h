// Toolkit-free model of the selection list: the items in registry order and
// the selected index with its rules. The window mirrors it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kestrel {

class SelectionList {
 public:
  void Clear();
  void Append(const std::string& item);
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Item(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  const std::vector<std::string>& Items() const { return items_; }

  int ItemIndex() const { return index_; }
  // Clamps to -1 .. Count() - 1; an unchanged index does nothing; a change to
  // 0 or more runs the change handler, -1 runs none.
  void SetItemIndex(int value);
  // Text of the selected item, empty when nothing is selected.
  std::string SelectedText() const;

  // Runs after the index has changed to an item (the selection-change handler).
  std::function<void()> on_change;
  // Runs after every change of items or index, for a front end that mirrors it.
  std::function<void()> on_update;

 private:
  void Updated();

  std::vector<std::string> items_;
  int index_ = -1;
};

// Appends every registered name in registry order and selects index 0, which
// makes the first entry the current candidate.
void FillFunctionSelection(SelectionList& list);
// The selection-change handler: points CurrentFunction at the selected entry.
void FunctionSelectionRadioGroupClick(const SelectionList& list);

}  // namespace kestrel
