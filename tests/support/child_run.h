// Runs the current test again in another process, for what one process
// cannot show about itself: its program file removed while it runs, or the
// rights of a user who is not root.
#pragma once

#include <string>
#include <vector>

namespace kestrel::testing {

struct ChildResult {
  int exit_code = -1;  // 128 + the signal for a child that was killed
  std::string output;  // standard output and standard error together
};

// Copies this test program to `folder`/`name`, readable and executable by
// everyone, and runs the copy with only the current test selected, behind
// `launcher` (a command such as setpriv that then runs the copy; none when
// empty). The child's environment is this one plus KESTREL_TEST_CHILD=1 and
// `variables` ("NAME=value").
ChildResult RunCurrentTestInACopy(const std::string& folder, const std::string& name,
                                  const std::vector<std::string>& launcher = {},
                                  const std::vector<std::string>& variables = {});

// What the shell command wrote on its standard output, and (when `status`
// is given) its exit code, -1 for one that was killed.
std::string ShellOutput(const std::string& command, int* status = nullptr);

// True inside a child started by RunCurrentTestInACopy.
bool IsTestChild();

// The command that runs a program as the user nobody, through setpriv or
// else runuser, tried once so that a machine where neither may change users
// is found out; empty, with the reason in `why_not`, when no way works.
// Only root can use it.
std::vector<std::string> NobodyLauncher(std::string& why_not);

}  // namespace kestrel::testing
