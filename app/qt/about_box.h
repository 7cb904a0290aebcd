// The About box: a fixed-size dialog with the program icon, the product name
// and the date, closed by its default OK button. It has no logic of its own.
#pragma once

#include <QDialog>

namespace kestrel::app {

class AboutBox : public QDialog {
 public:
  explicit AboutBox(QWidget* parent = nullptr);
  // Centred on the screen, modal; returns when it closes.
  int ShowModal();
};

}  // namespace kestrel::app
