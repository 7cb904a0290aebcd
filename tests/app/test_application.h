// The one QApplication of a window test program, on the platform plugin the
// program needs ("offscreen" without a display, "xcb" under xvfb-run).
#pragma once

#include <QApplication>

namespace kestrel::app {

// Made at the first call, with `program` as its argv[0]; later calls return
// the same application whatever they pass. It is never destroyed: Qt keeps
// argc and argv, and tearing it down after the tests gains nothing.
inline QApplication& TestApplication(const char* program, const char* platform) {
  static char name[64] = {};
  static int argc = 1;
  static char* argv[] = {name, nullptr};
  static QApplication* application = [&] {
    qstrncpy(name, program, sizeof name);
    qputenv("QT_QPA_PLATFORM", platform);
    return new QApplication(argc, argv);
  }();
  return *application;
}

}  // namespace kestrel::app
