// A desktop for a test to start the real program on: its own X server
// (Xvfb), optionally a window manager (openbox), the program as a child
// process, and screenshots taken from outside through the X server. Every
// process started here is stopped and reaped when its owner goes, so none
// outlives the test.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::testing {

// The full path of `program` on $PATH; empty when it is not installed.
std::string FindProgram(const std::string& program);

// One child process with its output in a file. Going out of scope stops it
// (SIGCONT, SIGTERM, then SIGKILL after a few seconds) and reaps it; it dies
// with the test process, too, when that is killed.
class ChildProcess {
 public:
  // Starts argv[0] (a full path) in `folder`, with the environment of this
  // process changed by `environment` ("NAME=value" sets, "NAME" removes),
  // standard output and error going to `log`. `inherited` is one file
  // descriptor the child keeps (-1: none). Throws when there is no process
  // to be had; a program that cannot be run ends with exit code 127.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::string& folder, const std::string& log, int inherited = -1);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // True while the process has not ended (reaps it when it has).
  bool Running();
  // Waits up to `timeout` for the end: the exit code, 128 + the signal that
  // ended it, or nothing when it is still running.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  void Signal(int signal);
  // Stops the process if it still runs and reaps it.
  void Stop();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Pixels of a part of the screen, 0xRRGGBB each, row by row.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  // Writes a binary PPM picture, for a look at what a failing test saw.
  bool Save(const std::string& path) const;
};

struct ScreenRect {
  int x, y, width, height;
  std::uint32_t window = 0;  // the X window it is the client area of, when it is one
};

// An Xvfb server on a display number it picks itself, and this test's own
// connection to it. Throws when the server cannot be started.
class XServer {
 public:
  explicit XServer(const std::string& folder);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N".
  const std::string& display() const { return display_; }
  // Ends the server, as when a remote display goes away.
  void Kill();

  // Starts openbox on the display and waits until it manages windows.
  void StartWindowManager(const std::string& folder, const std::vector<std::string>& environment);
  ChildProcess* window_manager() { return window_manager_.get(); }

  // Where the viewable top-level window whose _NET_WM_PID is `pid` and whose
  // title starts with `title` sits on the screen (its client area, without
  // a frame); nothing while there is no such window.
  std::optional<ScreenRect> FindWindow(pid_t pid, const std::string& title);
  // Asks `window` to close as a desktop's close button does
  // (WM_DELETE_WINDOW); false when the display is gone.
  bool Close(std::uint32_t window);
  // What the screen shows in `rect`, read from the root window.
  std::optional<Screenshot> Grab(const ScreenRect& rect);

 private:
  std::string Property(xcb_window_t window, const char* name, xcb_atom_t type);
  std::optional<ScreenRect> Search(xcb_window_t window, pid_t pid, const std::string& title);

  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> window_manager_;
  std::string display_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
};

}  // namespace kestrel::testing
