// The two-column radio-button list "Function Selection": one focus stop for
// the whole group, items arranged column by column, each drawn as a radio
// button of the style. Clicks and arrow keys report the wanted index instead
// of changing it: the selection's rules live in the core's SelectionList,
// which this mirrors.
#pragma once

#include <QGroupBox>
#include <QRect>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace kestrel::app {

class RadioGroup : public QGroupBox {
 public:
  RadioGroup(const QString& title, int columns, QWidget* parent);

  // Shows these items with the item at index checked, or none for -1.
  void Mirror(const std::vector<std::string>& items, int index);
  int Count() const { return static_cast<int>(items_.size()); }
  int CheckedIndex() const { return checked_; }
  QString ItemText(int index) const { return labels_.at(static_cast<std::size_t>(index)); }
  // The item's place within the group (where a click selects it).
  QRect ItemRect(int index) const;
  // The item under a point of the group, or -1.
  int ItemAt(const QPoint& point) const;

  // Runs with the index that a click or an arrow key asks for.
  std::function<void(int)> on_request;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Request(int index);
  int PerColumn() const;

  int columns_;
  int checked_ = -1;
  int pressed_ = -1;
  std::vector<std::string> items_;
  std::vector<QString> labels_;
};

}  // namespace kestrel::app
