/*
 * Holds a list's items and selected index, reports changes through two callbacks, and maps the
 * index back to a FunctionList entry by position.
 */
#include "catalogue/selection_list.h"

#include "catalogue/catalogue.h"

namespace kestrel {

void SelectionList::Clear() {
  items_.clear();
  index_ = -1;
  Updated();
}

void SelectionList::Append(const std::string& item) {
  items_.push_back(item);
  Updated();
}

void SelectionList::SetItemIndex(int value) {
  if (value < -1) value = -1;
  // On an empty list the upper bound is -1, so asking for 0 selects nothing.
  if (value > Count() - 1) value = Count() - 1;
  if (value == index_) return;
  index_ = value;
  Updated();
  if (index_ >= 0 && on_change) on_change();
}

std::string SelectionList::SelectedText() const {
  return index_ >= 0 ? items_[static_cast<std::size_t>(index_)] : std::string();
}

void SelectionList::Updated() {
  if (on_update) on_update();
}

void FillFunctionSelection(SelectionList& list) {
  for (const TFunctionEntry& entry : FunctionList) list.Append(entry.Name);
  // If index 0 is already selected, on_change does not run; a refill needs Clear() first.
  list.SetItemIndex(0);
}

void FunctionSelectionRadioGroupClick(const SelectionList& list) {
  const int index = list.ItemIndex();
  if (index >= 0 && index < static_cast<int>(FunctionList.size())) {
    CurrentFunction = FunctionList[static_cast<std::size_t>(index)].Func;
  }
}

}  // namespace kestrel
