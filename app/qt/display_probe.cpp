#include "app/qt/display_probe.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace kestrel::app {

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

struct Disconnect {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using X11Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// The probe's connection to the X display that answered, kept so that the
// server never finds itself without clients before the window connects.
X11Connection& HeldX11Connection() {
  static X11Connection held;
  return held;
}

// An xcb_connect that may block: the thread that makes it and the probe
// that waits for it at most kX11ProbeBound.
struct PendingConnection {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;  // the probe stopped waiting
  X11Connection connection;
};

// A connection to the display that answers within the bound, or none.
// xcb_connect has no timeout of its own, so it runs on a thread of its own;
// a thread still blocked at the bound is left behind and closes whatever it
// gets later.
X11Connection ConnectWithinBound(const std::string& name) {
  auto pending = std::make_shared<PendingConnection>();
  // The thread takes no signals: a Ctrl-C meant for a console run must
  // reach the thread that handles it, not one blocked here.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    std::thread([pending, name] {
      X11Connection connection(xcb_connect(name.c_str(), nullptr));
      if (xcb_connection_has_error(connection.get()) != 0) connection.reset();
      const std::lock_guard<std::mutex> lock(pending->mutex);
      if (pending->abandoned) return;  // closed here, on the way out
      pending->connection = std::move(connection);
      pending->done = true;
      pending->finished.notify_one();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to connect on: the display cannot be asked.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return nullptr;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  std::unique_lock<std::mutex> lock(pending->mutex);
  if (!pending->finished.wait_for(lock, kX11ProbeBound, [&] { return pending->done; })) {
    pending->abandoned = true;
    return nullptr;
  }
  return std::move(pending->connection);
}

}  // namespace

bool X11DisplayAnswers(const std::string& name) { return ConnectWithinBound(name) != nullptr; }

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
  X11Connection x11_connection = x11.empty() ? nullptr : ConnectWithinBound(x11);
  const bool x11_answers = x11_connection != nullptr;
  // The new connection is open before an older one closes.
  if (x11_answers) HeldX11Connection() = std::move(x11_connection);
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
