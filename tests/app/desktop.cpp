/*
 * Starts and supervises child processes, then builds a private X display out of them and looks at
 * it over an xcb connection. A process's exit status is stored when it is reaped, and that stored
 * value is what ends later waits and signals. The display has to be brought up in order: the
 * server reports its number through a pipe, the connection is made to that number, and the root
 * window found there is the starting point for searching, grabbing and waiting for a manager. Once
 * the connection breaks, searching, closing and grabbing report nothing or false instead of
 * throwing.
 */
#include "desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace kestrel::testing {

namespace {

using namespace std::chrono_literals;

// How long a server or a window manager may take to come up, and a stopped
// process to end after SIGTERM before it gets SIGKILL.
constexpr auto kStartBound = 15s;
constexpr auto kStopBound = 5s;
// Pause between two looks at a process or at the root window, so an end or a takeover may be
// noticed about 20 ms late.
constexpr auto kPollStep = 20ms;

// Copies this process's environment and applies the changes in order, so the last of several
// changes to one name wins.
std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) result.emplace_back(*entry);
  for (const std::string& change : changes) {
    // Without a '=' the find gives npos and substr keeps the whole text: "WAYLAND_DISPLAY" is then
    // itself the name to remove.
    const std::string name = change.substr(0, change.find('='));
    // The '=' belongs to the comparison, so changing DISPLAY leaves an entry such as DISPLAY_X=1
    // alone. The old entry goes even when a new one follows, which keeps a name from appearing
    // twice.
    std::erase_if(result, [&](const std::string& entry) { return entry.compare(0, name.size() + 1, name + "=") == 0; });
    if (change.find('=') != std::string::npos) result.push_back(change);
  }
  return result;
}

// Builds the null-terminated array execve expects. The pointers refer to the strings' own buffers,
// so `texts` must outlive the result and stay unchanged while it is used.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads the display number Xvfb writes to -displayfd once it accepts
// connections.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kStartBound;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd wanted{fd, POLLIN, 0};
    // Short waits of 100 ms let the loop check the deadline again; a timeout and an interrupted
    // poll both just go round once more.
    if (poll(&wanted, 1, 100) <= 0) continue;
    char c = 0;
    if (read(fd, &c, 1) != 1) break;  // the server ended
    // Only a number finished by its newline counts: "99\n" gives "99", while "9" followed by the
    // end of the pipe gives an empty string.
    if (c == '\n') return number;
    number += c;
  }
  return {};
}

}  // namespace

// Tries the folders of PATH in order and returns the first candidate this process may execute.
std::string FindProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           const std::string& folder, const std::string& log, int inherited) {
  // Everything the child needs is made before the fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = ChangedEnvironment(environment);
  std::vector<char*> argument_pointers = Pointers(arguments);
  std::vector<char*> variable_pointers = Pointers(variables);
  // Taken before the fork, so the child can compare it with its parent's id afterwards.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "cannot start " + arguments[0]);
  if (pid_ == 0) {
    // The child dies with the test, even when the test is killed, so that
    // no server or window manager is left behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that ends after prctl. If the parent was gone before
    // that, the child has a new parent by now and must leave by itself.
    if (getppid() != parent) _exit(127);
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Opened before the chdir below, so a relative log path is resolved against the test's folder,
    // not the child's. O_APPEND adds to an existing log instead of overwriting it.
    const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // The copies made by dup2 do not inherit close-on-exec, so 0, 1 and 2 stay open in the program
    // while the two descriptors they came from close at execve.
    if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0) _exit(127);
    // Every other descriptor of the test is close-on-exec; this one is let
    // through.
    if (inherited >= 0) fcntl(inherited, F_SETFD, 0);
    if (chdir(folder.c_str()) != 0) _exit(127);
    execve(argument_pointers[0], argument_pointers.data(), variable_pointers.data());
    // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied from
    // the test, which must not run or be flushed a second time.
    _exit(127);
  }
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Running() {
  // After reaping, the kernel may give the pid to another process, so it must not be waited for or
  // signalled again.
  if (status_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  // An exit with 3 is stored as 3, an end by SIGTERM (15) as 128 + 15 = 143.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

// Running() is asked before the clock, so even a timeout of zero looks once and collects a process
// that has already ended.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kPollStep);
  return status_;
}

void ChildProcess::Signal(int signal) {
  // Running() reaps an ended process first, so the signal goes out only while the pid is still
  // this child's.
  if (Running()) kill(pid_, signal);
}

void ChildProcess::Stop() {
  if (!Running()) return;
  kill(pid_, SIGCONT);  // a stopped process could not act on SIGTERM
  kill(pid_, SIGTERM);
  if (Wait(kStopBound)) return;
  kill(pid_, SIGKILL);
  int status = 0;
  // This wait may block without a bound, because SIGKILL can be neither caught nor ignored.
  waitpid(pid_, &status, 0);
  status_ = 128 + SIGKILL;
}

bool Screenshot::Save(const std::string& path) const {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  for (std::uint32_t pixel : pixels) {
    // PPM wants the bytes in the order red, green, blue: 0x336699 is written as 0x33, 0x66, 0x99.
    // The casts drop the higher bits.
    const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                                  static_cast<unsigned char>(pixel)};
    std::fwrite(rgb, 1, 3, file);
  }
  return std::fclose(file) == 0;
}

XServer::XServer(const std::string& folder) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  try {
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{FindProgram("Xvfb"), "-displayfd", std::to_string(pipe_ends[1]), "-screen", "0",
                                 "1280x1024x24", "-nolisten", "tcp"},
        std::vector<std::string>{}, folder, folder + "/xvfb.log", pipe_ends[1]);
  } catch (...) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    throw;
  }
  // The server must hold the only write end now; otherwise its early death would not show as end
  // of file, and the read below would last until the deadline.
  close(pipe_ends[1]);
  const std::string number = ReadDisplayNumber(pipe_ends[0]);
  close(pipe_ends[0]);
  // The destructor does not run for a constructor that throws, but the member server_ is still
  // destroyed, which stops the process.
  if (number.empty()) throw std::runtime_error("Xvfb did not come up; see " + folder + "/xvfb.log");
  display_ = ":" + number;
  int screen = 0;
  connection_ = xcb_connect(display_.c_str(), &screen);
  // xcb_connect returns a connection object even on failure, so the error state has to be asked
  // for, not a null pointer.
  if (xcb_connection_has_error(connection_) != 0) throw std::runtime_error("cannot connect to " + display_);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < screen; ++i) xcb_screen_next(&screens);
  root_ = screens.data->root;
}

XServer::~XServer() {
  // The order matters: the manager is a client of the display, so it is stopped while the server
  // still runs, and the server goes last.
  window_manager_.reset();
  if (connection_ != nullptr) xcb_disconnect(connection_);
  server_.reset();
}

// Stop() reaps the killed server. The connection object stays allocated in its error state, which
// FindWindow, Close and Grab check before they send anything.
void XServer::Kill() {
  server_->Signal(SIGKILL);
  server_->Stop();
}

void XServer::StartWindowManager(const std::string& folder, const std::vector<std::string>& environment) {
  std::vector<std::string> variables = environment;
  // Added last, so it overrides a DISPLAY in the caller's changes.
  variables.push_back("DISPLAY=" + display_);
  window_manager_ = std::make_unique<ChildProcess>(std::vector<std::string>{FindProgram("openbox")}, variables,
                                                   folder, folder + "/openbox.log");
  // A manager announces itself on the root window once it has taken over.
  const auto deadline = std::chrono::steady_clock::now() + kStartBound;
  while (Property(root_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty()) {
    if (!window_manager_->Running() || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("openbox did not take over the display; see " + folder + "/openbox.log");
    }
    std::this_thread::sleep_for(kPollStep);
  }
}

// Returns the raw bytes of a property, at most 1024 units of four bytes. Empty stands alike for a
// missing property, one of another type and a failed request. The replies are allocated by xcb and
// freed here.
std::string XServer::Property(xcb_window_t window, const char* name, xcb_atom_t type) {
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  if (atom == nullptr) return {};
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, atom->atom, type, 0, 1024), nullptr);
  std::free(atom);
  if (reply == nullptr) return {};
  std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  std::free(reply);
  return value;
}

std::optional<ScreenRect> XServer::FindWindow(pid_t pid, const std::string& title) {
  if (xcb_connection_has_error(connection_) != 0) return std::nullopt;
  return Search(root_, pid, title);
}

// Searches depth first below `window`, which is not tested itself. The recursion is needed because
// a manager puts the program's window inside a frame, so it is no longer a direct child of the
// root.
std::optional<ScreenRect> XServer::Search(xcb_window_t window, pid_t pid, const std::string& title) {
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
  if (tree == nullptr) return std::nullopt;
  std::vector<xcb_window_t> children(xcb_query_tree_children(tree),
                                     xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
  std::free(tree);
  for (xcb_window_t child : children) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, child), nullptr);
    const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    // A window that is not viewable has no viewable descendants, so its whole subtree can be
    // skipped.
    if (!viewable) continue;
    const std::string owner = Property(child, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    const std::string name = Property(child, "_NET_WM_NAME", XCB_GET_PROPERTY_TYPE_ANY);
    std::uint32_t owner_pid = 0;
    // Without a four-byte value the owner stays 0, which is no program's process id.
    if (owner.size() == sizeof owner_pid) std::memcpy(&owner_pid, owner.data(), sizeof owner_pid);
    if (owner_pid == static_cast<std::uint32_t>(pid) && name.starts_with(title)) {
      xcb_get_geometry_reply_t* geometry =
          xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, child), nullptr);
      // The geometry's position is relative to the parent, which may be a frame. Translating the
      // window's own (0, 0) gives root coordinates: a client at (1, 20) in a borderless frame at
      // (100, 50) lies at (101, 70).
      xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
          connection_, xcb_translate_coordinates(connection_, child, root_, 0, 0), nullptr);
      std::optional<ScreenRect> place;
      // The window may vanish between the requests; then one of the replies is null and no place
      // is returned.
      if (geometry != nullptr && origin != nullptr) {
        place = ScreenRect{origin->dst_x, origin->dst_y, geometry->width, geometry->height, child};
      }
      std::free(geometry);
      std::free(origin);
      return place;
    }
    if (std::optional<ScreenRect> inside = Search(child, pid, title)) return inside;
  }
  return std::nullopt;
}

bool XServer::Close(std::uint32_t window) {
  if (xcb_connection_has_error(connection_) != 0) return false;
  const auto atom = [this](const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return value;
  };
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = atom("WM_PROTOCOLS");
  message.data.data32[0] = atom("WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the server delivers the event to the client that created the window,
  // so this works without a window manager too.
  xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  // True means that the request was written to the connection, not that the window has closed.
  return xcb_flush(connection_) > 0;
}

std::optional<Screenshot> XServer::Grab(const ScreenRect& rect) {
  if (xcb_connection_has_error(connection_) != 0) return std::nullopt;
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      connection_,
      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(rect.x),
                    static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(rect.width),
                    static_cast<std::uint16_t>(rect.height), ~0u),
      nullptr);
  if (image == nullptr) return std::nullopt;  // for instance partly off the screen
  // The server was started with a 24-bit screen, which Xvfb keeps in 32-bit
  // pixels 0x00RRGGBB in this machine's byte order.
  Screenshot shot;
  shot.width = rect.width;
  shot.height = rect.height;
  const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
  const std::size_t count = static_cast<std::size_t>(xcb_get_image_data_length(image)) / 4;
  // Accepts only 24-bit depth with exactly one word for each pixel; a 386 x 512 area must give
  // 197632 words. Anything else leaves the pixels empty, which ends as nothing below.
  if (image->depth == 24 && count == static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height)) {
    for (std::size_t i = 0; i < count; ++i) shot.pixels.push_back(data[i] & 0xFFFFFFu);
  }
  std::free(image);
  if (shot.pixels.empty()) return std::nullopt;
  return shot;
}

}  // namespace kestrel::testing
