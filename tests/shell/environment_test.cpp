// The real machine behind the main window, where a fake would hide the
// fault: the program's own name as the results files' run line shows it.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "shell/main_form.h"
#include "support/child_run.h"
#include "support/temp_folder.h"

namespace kestrel {
namespace {

using namespace testing;

// A rebuild during a long -B replaces the program file; read from /proc at
// every append, the name would then come back as "kestrel-copy (deleted)".
TEST(RealEnvironment, TheProgramNameStaysTheStartedOneAfterItsFileIsRemoved) {
  if (!IsTestChild()) {
    TempFolder folder("program");
    const ChildResult child = RunCurrentTestInACopy(folder.path(), "kestrel-copy");
    EXPECT_EQ(child.exit_code, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;
    return;
  }
  const MainFormEnvironment environment = MainFormEnvironment::Real({});
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  ASSERT_GT(length, 0);
  self.resize(static_cast<std::size_t>(length));
  ASSERT_EQ(unlink(self.c_str()), 0);

  EXPECT_EQ(environment.executable_name(), "kestrel-copy");
  EXPECT_EQ(environment.executable_folder(), self.substr(0, self.rfind('/')));
}

}  // namespace
}  // namespace kestrel
