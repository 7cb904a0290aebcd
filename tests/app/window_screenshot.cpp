// Takes the manual's picture of the main window (docs/main-window.png): the real start-up over the
// full catalogue, one click on Validate for the selected candidate, then the
// window's own pixels saved as PNG. Run under a display (Xvfb will do):
//   window_screenshot OUTPUT.png [ABOUT.png]
// With a second name it also saves the About box.
// The settings file goes to a temporary folder, removed at the end, so the
// user's stays as it is.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <string>

#include "app/qt/about_box.h"
#include "app/qt/icons.h"
#include "app/qt/main_window.h"
#include "candidates/registration.h"
#include "shell/main_form.h"
#include "support/candidate_programs.h"
#include "support/temp_folder.h"
#include "sysinfo/quillon_cpuid.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: window_screenshot OUTPUT.png [ABOUT.png]\n");
    return 2;
  }
  const std::string output = argv[1];
  kestrel::InitializeProcessorIdentification();
  kestrel::RegisterAllCandidates();

  QApplication application(argc, argv);
  QApplication::setFont(kestrel::app::WindowFont());
  QApplication::setWindowIcon(kestrel::app::ProgramIcon());
  const kestrel::testing::TempFolder folder("screenshot");

  kestrel::MainFormEnvironment environment = kestrel::MainFormEnvironment::Real({});
  environment.settings_path = folder.path("Kestrel.Ini");
  // The program looks for the candidates' program beside its own
  // executable, and this one lives among the tests.
  environment.candidates_program = kestrel::testing::ShippedProgram();
  kestrel::app::QtMainWindow window;
  kestrel::TMainForm form(window, std::move(environment));
  window.Attach(form);
  window.Centre();
  form.RunHandler([&form] { form.FormCreate(); });
  window.CreateAboutBox();
  window.Show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;

  QTest::mouseClick(window.ButtonWidget(kestrel::Button::Validate), Qt::LeftButton);
  if (!QTest::qWaitFor([&window] { return !window.ReportWidget()->toPlainText().isEmpty(); }, 60000)) return 1;
  if (!window.grab().save(QString::fromStdString(output), "PNG")) return 1;
  std::printf("%s\n", output.c_str());
  if (argc == 3) {
    kestrel::app::AboutBox about(&window);
    about.show();
    if (!QTest::qWaitForWindowExposed(&about) || !about.grab().save(argv[2], "PNG")) return 1;
    std::printf("%s\n", argv[2]);
  }
  return 0;
}
