// The display probe against real servers: an X server that xvfb-run starts
// for this test, and a Wayland socket this test listens on; a display that
// nothing answers must be told apart from both before Qt would abort on it.
#include "app/qt/display_probe.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_variable.h"
#include "support/missing_tool.h"
#include "support/temp_folder.h"

namespace kestrel::app {
namespace {

using testing::ScopedVariable;

// An X display number without a server: no socket and no lock file.
std::string SilentX11Display() {
  for (int n = 97;; ++n) {
    const std::string number = std::to_string(n);
    if (!testing::FileExists("/tmp/.X11-unix/X" + number) && !testing::FileExists("/tmp/.X" + number + "-lock")) {
      return ":" + number;
    }
  }
}

// A Unix socket that listens, as a compositor's does, for as long as it lives.
class ListeningSocket {
 public:
  explicit ListeningSocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    EXPECT_EQ(listen(fd_, 4), 0);
  }
  ~ListeningSocket() { close(fd_); }

 private:
  int fd_;
};

// A TCP port on this machine for an X display number: it takes connections
// and never says a word, as a hung server does, or a forwarded port with
// nothing behind it.
class SilentTcpDisplay {
 public:
  SilentTcpDisplay() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    for (int n = 50; n < 1000; ++n) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(6000 + n));
      if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        name_ = "127.0.0.1:" + std::to_string(n);
        break;
      }
    }
    EXPECT_FALSE(name_.empty()) << "no free port for a silent display";
    EXPECT_EQ(listen(fd_, 16), 0);
  }
  ~SilentTcpDisplay() { close(fd_); }
  const std::string& name() const { return name_; }

 private:
  int fd_;
  std::string name_;
};

// An Xvfb of the test's own with no client but the test's probes, so that it
// resets whenever its last client leaves, as any X server does. Empty
// display() when Xvfb cannot be started.
class ResettingXServer {
 public:
  ResettingXServer() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const std::string fd = std::to_string(ends[1]);
      fcntl(ends[1], F_SETFD, 0);
      const int quiet = open("/dev/null", O_WRONLY);  // its notes on the display numbers it tried
      dup2(quiet, STDERR_FILENO);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[1]);
    std::string number;
    char c = 0;
    while (read(ends[0], &c, 1) == 1 && c != '\n') number += c;
    close(ends[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~ResettingXServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(DisplayProbe, AnX11DisplayAnswersOnlyWithAServerBehindIt) {
  const char* display = getenv("DISPLAY");
  if (display == nullptr) KESTREL_MISSING_TOOL("an X server: run under xvfb-run (package xvfb)");
  EXPECT_TRUE(X11DisplayAnswers(display));
  EXPECT_FALSE(X11DisplayAnswers(SilentX11Display()));
}

TEST(DisplayProbe, AWaylandDisplayAnswersOnlyWhileItsSocketListens) {
  testing::TempFolder runtime("runtime");
  ScopedVariable runtime_dir("XDG_RUNTIME_DIR", runtime.path().c_str());
  {
    ListeningSocket compositor(runtime.path("wayland-7"));
    EXPECT_TRUE(WaylandDisplayAnswers("wayland-7")) << "a name in XDG_RUNTIME_DIR";
    EXPECT_TRUE(WaylandDisplayAnswers(runtime.path("wayland-7"))) << "a path";
  }
  EXPECT_FALSE(WaylandDisplayAnswers("wayland-7")) << "the socket file stays, nobody listens";
  EXPECT_FALSE(WaylandDisplayAnswers("wayland-8")) << "no socket at all";
  ScopedVariable no_runtime_dir("XDG_RUNTIME_DIR", nullptr);
  EXPECT_FALSE(WaylandDisplayAnswers("wayland-7"));
}

TEST(DisplayProbe, QtIsPointedAtTheDisplayThatAnswers) {
  const char* display = getenv("DISPLAY");
  if (display == nullptr) KESTREL_MISSING_TOOL("an X server: run under xvfb-run (package xvfb)");
  const std::string live_x11 = display;
  testing::TempFolder runtime("runtime");
  ScopedVariable runtime_dir("XDG_RUNTIME_DIR", runtime.path().c_str());
  ListeningSocket compositor(runtime.path("wayland-7"));
  const std::string silent_x11 = SilentX11Display();
  struct Case {
    const char* why;
    std::string x11;
    const char* wayland;
    bool answers;
    const char* platform;  // QT_QPA_PLATFORM afterwards
    std::string silent;
  } cases[] = {
      {"X11 answers, Wayland is stale", live_x11, "wayland-9", true, "xcb", ""},
      {"Wayland answers, X11 is stale", silent_x11, "wayland-7", true, "wayland", ""},
      {"neither answers", silent_x11, "wayland-9", false, nullptr,
       "DISPLAY=\"" + silent_x11 + "\" and WAYLAND_DISPLAY=\"wayland-9\""},
  };
  for (const Case& c : cases) {
    ScopedVariable platform("QT_QPA_PLATFORM", nullptr);
    ScopedVariable x11("DISPLAY", c.x11.c_str());
    ScopedVariable wayland("WAYLAND_DISPLAY", c.wayland);
    std::string silent;
    EXPECT_EQ(ChooseAnsweringDisplay(silent), c.answers) << c.why;
    const char* chosen = getenv("QT_QPA_PLATFORM");
    EXPECT_STREQ(chosen, c.platform) << c.why;
    EXPECT_EQ(silent, c.silent) << c.why;
  }
  // The user's own choice of platform is left alone.
  ScopedVariable platform("QT_QPA_PLATFORM", "offscreen");
  ScopedVariable x11("DISPLAY", silent_x11.c_str());
  std::string silent;
  EXPECT_TRUE(ChooseAnsweringDisplay(silent));
  EXPECT_STREQ(getenv("QT_QPA_PLATFORM"), "offscreen");
}

// Without a bound the probe waited for the greeting for ever, and start-up
// with it.
TEST(DisplayProbe, AnX11DisplayThatNeverAnswersIsSilentAfterTheBound) {
  SilentTcpDisplay display;
  EXPECT_FALSE(X11DisplayAnswers(display.name()));
  ScopedVariable platform("QT_QPA_PLATFORM", nullptr);
  ScopedVariable x11("DISPLAY", display.name().c_str());
  ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
  std::string silent;
  EXPECT_FALSE(ChooseAnsweringDisplay(silent));
  EXPECT_EQ(silent, "DISPLAY=\"" + display.name() + "\"");
}

// The probe closing its connection left the server without clients, so it
// reset itself just as the window connected, and the window's connection
// was refused now and then.
TEST(DisplayProbe, TheWindowConnectsRightAfterTheProbeEveryTime) {
  ResettingXServer server;
  if (server.display().empty()) KESTREL_MISSING_TOOL("Xvfb (package xvfb)");
  ScopedVariable x11("DISPLAY", server.display().c_str());
  ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
  for (int start = 1; start <= 300; ++start) {
    ScopedVariable platform("QT_QPA_PLATFORM", nullptr);
    std::string silent;
    ASSERT_TRUE(ChooseAnsweringDisplay(silent)) << "start " << start;
    xcb_connection_t* window = xcb_connect(server.display().c_str(), nullptr);
    const int error = xcb_connection_has_error(window);
    xcb_disconnect(window);
    ASSERT_EQ(error, 0) << "start " << start << ": the window's connection was refused";
  }
}

}  // namespace
}  // namespace kestrel::app
