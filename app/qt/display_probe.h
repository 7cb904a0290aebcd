// Whether the display named in the environment answers, asked before the
// window starts: Qt ends the program with an abort when the display it is
// given has no server behind it (an ssh session with a stale DISPLAY, a CI
// job).
#pragma once

#include <string>

namespace kestrel::app {

// True when an X server accepts a connection to the display `name` (as in
// DISPLAY).
bool X11DisplayAnswers(const std::string& name);
// True when something listens on the Wayland socket `name` (as in
// WAYLAND_DISPLAY: a path, or a name in $XDG_RUNTIME_DIR).
bool WaylandDisplayAnswers(const std::string& name);

// Tries DISPLAY and WAYLAND_DISPLAY. When one answers, Qt is pointed at it
// (unless QT_QPA_PLATFORM already chooses, which is left to the user) and
// the result is true. Otherwise `silent` names what was tried, for example
// DISPLAY=":97".
bool ChooseAnsweringDisplay(std::string& silent);

}  // namespace kestrel::app
