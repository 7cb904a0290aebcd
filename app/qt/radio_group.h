// The two-column radio-button list "Function Selection": one focus stop for
// the whole group, items arranged column by column, arrow keys and clicks
// reporting the wanted index instead of changing it themselves. The
// selection's rules live in the core's SelectionList, which this mirrors.
#pragma once

#include <QGroupBox>

#include <functional>
#include <string>
#include <vector>

class QRadioButton;

namespace kestrel::app {

class RadioGroup : public QGroupBox {
 public:
  RadioGroup(const QString& title, int columns, QWidget* parent);

  // Makes the buttons match the items (only new items get new buttons) and
  // checks the item at index, or none for -1.
  void Mirror(const std::vector<std::string>& items, int index);
  int Count() const { return static_cast<int>(buttons_.size()); }
  int CheckedIndex() const { return checked_; }
  QRadioButton* Button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }

  // Runs with the index that a click or an arrow key asks for.
  std::function<void(int)> on_request;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Arrange();
  void Request(int index);

  int columns_;
  int checked_ = -1;
  bool arrange_pending_ = false;
  std::vector<std::string> items_;
  std::vector<QRadioButton*> buttons_;
};

}  // namespace kestrel::app
