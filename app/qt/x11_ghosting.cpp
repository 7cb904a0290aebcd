/*
 * Reads and edits a window's WM_PROTOCOLS property, and flushes or checks the display connection,
 * all over the xcb connection that Qt already holds. Each public function asks Connection() for it
 * afresh and, where there is none, does nothing or answers false. Builds without Qt's xcb support
 * get the same answers from the empty versions at the end.
 */
#include "app/qt/x11_ghosting.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#endif

namespace kestrel::app {

#if QT_CONFIG(xcb)

namespace {

// Null before the application object exists and on a platform other than X11, so callers must test
// it. The connection stays Qt's: never disconnect it here.
xcb_connection_t* Connection() {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  // The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE means that the
  // request failed. The caller of xcb frees each reply.
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

std::vector<xcb_atom_t> Protocols(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t wm_protocols) {
  std::vector<xcb_atom_t> atoms;
  // The length is asked in 32-bit units, so 64 means up to 64 atoms, while the reply's length is
  // in bytes: 12 bytes are 3 atoms. A window without the property gives an empty list.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, wm_protocols, XCB_ATOM_ATOM, 0, 64), nullptr);
  if (reply == nullptr) return atoms;
  const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
  const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
  atoms.assign(values, values + count);
  std::free(reply);
  return atoms;
}

}  // namespace

void RemovePingProtocol(QWidget* window) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return;
  const auto id = static_cast<xcb_window_t>(window->winId());
  const xcb_atom_t wm_protocols = Atom(connection, "WM_PROTOCOLS");
  const xcb_atom_t ping = Atom(connection, "_NET_WM_PING");
  if (wm_protocols == XCB_ATOM_NONE || ping == XCB_ATOM_NONE) return;
  std::vector<xcb_atom_t> atoms = Protocols(connection, id, wm_protocols);
  std::vector<xcb_atom_t> kept;
  for (xcb_atom_t atom : atoms) {
    if (atom != ping) kept.push_back(atom);
  }
  // Equal sizes mean that ping was not listed, so the property needs no rewrite.
  if (kept.size() == atoms.size()) return;
  // Replacing overwrites the whole list, which is why kept carries the other protocols along.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, wm_protocols, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(kept.size()), kept.data());
  xcb_flush(connection);
}

bool HasPingProtocol(QWidget* window) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return false;
  const xcb_atom_t ping = Atom(connection, "_NET_WM_PING");
  for (xcb_atom_t atom : Protocols(connection, static_cast<xcb_window_t>(window->winId()),
                                   Atom(connection, "WM_PROTOCOLS"))) {
    if (atom == ping) return true;
  }
  return false;
}

void FlushDisplay() {
  if (xcb_connection_t* connection = Connection()) xcb_flush(connection);
}

bool DisplayLost() {
  xcb_connection_t* connection = Connection();
  // Having no connection at all does not count as a lost one.
  return connection != nullptr && xcb_connection_has_error(connection) != 0;
}

#else

void RemovePingProtocol(QWidget*) {}
bool HasPingProtocol(QWidget*) { return false; }
void FlushDisplay() {}
bool DisplayLost() { return false; }

#endif

}  // namespace kestrel::app
