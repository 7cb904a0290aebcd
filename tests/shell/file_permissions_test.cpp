// Whether the workbench may change a results file, a saved report or the
// settings file is for that file's own permission to say, not its folder's:
// a file the user may not write fails with the system's reason and stays as
// it was, byte for byte, inode and mode; a writable file in a folder the
// user may not write is still written. Root ignores modes, so when the tests
// run as root each case runs again as the user nobody, in a copy of this
// program, over files this test prepares.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/main_form.h"
#include "shell/settings.h"
#include "support/child_run.h"
#include "support/recording_window.h"
#include "support/temp_folder.h"

namespace kestrel {
namespace {

using namespace testing;

constexpr const char* kReportLine = "A\t0\tPassed";

// The three ways the workbench replaces a file, each with its own error.
struct Writer {
  const char* name;
  const char* old_bytes;
  const char* new_bytes;  // what a successful write leaves
  std::string (*failure)(const std::string& path);
  void (*write)(TMainForm& form, RecordingWindow& window, const std::string& path);
};

const Writer kWriters[] = {
    {"the results-file append", "old block\r\n",
     "old block\r\n[ ] Running \"\" validation version  with compiler settings: \"\".\r\n"
     "OS: \"\". CPU :\" / \".\r\nA\t0\tPassed\r\n\r\n",
     [](const std::string& path) { return "Cannot open file \"" + path + "\". Permission denied"; },
     [](TMainForm& form, RecordingWindow&, const std::string& path) {
       form.RunHandler([&] { form.AppendResultsBlock(path, TMainForm::RunKind::Validation); });
     }},
    {"Save", "an older report\r\n", "A\t0\tPassed\r\n",
     [](const std::string& path) { return "Cannot create file \"" + path + "\". Permission denied"; },
     [](TMainForm& form, RecordingWindow& window, const std::string& path) {
       window.save_path = path;
       form.RunHandler([&] { form.SaveButtonClick(); });
     }},
    {"the settings", "[Settings]\nSelectedFunction=3\n", "[Settings]\nSelectedFunction=-1\nShowErrorDialog=0\n",
     [](const std::string& path) { return "Unable to write to " + path; },
     [](TMainForm& form, RecordingWindow&, const std::string& path) {
       form.RunHandler([&] { SaveSettings(form, path); });
     }},
};

struct FileState {
  std::string bytes;
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& path) {
  FileState state;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return state;
  state.bytes = ReadFileBytes(path);
  state.inode = info.st_ino;
  state.mode = info.st_mode & 07777;
  state.owner = info.st_uid;
  return state;
}

void PrintTo(const FileState& state, std::ostream* out) {
  *out << "inode " << state.inode << ", mode " << std::oct << state.mode << std::dec << ", owner "
       << state.owner << ", bytes \"" << state.bytes << "\"";
}

class FilePermissionTest : public ::testing::Test {
 protected:
  // Runs the test as nobody when this process is root: true when that has
  // happened (or the test had to be skipped) and the caller is done. As
  // root, `prepare` first makes root's own files in a folder open to all.
  bool RanAsNobody(const std::function<void(const std::string& shared)>& prepare = {}) {
    if (geteuid() != 0 || IsTestChild()) return false;
    std::string why_not;
    const std::vector<std::string> launcher = NobodyLauncher(why_not);
    if (launcher.empty()) {
      [&] { GTEST_SKIP() << "root ignores file modes, and " << why_not; }();
      return true;
    }
    const passwd* nobody = getpwnam("nobody");  // NobodyLauncher found it
    TempFolder folder("permissions");
    const std::string home = folder.path("home");
    const std::string shared = folder.path("shared");
    EXPECT_EQ(chmod(folder.path().c_str(), 0755), 0);
    EXPECT_EQ(mkdir(home.c_str(), 0700), 0);
    EXPECT_EQ(chown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_EQ(mkdir(shared.c_str(), 0777), 0);
    EXPECT_EQ(chmod(shared.c_str(), 0777), 0);
    if (prepare) prepare(shared);
    const ChildResult child = RunCurrentTestInACopy(folder.path(), "as-nobody", launcher,
                                                    {"TMPDIR=" + home, "KESTREL_TEST_SHARED_FOLDER=" + shared});
    EXPECT_EQ(child.exit_code, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;
    return true;
  }

  // The writer fails on path with its own error, and the file stays as it
  // was: bytes, inode, mode and owner.
  void ExpectRefused(const Writer& writer, const std::string& path) {
    const FileState before = StateOf(path);
    window_.errors.clear();
    writer.write(form_, window_, path);
    EXPECT_EQ(window_.errors, std::vector<std::string>{writer.failure(path)}) << writer.name;
    EXPECT_EQ(StateOf(path), before) << writer.name;
  }

  // The writer gives path its new bytes without an error, and the file keeps
  // its inode, mode and owner.
  void ExpectWrittenInPlace(const Writer& writer, const std::string& path) {
    FileState expected = StateOf(path);
    expected.bytes = writer.new_bytes;
    window_.errors.clear();
    writer.write(form_, window_, path);
    EXPECT_EQ(window_.errors, std::vector<std::string>{}) << writer.name;
    EXPECT_EQ(StateOf(path), expected) << writer.name;
  }

  // A window over nothing but one report line; the texts of the run line
  // are all empty.
  RecordingWindow window_;
  TMainForm form_{window_, MainFormEnvironment{}};
  void SetUp() override { form_.ReportRichEdit.Add(kReportLine); }
};

TEST_F(FilePermissionTest, TheFilesOwnPermissionDecidesNotTheFolders) {
  if (RanAsNobody()) return;
  ASSERT_NE(geteuid(), 0u);
  TempFolder folder("own-files");
  for (const Writer& writer : kWriters) {
    // A read-only file of the user's own, in the user's own folder: a rename
    // would replace it, but it must not change.
    const std::string read_only = folder.path(std::string("read-only ") + writer.name);
    WriteFileBytes(read_only, writer.old_bytes);
    ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
    ExpectRefused(writer, read_only);
  }

  // A writable file in a folder the user may not write: written in place.
  const std::string locked = folder.path("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  for (const Writer& writer : kWriters) WriteFileBytes(locked + "/" + writer.name, writer.old_bytes);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  for (const Writer& writer : kWriters) ExpectWrittenInPlace(writer, locked + "/" + writer.name);
  ASSERT_EQ(chmod(locked.c_str(), 0755), 0);  // so that the folder can go
}

// Written in place, a file gets its old bytes back when a write fails half
// way; one that may be written but not read could not, so it is refused
// instead of being overwritten blind.
TEST_F(FilePermissionTest, AWriteOnlyFileInAClosedFolderIsRefusedUntouched) {
  if (RanAsNobody()) return;
  ASSERT_NE(geteuid(), 0u);
  TempFolder folder("write-only");
  const std::string locked = folder.path("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  for (const Writer& writer : kWriters) {
    const std::string path = locked + "/" + writer.name;
    WriteFileBytes(path, writer.old_bytes);
    ASSERT_EQ(chmod(path.c_str(), 0222), 0);
  }
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  for (const Writer& writer : kWriters) {
    const std::string path = locked + "/" + writer.name;
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    window_.errors.clear();
    writer.write(form_, window_, path);
    EXPECT_EQ(window_.errors, std::vector<std::string>{writer.failure(path)}) << writer.name;
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);  // the owner may read it again to compare
    FileState expected{writer.old_bytes, before.st_ino, 0644, before.st_uid};
    EXPECT_EQ(StateOf(path), expected) << writer.name;
  }
  ASSERT_EQ(chmod(locked.c_str(), 0755), 0);  // so that the folder can go
}

// Another user's files in a folder everyone may write: one the user may not
// write stays as it was; one open to all is written, and stays that user's.
TEST_F(FilePermissionTest, AnotherUsersFileInASharedFolderIsNeverSwappedOut) {
  const auto prepare = [](const std::string& shared) {
    for (const Writer& writer : kWriters) {
      for (const auto& [prefix, mode] : {std::pair{"theirs ", 0644}, std::pair{"open ", 0666}}) {
        const std::string path = shared + "/" + prefix + writer.name;
        WriteFileBytes(path, writer.old_bytes);
        EXPECT_EQ(chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
      }
    }
  };
  if (RanAsNobody(prepare)) return;
  const char* shared = std::getenv("KESTREL_TEST_SHARED_FOLDER");
  if (shared == nullptr) GTEST_SKIP() << "only root can make another user's files for this test";
  for (const Writer& writer : kWriters) {
    ExpectRefused(writer, std::string(shared) + "/theirs " + writer.name);
    ExpectWrittenInPlace(writer, std::string(shared) + "/open " + writer.name);
  }
}

}  // namespace
}  // namespace kestrel
