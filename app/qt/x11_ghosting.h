// The X11 side of a window that may be busy for minutes by design: desktops
// offer to kill a window that answers no _NET_WM_PING for a few seconds, so
// the window leaves that protocol out of its WM_PROTOCOLS. On any other
// platform both functions do nothing.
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

}  // namespace kestrel::app
