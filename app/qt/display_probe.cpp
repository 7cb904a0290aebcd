#include "app/qt/display_probe.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>

namespace kestrel::app {

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

bool X11DisplayAnswers(const std::string& name) {
  xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answers;
}

bool WaylandDisplayAnswers(const std::string& name) {
  std::string path = name;
  if (name.empty() || name.front() != '/') {
    const std::string runtime = Variable("XDG_RUNTIME_DIR");
    if (runtime.empty() || name.empty()) return false;
    path = runtime + "/" + name;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answers;
}

bool ChooseAnsweringDisplay(std::string& silent) {
  if (!Variable("QT_QPA_PLATFORM").empty()) return true;
  const std::string x11 = Variable("DISPLAY");
  const std::string wayland = Variable("WAYLAND_DISPLAY");
  const bool x11_answers = !x11.empty() && X11DisplayAnswers(x11);
  const bool wayland_answers = !wayland.empty() && WaylandDisplayAnswers(wayland);
  // Only one answers: Qt must not try the other first. Both: Qt's own
  // choice stands.
  if (x11_answers != wayland_answers) setenv("QT_QPA_PLATFORM", x11_answers ? "xcb" : "wayland", 1);
  if (x11_answers || wayland_answers) return true;

  silent.clear();
  if (!x11.empty()) silent = "DISPLAY=\"" + x11 + "\"";
  if (!wayland.empty()) silent += (silent.empty() ? "" : " and ") + std::string("WAYLAND_DISPLAY=\"") + wayland + "\"";
  return false;
}

}  // namespace kestrel::app
