/*
 * Paints small pictures with QPainter onto transparent pixmaps. The button pictures use fixed
 * 16-pixel coordinates, while the program's picture is laid out on a 64-unit grid and scaled to
 * the size asked for. Shapes are painted back to front, so the order of the calls decides what
 * stays visible.
 */
#include "app/qt/icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace kestrel::app {

namespace {

constexpr int kButtonPicture = 16;

QPixmap Canvas(int size) {
  QPixmap pixmap(size, size);
  // A new QPixmap holds undefined pixels; without this fill they would show around the shapes.
  pixmap.fill(Qt::transparent);
  return pixmap;
}

}  // namespace

QIcon SaveIcon() {
  QPixmap pixmap = Canvas(kButtonPicture);
  QPainter p(&pixmap);
  p.setPen(QColor(20, 30, 90));
  p.setBrush(QColor(50, 80, 170));
  // The one-pixel pen adds to the size: 13 wide from 1 covers pixels 1 to 14, leaving a one-pixel
  // margin. fillRect draws no outline and covers exactly its size.
  p.drawRect(1, 1, 13, 13);                            // the disk
  p.fillRect(4, 2, 8, 5, QColor(235, 235, 235));       // the label
  p.fillRect(4, 10, 8, 4, QColor(170, 170, 180));      // the shutter
  p.fillRect(9, 11, 2, 2, QColor(20, 30, 90));
  return QIcon(pixmap);
}

QIcon PrintIcon() {
  QPixmap pixmap = Canvas(kButtonPicture);
  QPainter p(&pixmap);
  p.setPen(QColor(60, 60, 60));
  p.setBrush(Qt::white);
  p.drawRect(4, 1, 8, 6);                              // the sheet going in
  p.setBrush(QColor(150, 150, 150));
  p.drawRect(1, 6, 14, 6);                             // the body
  p.setBrush(Qt::white);
  // Painted after the body, so that it covers the body's lower edge.
  p.drawRect(4, 10, 8, 5);                             // the sheet coming out
  p.fillRect(12, 8, 2, 1, QColor(0, 170, 0));          // the power light
  return QIcon(pixmap);
}

QIcon AboutIcon() {
  QPixmap pixmap = Canvas(kButtonPicture);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 90, 200));
  p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(6.8, 2.8, 2.4, 2.4));
  p.drawRoundedRect(QRectF(6.9, 6.3, 2.2, 7), 0.8, 0.8);
  return QIcon(pixmap);
}

QPixmap ProgramPixmap(int size) {
  QPixmap pixmap = Canvas(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Maps the 64-unit grid to the pixmap: size 16 gives 0.25. The divisor must stay floating-point,
  // as 16 / 64 in integers is 0.
  p.scale(size / 64.0, size / 64.0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(110, 170, 230));
  p.drawRoundedRect(QRectF(1, 1, 62, 62), 10, 10);

  // Head and hooked beak, in a kestrel's rufous brown.
  QPainterPath head;
  head.moveTo(14, 50);
  head.cubicTo(12, 30, 22, 14, 38, 14);
  head.cubicTo(46, 14, 52, 19, 54, 25);
  head.lineTo(60, 30);
  head.lineTo(53, 31);
  head.cubicTo(52, 42, 44, 50, 34, 54);
  head.closeSubpath();
  p.setBrush(QColor(176, 98, 46));
  p.drawPath(head);
  // The pale cheek and the dark "moustache" stripe below the eye.
  p.setBrush(QColor(245, 232, 210));
  p.drawEllipse(QRectF(28, 28, 18, 16));
  p.setBrush(QColor(50, 40, 40));
  QPainterPath stripe;
  stripe.moveTo(38, 30);
  stripe.cubicTo(36, 36, 36, 42, 38, 48);
  stripe.lineTo(34, 48);
  stripe.cubicTo(32, 42, 33, 35, 35, 29);
  stripe.closeSubpath();
  p.drawPath(stripe);
  // Eye with its yellow ring, and the beak's dark tip.
  p.setBrush(QColor(250, 210, 40));
  // Ring and pupil share the centre (43, 24), which leaves a ring 2 units wide.
  p.drawEllipse(QRectF(39, 20, 8, 8));
  p.setBrush(Qt::black);
  p.drawEllipse(QRectF(41, 22, 4, 4));
  QPainterPath tip;
  // The first two points repeat the beak's upper edge in the head's path; move them together.
  tip.moveTo(54, 25);
  tip.lineTo(60, 30);
  tip.lineTo(55, 30);
  tip.closeSubpath();
  p.setBrush(QColor(60, 60, 70));
  p.drawPath(tip);
  return pixmap;
}

QIcon ProgramIcon() {
  QIcon icon;
  // Each size is painted afresh from the shapes, not shrunk from one bitmap.
  for (int size : {16, 32, 48, 64}) icon.addPixmap(ProgramPixmap(size));
  return icon;
}

}  // namespace kestrel::app
