// Whether the display named in the environment answers, asked before the
// window starts: Qt ends the program with an abort when the display it is
// given has no server behind it (an ssh session with a stale DISPLAY, a CI
// job).
#pragma once

#include <chrono>
#include <string>

namespace kestrel::app {

// How long an X display may take to accept the probe's connection. A
// DISPLAY naming a host that drops packets, or a port that takes the
// connection and never sends the server's greeting, would otherwise hold
// the start for minutes or for ever; past this bound it counts as silent.
constexpr std::chrono::seconds kX11ProbeBound{5};

// True when an X server accepts a connection to the display `name` (as in
// DISPLAY) within kX11ProbeBound.
bool X11DisplayAnswers(const std::string& name);
// True when something listens on the Wayland socket `name` (as in
// WAYLAND_DISPLAY: a path, or a name in $XDG_RUNTIME_DIR).
bool WaylandDisplayAnswers(const std::string& name);

// Tries DISPLAY and WAYLAND_DISPLAY. When one answers, Qt is pointed at it
// (unless QT_QPA_PLATFORM already chooses, which is left to the user) and
// the result is true. The connection to an X display that answered stays
// open while the program runs: an X server whose last client leaves resets
// itself, and a connection made during the reset (the window's own, right
// after the probe) is refused. Otherwise `silent` names what was tried, for example
// DISPLAY=":97".
bool ChooseAnsweringDisplay(std::string& silent);

}  // namespace kestrel::app
