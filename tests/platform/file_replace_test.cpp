// The mode a new file gets. The file-creation mask is shared by every thread
// of the process, so reading it must never set it, even for a moment: a file
// another thread creates in that moment would get the temporary mask.
#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>

#include <gtest/gtest.h>

#include "platform/file_replace.h"
#include "support/temp_folder.h"

namespace {

// Every call that changed the process's mask while a test watched.
std::atomic<int> mask_changes{0};

}  // namespace

// Stands in for the C library's umask(2) in this program and counts the
// calls that change the mask, then passes every call on.
extern "C" mode_t umask(mode_t mask) {
  using Umask = mode_t (*)(mode_t);
  static const Umask real = reinterpret_cast<Umask>(dlsym(RTLD_NEXT, "umask"));
  const mode_t before = real(mask);
  if (before != mask) ++mask_changes;
  return before;
}

namespace kestrel::platform {
namespace {

TEST(FileReplace, ANewFileTakesTheMaskWithoutTheMaskEverChanging) {
  struct Case {
    mode_t mask;
    mode_t mode;
  } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}, {0777, 0}};
  testing::TempFolder folder("new-files");
  const mode_t saved = umask(022);
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    umask(c.mask);
    mask_changes = 0;
    const std::string path = folder.path("new-" + std::to_string(++file));
    ASSERT_EQ(ReplaceFileContent(path, "x"), 0);
    EXPECT_EQ(mask_changes, 0) << "the mask was set while the file was made";
    struct stat made {};
    ASSERT_EQ(stat(path.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, c.mode);
  }
  umask(saved);
}

}  // namespace
}  // namespace kestrel::platform
