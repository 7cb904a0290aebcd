#include "support/child_run.h"

#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace kestrel::testing {

namespace {

// One shell word: single quotes, with any quote inside closed and reopened.
std::string Quoted(const std::string& word) {
  // For example, it's becomes 'it'\''s', which the shell reads as one word.
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

ChildResult Run(const std::vector<std::string>& words) {
  std::string command;
  for (const std::string& word : words) command += Quoted(word) + " ";
  command += "2>&1";
  ChildResult result;
  FILE* pipe = popen(command.c_str(), "r");
  // The exit code stays -1 here, which no finished child yields.
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  // Closing waits for the command, so it comes after the read loop has reached end of file;
  // closing earlier could break the pipe under a child still writing.
  const int status = pclose(pipe);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  // This status is the shell's. A shell that outlives a killed command itself exits with 128 plus
  // the signal, so SIGKILL gives 137 either way.
  if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
  return result;
}

}  // namespace

ChildResult RunCurrentTestInACopy(const std::string& folder, const std::string& name,
                                  const std::vector<std::string>& launcher,
                                  const std::vector<std::string>& variables) {
  const std::string copy = folder + "/" + name;
  std::filesystem::copy_file("/proc/self/exe", copy, std::filesystem::copy_options::overwrite_existing);
  // The copy takes over the permissions of the original, which may shut out another user such as
  // nobody.
  chmod(copy.c_str(), 0755);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::vector<std::string> words = launcher;
  // env stands behind the launcher, so the variables are set whatever the launcher does to the
  // environment. It takes words containing "=" as assignments, so the copy's path must not contain
  // one.
  words.insert(words.end(), {"env", "KESTREL_TEST_CHILD=1"});
  words.insert(words.end(), variables.begin(), variables.end());
  words.insert(words.end(), {copy, std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()});
  return Run(words);
}

bool IsTestChild() { return std::getenv("KESTREL_TEST_CHILD") != nullptr; }

std::vector<std::string> NobodyLauncher(std::string& why_not) {
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    why_not = "there is no user nobody";
    return {};
  }
  const std::vector<std::vector<std::string>> launchers = {
      {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
       "--clear-groups", "--"},
      {"runuser", "-u", "nobody", "--"},
  };
  // Set before the first attempt, so the text is filled even when a launcher works; only an empty
  // return value means failure.
  why_not = "neither setpriv nor runuser can run a program as nobody:";
  for (const std::vector<std::string>& launcher : launchers) {
    std::vector<std::string> probe = launcher;
    // The command true does nothing and exits with 0, so any other code comes from the launcher or
    // the shell.
    probe.emplace_back("true");
    const ChildResult result = Run(probe);
    if (result.exit_code == 0) return launcher;
    why_not += " " + launcher.front() + " says \"" + result.output + "\"";
  }
  return {};
}

std::string ShellOutput(const std::string& command, int* status) {
  std::string text;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int code = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
  return text;
}

}  // namespace kestrel::testing
