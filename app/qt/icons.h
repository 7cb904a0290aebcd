// The pictures of the picture buttons and the program icon, drawn here so
// that the program ships no image files.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace kestrel::app {

QIcon SaveIcon();     // a floppy disk
QIcon PrintIcon();    // a printer with a sheet
QIcon AboutIcon();    // an "i" in a blue disc
QPixmap ProgramPixmap(int size);  // a kestrel's head on a sky-blue tile
QIcon ProgramIcon();

}  // namespace kestrel::app
