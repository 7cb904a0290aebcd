/*
 * Builds every control once, in the constructor, at fixed pixel positions; ShowModal then
 * recentres the dialog on each call and blocks in its event loop until it closes.
 */
#include "app/qt/about_box.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "app/qt/icons.h"

namespace kestrel::app {

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle("About");
  setFixedSize(227, 233);
  setModal(true);

  auto* panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setGeometry(8, 8, 211, 177);

  // Children of the panel are placed relative to it: the label at (8, 80) lands at (16, 88) in the
  // dialog.
  auto* icon = new QLabel(panel);
  icon->setObjectName("ProgramIcon");
  icon->setPixmap(ProgramPixmap(64));
  icon->setScaledContents(true);  // stretched to the picture's box
  icon->setGeometry(8, 8, 65, 57);

  auto* product = new QLabel("Product Name: Kestrel", panel);
  product->setObjectName("ProductName");
  product->setWordWrap(true);
  product->setGeometry(88, 16, 113, 40);
  product->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* date = new QLabel("Date: 2/2-2007", panel);
  date->setObjectName("Date");
  date->setGeometry(8, 80, 193, 17);

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OKButton");
  // Centred by hand: (227 - 75) / 2 = 76, so a new dialog width needs a new left edge.
  ok->setGeometry(76, 196, 75, 25);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

int AboutBox::ShowModal() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // move() places the frame's corner, hence the frame's rectangle, not the client's.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  return exec();
}

}  // namespace kestrel::app
