// The display probe against real servers: an X server that xvfb-run starts
// for this test, and a Wayland socket this test listens on; a display that
// nothing answers must be told apart from both before Qt would abort on it.
#include "app/qt/display_probe.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_variable.h"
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

TEST(DisplayProbe, AnX11DisplayAnswersOnlyWithAServerBehindIt) {
  const char* display = getenv("DISPLAY");
  if (display == nullptr) GTEST_SKIP() << "needs an X server: run under xvfb-run";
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
  if (display == nullptr) GTEST_SKIP() << "needs an X server: run under xvfb-run";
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

}  // namespace
}  // namespace kestrel::app
