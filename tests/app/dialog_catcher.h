// Answers the modal dialogs of a window test as they open, and records
// them: message boxes and the About box with OK, others as the test says.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace kestrel::app {

class DialogCatcher {
 public:
  // Once the application exists: a timer needs its event loop.
  void Start() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
  }
  std::vector<std::string> seen;  // "title: text"
  std::function<void(QWidget*)> answer;

 private:
  void Poll() {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr || busy_) return;
    busy_ = true;
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
      seen.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
      box->button(QMessageBox::Ok)->click();
    } else {
      seen.push_back(dialog->windowTitle().toStdString());
      if (answer) {
        answer(dialog);
      } else if (auto* plain = qobject_cast<QDialog*>(dialog)) {
        plain->accept();
      }
    }
    busy_ = false;
  }

  QTimer timer_;
  bool busy_ = false;
};

}  // namespace kestrel::app
