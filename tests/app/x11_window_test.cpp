// The window on a real X server (the test runs under xvfb-run): a long
// command must not get the window offered for killing, so it leaves
// _NET_WM_PING out of WM_PROTOCOLS, and keeps the protocols it needs; a
// candidate's child, which execs the candidates' program, holds no mapping
// and no descriptor of the window's; and while such a child runs, the
// window repaints what another window uncovered and takes the desktop's
// close.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/qt/main_window.h"
#include "app/qt/x11_ghosting.h"
#include "platform/child_process.h"
#include "shell/main_form.h"
#include "shell/work_request.h"
#include "support/candidate_programs.h"
#include "support/hostile_candidates.h"
#include "support/missing_tool.h"
#include "support/processes.h"
#include "support/stand_in_catalogue.h"
#include "support/temp_folder.h"
#include "test_application.h"

namespace kestrel::app {
namespace {

QApplication& Application() { return TestApplication("x11_window_test", "xcb"); }

TEST(X11WindowTest, ThePingProtocolIsLeftOutAndStaysOut) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) KESTREL_MISSING_TOOL("an X server: run under xvfb-run (package xvfb)");
  Application();
  testing::ScopedCatalogue catalogue({{"Trim_AAA_PAS_1_a", testing::StandInTrimAt0}});

  // What any Qt window announces: the ping is there to begin with.
  QWidget plain;
  plain.winId();
  ASSERT_TRUE(HasPingProtocol(&plain));

  QtMainWindow window;
  MainFormEnvironment environment;
  environment.settings_path = "/nonexistent/Kestrel.Ini";
  TMainForm form(window, environment);
  window.Attach(form);
  form.RunHandler([&form] { form.FormCreate(); });
  EXPECT_FALSE(HasPingProtocol(&window)) << "after creation";
  window.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(HasPingProtocol(&window)) << "after the window is shown";
}

std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A candidate's child of this process that works on its candidate, or 0.
pid_t CandidatesChild() {
  for (const testing::ProcessEntry& process : testing::DescendantsOf(getpid())) {
    if (std::find(process.argv.begin(), process.argv.end(), kWorkSwitch) != process.argv.end()) return process.pid;
  }
  return 0;
}

// True when this process maps the window's image in shared memory (MIT-SHM:
// memfd:xorg, or a SYSV segment).
bool WindowImageShared() {
  const std::string own_maps = FileText("/proc/self/maps");
  return own_maps.find("memfd:xorg") != std::string::npos || own_maps.find("SYSV") != std::string::npos;
}

// The path column of each line of a maps file.
std::vector<std::string> MappedPaths(const std::string& maps) {
  std::vector<std::string> paths;
  std::istringstream lines(maps);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string skip;
    for (int i = 0; i < 5; ++i) fields >> skip;
    std::string path;
    std::getline(fields >> std::ws, path);
    paths.push_back(path);
  }
  return paths;
}

TEST(X11WindowTest, ACandidatesChildHoldsNoMappingOrDescriptorOfTheWindow) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) KESTREL_MISSING_TOOL("an X server: run under xvfb-run (package xvfb)");
  if (geteuid() != 0) GTEST_SKIP() << "reads the maps of a child that closed them to its user";
  Application();
  testing::ScopedCatalogue catalogue({{"Trim_BAD_Pas_1_a", HostileBlocks}});
  QtMainWindow window;
  MainFormEnvironment environment;
  environment.settings_path = "/nonexistent/Kestrel.Ini";
  environment.candidates_program = testing::FixtureProgram();
  environment.candidate_block_limit = std::chrono::seconds(3);
  environment.write_diagnostic = [](const std::string&) {};
  TMainForm form(window, environment);
  window.Attach(form);
  form.RunHandler([&form] { form.FormCreate(); });
  window.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Painted: the window's image is in place, so the child's maps below are
  // read with it there to be inherited.
  ASSERT_TRUE(QTest::qWaitFor(WindowImageShared, 10000))
      << "the window's image is not in shared memory here: the check below proves nothing";

  // While the blocked candidate's child waits, its maps and descriptors
  // are read from here.
  std::string child_maps;
  std::vector<std::string> child_fds;
  std::thread watcher([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
      const pid_t child = CandidatesChild();
      char exe[4096] = {};
      const std::string proc = "/proc/" + std::to_string(child);
      if (child > 0 && readlink((proc + "/exe").c_str(), exe, sizeof exe - 1) > 0 &&
          testing::FixtureProgram() == exe) {
        // Read once the child waits in the candidate's call (a futex wait,
        // system call 202 on x86-64), past every start-up step.
        while (FileText(proc + "/syscall").rfind("202 ", 0) != 0 && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        child_maps = FileText(proc + "/maps");
        if (DIR* fds = opendir((proc + "/fd").c_str())) {
          while (const dirent* entry = readdir(fds)) {
            if (entry->d_name[0] != '.') child_fds.push_back(entry->d_name);
          }
          closedir(fds);
        }
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  form.RunHandler([&form] { form.ValidateButtonClick(); });
  watcher.join();
  EXPECT_EQ(form.ReportRichEdit.Lines().size(), 1u);

  ASSERT_FALSE(child_maps.empty()) << "the child was not found";
  for (const std::string& path : MappedPaths(child_maps)) {
    if (path.empty() || path[0] == '[') continue;  // anonymous, heap, stack, vdso
    const bool library = path.rfind("/usr/lib/", 0) == 0 || path.rfind("/lib", 0) == 0;
    const bool own = path == testing::FixtureProgram() || path.rfind("/memfd:kestrel-child-notes", 0) == 0;
    EXPECT_TRUE(library || own) << "the child maps " << path << "\n" << child_maps;
  }
  // The window's image is mapped here and not there.
  for (const char* name : {"memfd:xorg", "SYSV", "/dev/shm"}) {
    EXPECT_EQ(child_maps.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(child_fds, (std::vector<std::string>{"0", "1", "2", "3"})) << "no display connection, no other pipe";

}

constexpr uint32_t kMagenta = 0xFF00FF;

// The pixels of the screen in the rectangle, 0xRRGGBB each.
std::vector<uint32_t> Grab(xcb_connection_t* connection, xcb_window_t root, int x, int y, int width, int height) {
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      connection,
      xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                    static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
      nullptr);
  std::vector<uint32_t> pixels;
  if (image == nullptr) return pixels;
  const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
  const int count = xcb_get_image_data_length(image) / 4;
  for (int i = 0; i < count; ++i) pixels.push_back(data[i] & 0xFFFFFF);
  free(image);
  return pixels;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

// While Validate waits for a blocked candidate's child: another client puts
// a magenta window over the main window and takes it away again; the main
// window paints the uncovered part anew (no magenta is left). Then the
// desktop's close (WM_DELETE_WINDOW): the run stops, its child is killed,
// no verdict and no results file are written, and the window closes.
TEST(X11WindowTest, WhileAChildRunsTheWindowRepaintsAndTakesClose) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) KESTREL_MISSING_TOOL("an X server: run under xvfb-run (package xvfb)");
  Application();
  platform::PrepareProcessForChildren();
  testing::ScopedCatalogue catalogue({{"Trim_BAD_Pas_1_a", HostileBlocks}});
  testing::TempFolder folder("x11-close");
  testing::ScopedWorkingFolder working(folder.path());

  QtMainWindow window;
  MainFormEnvironment environment;
  environment.settings_path = folder.path("Kestrel.Ini");
  environment.set_thread_priority = [](platform::ThreadPriority) { return true; };
  environment.candidates_program = testing::FixtureProgram();
  environment.work_fields = {{"suite", "stand-in"}};
  // Far longer than the test: only the close ends this run early.
  environment.candidate_block_limit = std::chrono::seconds(60);
  environment.write_diagnostic = [](const std::string&) {};
  TMainForm form(window, environment);
  window.Attach(form);
  form.RunHandler([&form] { form.FormCreate(); });
  window.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto id = static_cast<xcb_window_t>(window.winId());
  const QPoint origin = window.mapToGlobal(QPoint(0, 0));
  const int x = origin.x();
  const int y = origin.y();
  const int width = 600;
  const int height = 400;

  std::atomic<bool> child_seen{false};
  std::atomic<bool> cover_seen{false};
  std::atomic<int> magenta_left{-1};
  std::atomic<int> closes_sent{0};
  std::atomic<bool> finished{false};
  std::thread other_client([&] {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const auto magenta = [&] {
      const std::vector<uint32_t> pixels = Grab(connection, screen->root, x, y, width, height);
      return pixels.empty() ? -2 : static_cast<int>(std::count(pixels.begin(), pixels.end(), kMagenta));
    };
    // Each step waits for what it needs, within a bound far beyond what a
    // loaded machine takes.
    const auto within = [](const std::function<bool()>& condition) {
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!condition() && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return condition();
    };
    // The run waits for its blocked child.
    child_seen = within([] { return CandidatesChild() != 0; });
    const xcb_window_t cover = xcb_generate_id(connection);
    const uint32_t values[] = {kMagenta, 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, cover, screen->root, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, cover);
    xcb_flush(connection);
    cover_seen = within([&] { return magenta() > 0; });
    xcb_destroy_window(connection, cover);
    xcb_flush(connection);
    within([&] { return magenta() == 0; });
    magenta_left = magenta();

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = Atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Sent again while the run goes on: a busy machine may keep it from its
    // wait for a while.
    within([&] {
      if (finished) return true;
      xcb_send_event(connection, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
      xcb_flush(connection);
      ++closes_sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      return false;
    });
    xcb_disconnect(connection);
  });
  // The click runs the whole command, as the event loop would.
  window.ButtonWidget(Button::ValidateAll)->click();
  finished = true;
  other_client.join();

  EXPECT_TRUE(child_seen) << "the run's child was not found";
  EXPECT_TRUE(cover_seen) << "the cover never showed: the repaint below proves nothing";
  EXPECT_GT(closes_sent, 0);
  SCOPED_TRACE("window " + std::to_string(id) + " at " + std::to_string(x) + "," + std::to_string(y) + ", " +
               std::to_string(closes_sent) + " closes sent");
  EXPECT_EQ(magenta_left, 0) << "the uncovered window was not painted anew";
  EXPECT_FALSE(window.isVisible()) << "the window did not close";
  EXPECT_EQ(window.ReportWidget()->toPlainText().toStdString(), "") << "the candidate's verdict was added";
  EXPECT_NE(access(form.ValidationFileName.c_str(), F_OK), 0) << "a results file was written";
  EXPECT_EQ(access(folder.path("Kestrel.Ini").c_str(), F_OK), 0) << "closing saves the settings";
  // The napping child was killed on the way out.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
}  // namespace kestrel::app
