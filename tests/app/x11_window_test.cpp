// The window on a real X server (the test runs under xvfb-run): a long
// command must not get the window offered for killing, so it leaves
// _NET_WM_PING out of WM_PROTOCOLS, and keeps the protocols it needs.
#include <QApplication>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

#include "app/qt/main_window.h"
#include "app/qt/x11_ghosting.h"
#include "shell/main_form.h"
#include "support/stand_in_catalogue.h"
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

}  // namespace
}  // namespace kestrel::app
