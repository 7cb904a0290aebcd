// Two workbenches appending to one results file at the same time (two
// terminals, or the window and a console run), each a process of its own:
// both blocks must end up in the file, one after the other.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "shell/main_form.h"
#include "support/recording_window.h"
#include "support/temp_folder.h"

namespace kestrel {
namespace {

using namespace testing;

constexpr const char* kEarlier = "old block\r\n\r\n";

// The block an append of `line` adds when every text of the run line is
// empty.
std::string BlockOf(const std::string& line) {
  return "[ ] Running \"\" validation version  with compiler settings: \"\".\r\nOS: \"\". CPU :\" / \".\r\n" + line +
         "\r\n\r\n";
}

// Appends a block of one report line to path in a child process and returns
// the child's id; the child exits 0 when the append raised no error. Before
// the first byte goes to disk, `before_writing` runs in the child.
pid_t AppendInAChild(const std::string& path, const std::string& line, const std::function<void()>& before_writing) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  RecordingWindow window;
  MainFormEnvironment environment;
  bool first = true;
  environment.write_file_bytes = [&](int fd, const void* data, std::size_t size) -> long {
    if (std::exchange(first, false)) before_writing();
    return ::write(fd, data, size);
  };
  TMainForm form(window, environment);
  form.ReportRichEdit.Add(line);
  form.RunHandler([&] { form.AppendResultsBlock(path, TMainForm::RunKind::Validation); });
  _exit(window.errors.empty() ? 0 : 1);
}

int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The first workbench has read the file and is about to write it back when
// the second one starts its append; it then waits for the second to reach
// its own write, but no longer than a moment, since a second append that
// waits for the first never gets there.
TEST(ResultsAppend, TwoProcessesAppendingAtOnceKeepBothBlocks) {
  TempFolder folder("append");
  const std::string path = folder.path("results.txt");
  WriteFileBytes(path, kEarlier);
  int first_writes[2];
  int second_writes[2];
  ASSERT_EQ(pipe(first_writes), 0);
  ASSERT_EQ(pipe(second_writes), 0);

  const pid_t first = AppendInAChild(path, "A\t0\tPassed", [&] {
    ::write(first_writes[1], "w", 1);
    pollfd second{second_writes[0], POLLIN, 0};
    ::poll(&second, 1, 2000);
  });
  ASSERT_GT(first, 0);
  char byte = 0;
  ASSERT_EQ(read(first_writes[0], &byte, 1), 1) << "the first append never reached its write";
  const pid_t second = AppendInAChild(path, "B\t0\tPassed", [&] { ::write(second_writes[1], "w", 1); });
  ASSERT_GT(second, 0);

  EXPECT_EQ(ExitCodeOf(first), 0);
  EXPECT_EQ(ExitCodeOf(second), 0);
  EXPECT_EQ(ReadFileBytes(path), kEarlier + BlockOf("A\t0\tPassed") + BlockOf("B\t0\tPassed"));
  for (int fd : {first_writes[0], first_writes[1], second_writes[0], second_writes[1]}) close(fd);
}

}  // namespace
}  // namespace kestrel
