// The window on a real X server (the test runs under xvfb-run): a long
// command must not get the window offered for killing, so it leaves
// _NET_WM_PING out of WM_PROTOCOLS, and keeps the protocols it needs; and
// while a candidate's child runs, the window repaints what another window
// uncovered and takes the desktop's close.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "app/qt/main_window.h"
#include "app/qt/x11_ghosting.h"
#include "catalogue/catalogue.h"
#include "platform/child_process.h"
#include "shell/main_form.h"
#include "support/stand_in_catalogue.h"
#include "support/temp_folder.h"
#include "test_application.h"

namespace kestrel::app {
namespace {

QApplication& Application() { return TestApplication("x11_window_test", "xcb"); }

TEST(X11WindowTest, ThePingProtocolIsLeftOutAndStaysOut) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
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

// A candidate that naps 30 s in all, a second at a time, then trims.
extern "C" void NapsThirtySeconds(CountedString s, CountedString* result) {
  for (int i = 0; i < 30; ++i) {
    const timespec second{1, 0};
    nanosleep(&second, nullptr);
  }
  ReferenceTrim(s, result);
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
  const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_ATOM_NONE;
  free(reply);
  return atom;
}

// While Validate waits for a napping candidate's child: another client puts
// a magenta window over the main window and takes it away again; the main
// window paints the uncovered part anew (no magenta is left). Then the
// desktop's close (WM_DELETE_WINDOW): the run stops, its child is killed,
// no verdict and no results file are written, and the window closes.
TEST(X11WindowTest, WhileAChildRunsTheWindowRepaintsAndTakesClose) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
  Application();
  platform::PrepareProcessForChildren();
  testing::ScopedCatalogue catalogue({{"Trim_AAA_PAS_1_a", NapsThirtySeconds}});
  testing::TempFolder folder("x11-close");
  testing::ScopedWorkingFolder working(folder.path());

  QtMainWindow window;
  MainFormEnvironment environment;
  environment.settings_path = folder.path("Kestrel.Ini");
  environment.set_thread_priority = [](platform::ThreadPriority) { return true; };
  environment.candidate_block_limit = std::chrono::seconds(60);
  environment.validation_suite = [](const std::vector<TTestSet>&, const ValidationHost&) {
    StringVar input(" A ", 3);
    StringVar result;
    CurrentFunction(input.get(), result.address());
    return result.length() == 1;
  };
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

  std::atomic<int> magenta_left{-1};
  std::atomic<int> closes_sent{0};
  std::atomic<bool> finished{false};
  std::thread other_client([&] {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));  // the run waits for its child by now
    const xcb_window_t cover = xcb_generate_id(connection);
    const uint32_t values[] = {kMagenta, 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, cover, screen->root, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, cover);
    xcb_flush(connection);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    xcb_destroy_window(connection, cover);
    xcb_flush(connection);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const std::vector<uint32_t> pixels = Grab(connection, screen->root, x, y, width, height);
    magenta_left = pixels.empty() ? -2 : static_cast<int>(std::count(pixels.begin(), pixels.end(), kMagenta));

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = Atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Sent again while the run goes on: a busy machine may keep it from its
    // wait for a while.
    for (int i = 0; i < 40 && !finished; ++i) {
      xcb_send_event(connection, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
      xcb_flush(connection);
      ++closes_sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    xcb_disconnect(connection);
  });
  // The click runs the whole command, as the event loop would.
  window.ButtonWidget(Button::ValidateAll)->click();
  finished = true;
  other_client.join();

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
