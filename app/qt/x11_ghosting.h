// The X11 side of a window that may be busy for minutes by design: desktops
// offer to kill a window that answers no _NET_WM_PING for a few seconds, so
// the window leaves that protocol out of its WM_PROTOCOLS, and its repaints
// must reach the screen, and do no harm, without the event loop. On any
// other platform these functions do nothing.
#pragma once

class QWidget;

namespace kestrel::app {

// Removes _NET_WM_PING from the window's WM_PROTOCOLS (creating the native
// window if it does not exist yet).
void RemovePingProtocol(QWidget* window);
// True when the window's WM_PROTOCOLS lists _NET_WM_PING (false elsewhere).
bool HasPingProtocol(QWidget* window);
// Sends what is queued for the display server, so that a repaint between
// two candidates reaches the screen.
void FlushDisplay();
// True once the connection to the X server has broken (the server went
// away). Qt ends the process the next time it reads events from a broken
// connection, so a command that must run to its end reads none then.
bool DisplayLost();

}  // namespace kestrel::app
