#include "app/qt/radio_group.h"

#include <QKeyEvent>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace kestrel::app {

namespace {

// A radio button that leaves its state to the group (a click only asks) and
// shows the group's focus when it is the checked one.
class GroupRadio : public QRadioButton {
 public:
  GroupRadio(const QString& text, RadioGroup* group) : QRadioButton(text, group), group_(group) {
    setFocusPolicy(Qt::NoFocus);
    setAutoExclusive(false);
  }

 protected:
  void nextCheckState() override {}
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (isChecked() && group_->hasFocus()) option.state |= QStyle::State_HasFocus;
    painter.drawControl(QStyle::CE_RadioButton, option);
  }

 private:
  RadioGroup* group_;
};

}  // namespace

RadioGroup::RadioGroup(const QString& title, int columns, QWidget* parent)
    : QGroupBox(title, parent), columns_(columns) {
  setFocusPolicy(Qt::StrongFocus);
}

void RadioGroup::Mirror(const std::vector<std::string>& items, int index) {
  // Items only ever grow at the end or are cleared; rebuild when they differ.
  const bool prefix = items_.size() <= items.size() && std::equal(items_.begin(), items_.end(), items.begin());
  if (!prefix) {
    for (QRadioButton* button : buttons_) delete button;
    buttons_.clear();
    items_.clear();
    checked_ = -1;
  }
  if (!prefix || items_.size() < items.size()) {
    for (std::size_t i = items_.size(); i < items.size(); ++i) {
      auto* button = new GroupRadio(QString::fromLocal8Bit(items[i].c_str()), this);
      const int item = static_cast<int>(i);
      connect(button, &QAbstractButton::clicked, this, [this, item] {
        setFocus(Qt::MouseFocusReason);
        Request(item);
      });
      buttons_.push_back(button);
      items_.push_back(items[i]);
    }
    // While the window is being built the list fills one item at a time:
    // arrange once when it is shown instead of once per item.
    if (isVisible()) {
      Arrange();
    } else {
      arrange_pending_ = true;
    }
  }

  if (index != checked_) {
    if (checked_ >= 0 && checked_ < Count()) buttons_[static_cast<std::size_t>(checked_)]->setChecked(false);
    checked_ = index >= 0 && index < Count() ? index : -1;
    if (checked_ >= 0) buttons_[static_cast<std::size_t>(checked_)]->setChecked(true);
  }
}

void RadioGroup::showEvent(QShowEvent* event) {
  QGroupBox::showEvent(event);
  if (arrange_pending_) Arrange();
}

// Column by column, the first column filled from the top before the second
// starts; every item gets an equal share of the height below the title.
void RadioGroup::Arrange() {
  arrange_pending_ = false;
  if (buttons_.empty()) return;
  const int count = Count();
  const int per_column = (count + columns_ - 1) / columns_;
  const int top = fontMetrics().height() + 2;
  const int item_width = (width() - 10) / columns_;
  const int item_height = std::max(1, (height() - top - 5) / per_column);
  for (int i = 0; i < count; ++i) {
    buttons_[static_cast<std::size_t>(i)]->setGeometry(8 + (i / per_column) * item_width,
                                                        top + (i % per_column) * item_height, item_width - 8,
                                                        item_height);
    if (isVisible()) buttons_[static_cast<std::size_t>(i)]->show();
  }
}

void RadioGroup::Request(int index) {
  if (on_request) on_request(index);
}

void RadioGroup::keyPressEvent(QKeyEvent* event) {
  // Like the arrow keys in any radio group: previous or next item, and the
  // move selects it.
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
  const int from = checked_ < 0 ? 0 : checked_;
  Request(std::clamp(from + (checked_ < 0 ? 0 : step), 0, Count() - 1));
}

void RadioGroup::focusInEvent(QFocusEvent* event) {
  QGroupBox::focusInEvent(event);
  if (checked_ >= 0) buttons_[static_cast<std::size_t>(checked_)]->update();
}

void RadioGroup::focusOutEvent(QFocusEvent* event) {
  QGroupBox::focusOutEvent(event);
  if (checked_ >= 0) buttons_[static_cast<std::size_t>(checked_)]->update();
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  if (isVisible()) {
    Arrange();
  } else {
    arrange_pending_ = true;
  }
}

}  // namespace kestrel::app
