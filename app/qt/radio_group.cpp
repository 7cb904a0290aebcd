#include "app/qt/radio_group.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace kestrel::app {

RadioGroup::RadioGroup(const QString& title, int columns, QWidget* parent)
    : QGroupBox(title, parent), columns_(columns) {
  setFocusPolicy(Qt::StrongFocus);
}

void RadioGroup::Mirror(const std::vector<std::string>& items, int index) {
  // The list only grows at its end or is cleared, and every change reaches
  // here: while the window is built it fills one item at a time, so only the
  // new item is converted and the check stays constant-time.
  const bool prefix = items_.size() <= items.size() && (items_.empty() || items[items_.size() - 1] == items_.back());
  if (!prefix) {
    items_.clear();
    labels_.clear();
  }
  for (std::size_t i = items_.size(); i < items.size(); ++i) {
    items_.push_back(items[i]);
    labels_.push_back(QString::fromLocal8Bit(items[i].data(), static_cast<int>(items[i].size())));
  }
  checked_ = index >= 0 && index < Count() ? index : -1;
  update();
}

int RadioGroup::PerColumn() const { return std::max(1, (Count() + columns_ - 1) / columns_); }

// Column by column, the first column filled from the top before the second
// starts; every item gets an equal share of the height below the title.
QRect RadioGroup::ItemRect(int index) const {
  const int top = fontMetrics().height() + 2;
  const int per_column = PerColumn();
  const int item_width = (width() - 10) / columns_;
  const int item_height = std::max(1, (height() - top - 5) / per_column);
  return QRect(8 + (index / per_column) * item_width, top + (index % per_column) * item_height, item_width - 4,
               item_height);
}

int RadioGroup::ItemAt(const QPoint& point) const {
  for (int i = 0; i < Count(); ++i) {
    if (ItemRect(i).contains(point)) return i;
  }
  return -1;
}

void RadioGroup::paintEvent(QPaintEvent* event) {
  QGroupBox::paintEvent(event);
  QStylePainter painter(this);
  for (int i = 0; i < Count(); ++i) {
    const QRect rect = ItemRect(i);
    if (!rect.intersects(event->rect().adjusted(0, -4, 0, 4))) continue;
    QStyleOptionButton option;
    option.initFrom(this);
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    option.state |= i == checked_ ? QStyle::State_On : QStyle::State_Off;
    if (i == checked_ && hasFocus()) option.state |= QStyle::State_HasFocus;
    if (i == pressed_) option.state |= QStyle::State_Sunken;
    // The text may reach a pixel or two past its row (underscores), so the
    // row is not a clip.
    option.rect = rect;
    option.text = labels_[static_cast<std::size_t>(i)];
    painter.drawControl(QStyle::CE_RadioButton, option);
  }
}

void RadioGroup::Request(int index) {
  if (on_request) on_request(index);
}

void RadioGroup::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QGroupBox::mousePressEvent(event);
  pressed_ = ItemAt(event->position().toPoint());
  update();
}

void RadioGroup::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QGroupBox::mouseReleaseEvent(event);
  const int released = ItemAt(event->position().toPoint());
  const int pressed = pressed_;
  pressed_ = -1;
  update();
  if (released >= 0 && released == pressed) Request(released);
}

void RadioGroup::keyPressEvent(QKeyEvent* event) {
  // As in any radio group: the arrow keys move to the previous or next item
  // and select it.
  int step = 0;
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
      step = -1;
      break;
    case Qt::Key_Down:
    case Qt::Key_Right:
      step = 1;
      break;
    default:
      QGroupBox::keyPressEvent(event);
      return;
  }
  if (Count() == 0) return;
  Request(checked_ < 0 ? 0 : std::clamp(checked_ + step, 0, Count() - 1));
}

}  // namespace kestrel::app
