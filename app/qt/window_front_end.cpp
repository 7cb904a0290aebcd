#include "app/qt/window_front_end.h"

#include <QApplication>
#include <QEvent>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "app/qt/icons.h"
#include "app/qt/main_window.h"

namespace kestrel::app {

namespace {

// Seconds since this process was started by the kernel, so that loading the
// libraries counts as well (field 22 of /proc/self/stat, in clock ticks).
double SecondsSinceProcessStart() {
  std::ifstream stat_file("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  const double start = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - start;
}

// With KESTREL_STARTUP_TIMING set, reports once how long the start took up
// to the first paint of the main window.
class FirstPaintTimer : public QObject {
 public:
  explicit FirstPaintTimer(QWidget* window) : window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Paint && !reported_) {
      reported_ = true;
      std::fprintf(stderr, "kestrel: start-up to the painted window: %.0f ms from process start\n",
                   SecondsSinceProcessStart() * 1000.0);
    }
    return false;
  }

 private:
  QWidget* window_;
  bool reported_ = false;
};

}  // namespace

int RunWindow(int& argc, char** argv, MainFormEnvironment environment) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Kestrel");
  QApplication::setFont(WindowFont());
  QApplication::setWindowIcon(ProgramIcon());
  // An automated command ends the event loop at once; the window is not
  // closed, so FormClose does not run and no settings are written.
  // Its code is the process's, whatever closing the window does to the
  // event loop afterwards (a run stopped by Close ends with the window).
  std::optional<int> automated_exit;
  environment.exit_process = [&automated_exit](int code) {
    automated_exit = code;
    QCoreApplication::exit(code);
  };

  QtMainWindow window;
  FirstPaintTimer timer(&window);
  if (std::getenv("KESTREL_STARTUP_TIMING") != nullptr) window.installEventFilter(&timer);
  TMainForm form(window, std::move(environment));
  window.Attach(form);
  window.Centre();
  form.RunHandler([&form] { form.FormCreate(); });
  window.CreateAboutBox();
  window.Show();
  const int code = QApplication::exec();
  return automated_exit.value_or(code);
}

}  // namespace kestrel::app
