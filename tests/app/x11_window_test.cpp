// The window on a real X server (the test runs under xvfb-run): a long
// command must not get the window offered for killing, so it leaves
// _NET_WM_PING out of WM_PROTOCOLS, and keeps the protocols it needs; and a
// candidate's child, which execs the candidates' program, holds no mapping
// and no descriptor of the window's.
#include <dirent.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/qt/main_window.h"
#include "app/qt/x11_ghosting.h"
#include "shell/main_form.h"
#include "support/candidate_programs.h"
#include "support/hostile_candidates.h"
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

std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A process whose parent is this one, or 0.
pid_t ChildOfThisProcess() {
  DIR* proc = opendir("/proc");
  pid_t found = 0;
  while (const dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
    const std::string stat = FileText(std::string("/proc/") + entry->d_name + "/stat");
    const std::size_t close = stat.rfind(')');
    int parent = 0;
    if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) == 1 &&
        parent == getpid()) {
      found = static_cast<pid_t>(std::atoi(entry->d_name));
    }
  }
  if (proc != nullptr) closedir(proc);
  return found;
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
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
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
  QTest::qWait(200);  // painted: the window's image is in place

  // While the blocked candidate's child waits, its maps and descriptors
  // are read from here.
  std::string child_maps;
  std::vector<std::string> child_fds;
  std::thread watcher([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < give_up) {
      const pid_t child = ChildOfThisProcess();
      char exe[4096] = {};
      const std::string proc = "/proc/" + std::to_string(child);
      if (child > 0 && readlink((proc + "/exe").c_str(), exe, sizeof exe - 1) > 0 &&
          testing::FixtureProgram() == exe) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the candidate's call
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
  // The window's image (MIT-SHM: memfd:xorg, or a SYSV segment) is mapped
  // here and not there.
  const std::string own_maps = FileText("/proc/self/maps");
  EXPECT_TRUE(own_maps.find("memfd:xorg") != std::string::npos || own_maps.find("SYSV") != std::string::npos)
      << "the window's image is not in shared memory here: the check below proves nothing";
  for (const char* name : {"memfd:xorg", "SYSV", "/dev/shm"}) {
    EXPECT_EQ(child_maps.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(child_fds, (std::vector<std::string>{"0", "1", "2", "3"})) << "no display connection, no other pipe";

}

}  // namespace
}  // namespace kestrel::app
