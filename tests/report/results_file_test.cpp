// Results files: how existing lines are read back, that every line is written
// with CR LF, and that a write that fails half-way leaves the old file whole.
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <sstream>

#include <gtest/gtest.h>

#include "report/results_file.h"
#include "support/temp_folder.h"

namespace kestrel {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

// gtest builds a new fixture object for each test, so every test starts with its own folder and
// the file counts below see nothing left by another test.
class ResultsFileTest : public ::testing::Test {
 protected:
  // Counts what is in the folder apart from "." and "..", so that a leftover temporary file shows
  // up even under a hidden name. For ".tmp" the second character 't' is greater than '.', so it
  // counts; "." has its terminating zero there and ".." a second '.', so neither does.
  int FilesInFolder() const {
    int count = 0;
    DIR* dir = opendir(folder_.path().c_str());
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.' || entry->d_name[1] > '.';
    closedir(dir);
    return count;
  }

  TempFolder folder_{"results"};
};

TEST_F(ResultsFileTest, LoadSplitsAtCrLfOrBoth) {
  struct Case {
    const char* why;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF, the file's own line end", "a\r\nb\r\n", {"a", "b"}},
      {"a lone CR and a lone LF", "a\rb\nc", {"a", "b", "c"}},
      {"empty lines survive", "a\r\n\r\nb\n\n", {"a", "", "b", ""}},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
      {"an empty file has no lines", "", {}},
  };
  for (const Case& c : cases) {
    WriteFileBytes(folder_.path("f.txt"), c.bytes);
    // The old entry must be gone after the call: LoadTextLines replaces the content of the vector
    // and does not append to it.
    std::vector<std::string> lines{"stale"};
    EXPECT_TRUE(LoadTextLines(folder_.path("f.txt"), lines)) << c.why;
    EXPECT_EQ(lines, c.lines) << c.why;
  }
  std::vector<std::string> lines{"stale"};
  // A missing file is an ordinary answer, false with an emptied vector, while a file that exists
  // but cannot be read throws FileError, as the next test shows.
  EXPECT_FALSE(LoadTextLines(folder_.path("missing.txt"), lines));
  EXPECT_TRUE(lines.empty());
}

TEST_F(ResultsFileTest, UnreadableFileNamesItselfAndTheReason) {
  // A folder under the file's name makes both opening and replacing fail for every user, root
  // included, which permission bits would not do.
  ASSERT_EQ(mkdir(folder_.path("folder.txt").c_str(), 0755), 0);
  std::vector<std::string> lines;
  try {
    LoadTextLines(folder_.path("folder.txt"), lines);
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot open file \"" + folder_.path("folder.txt") + "\". Is a directory");
  }
  try {
    WriteTextFile(folder_.path("folder.txt"), {"x"});
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create file \"" + folder_.path("folder.txt") + "\". Is a directory");
  }
  // The one entry is the folder made above, so the failed write added nothing beside it.
  EXPECT_EQ(FilesInFolder(), 1) << "no temporary file left behind";
}

TEST_F(ResultsFileTest, WriteEndsEveryLineWithCrLfAndKeepsPermissions) {
  WriteFileBytes(folder_.path("r.txt"), "old\n");
  // The mode is set explicitly, so the result does not depend on the umask. A replacement file
  // that got default permissions would fail the check below.
  ASSERT_EQ(chmod(folder_.path("r.txt").c_str(), 0640), 0);
  WriteTextFile(folder_.path("r.txt"), {"a\tb", "", "c"});
  EXPECT_EQ(ReadFileBytes(folder_.path("r.txt")), "a\tb\r\n\r\nc\r\n");
  struct stat info {};
  ASSERT_EQ(stat(folder_.path("r.txt").c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(FilesInFolder(), 1);
}

TEST_F(ResultsFileTest, FailureHalfWayLeavesTheEarlierBlocksIntact) {
  const std::string earlier = "[d t] Running \"k\" validation version 1.0.0 with compiler settings: \"R- Q- O+\".\r\n"
                              "OS: \"os\". CPU :\"cpu / f\".\r\n"
                              "A\t0\tPassed\r\n"
                              "\r\n";
  WriteFileBytes(folder_.path("r.txt"), earlier);
  std::vector<std::string> lines;
  ASSERT_TRUE(LoadTextLines(folder_.path("r.txt"), lines));
  // Each added line takes 12 bytes with its CR LF, so the new content is some 12,000 bytes longer
  // than the old and cannot fit in the 100 bytes the disk accepts.
  for (int i = 0; i < 1000; ++i) lines.push_back("B\t4\tPassed");

  // The disk takes the first 100 bytes of the new content and is then full.
  int calls = 0;
  // Follows the rules of write(): a count that may be smaller than asked, or -1 with errno set.
  // The short first count makes the writer come back for the rest, and that second call fails.
  const WriteBytes full_disk = [&](int fd, const void* data, std::size_t size) -> long {
    if (++calls == 1) return static_cast<long>(::write(fd, data, size < 100 ? size : 100));
    errno = ENOSPC;
    return -1;
  };
  try {
    WriteTextFile(folder_.path("r.txt"), lines, full_disk);
    FAIL() << "no error";
  } catch (const FileError& error) {
    // The last part of the message is the system's text for the errno value set by the lambda, so
    // errno must survive the clean-up until the message is built.
    EXPECT_EQ(std::string(error.what()),
              "Cannot create file \"" + folder_.path("r.txt") + "\". No space left on device");
  }
  // Two calls mean that the short write was continued and that the failure was not tried again.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ReadFileBytes(folder_.path("r.txt")), earlier);
  EXPECT_EQ(FilesInFolder(), 1) << "the temporary file is removed";
}

// Where no rename can replace the file (the folder is closed to the user,
// or, for root, the file is another user's), it is rewritten in place: a
// disk that fills up half-way must not leave it cut short.
TEST_F(ResultsFileTest, AFailedRewriteInPlacePutsTheOldBytesBack) {
  const std::string path = folder_.path("r.txt");
  const std::string earlier = "A\t0\tPassed\r\nB\t4\tPassed\r\n";
  WriteFileBytes(path, earlier);
  // Root is not held back by folder permissions, so for root the file gets a different owner. An
  // ordinary user cannot give files away and closes the folder instead: no entry can be created or
  // renamed in it, yet the file itself stays writable.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  } else {
    ASSERT_EQ(chmod(folder_.path().c_str(), 0555), 0);
  }
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  // The first difference is the third line: only from there on is written,
  // and the disk takes 5 bytes of it.
  int calls = 0;
  // The two equal lines take 24 bytes, so after this write the file is 29 bytes long. Those 5
  // bytes must be gone again when the error arrives.
  const WriteBytes full_disk = [&](int fd, const void* data, std::size_t size) -> long {
    if (++calls == 1) return static_cast<long>(::write(fd, data, size < 5 ? size : 5));
    errno = ENOSPC;
    return -1;
  };
  try {
    WriteTextFile(path, {"A\t0\tPassed", "B\t4\tPassed", "C\t8\tPassed", ""}, full_disk);
    // Unlike FAIL, this does not return from the test, so the checks below and the chmod that
    // reopens the folder still run.
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot create file \"" + path + "\". No space left on device");
  }
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // A rename would put a new file with another inode under the name; the same inode shows that the
  // test really took the in-place path.
  EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten in place";
  EXPECT_EQ(ReadFileBytes(path), earlier);

  // Without a third argument the default writer is used, so this rewrite in place goes through,
  // starting from a file that was just restored.
  WriteTextFile(path, {"A\t0\tPassed", "C\t8\tPassed"});
  EXPECT_EQ(ReadFileBytes(path), "A\t0\tPassed\r\nC\t8\tPassed\r\n") << "a shorter content cuts the file";
  // An ordinary user can remove entries only from a writable folder, so the mode goes back before
  // the fixture is destroyed.
  ASSERT_EQ(chmod(folder_.path().c_str(), 0755), 0);
}

TEST_F(ResultsFileTest, WritesThroughALinkIntoItsTarget) {
  WriteFileBytes(folder_.path("real.txt"), "old\r\n");
  // The target is a relative name, which is resolved from the folder of the link and not from the
  // working directory.
  ASSERT_EQ(symlink("real.txt", folder_.path("link.txt").c_str()), 0);
  WriteTextFile(folder_.path("link.txt"), {"new"});
  EXPECT_EQ(ReadFileBytes(folder_.path("real.txt")), "new\r\n");
  struct stat info {};
  // lstat looks at the link itself where stat would follow it. Had the write renamed a new file
  // over the link, this would be a regular file.
  ASSERT_EQ(lstat(folder_.path("link.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// The date and time go into the line as they are given, in either style. Punctuation counts too,
// such as the blank before the colon in "CPU :" and the closing full stops, because the reader
// tests refuse lines that lack them.
TEST(ResultsFileLines, HeaderFormatsToTheCharacter) {
  EXPECT_EQ(ValidationRunLine("22.12.2026", "03:04:05", "kestrel", "1.0.0", "R- Q- O+"),
            "[22.12.2026 03:04:05] Running \"kestrel\" validation version 1.0.0 with compiler "
            "settings: \"R- Q- O+\".");
  EXPECT_EQ(BenchmarkRunLine("12/22/26", "3:04:05 AM", "kestrel", "1.0.0", "R- Q- O+"),
            "[12/22/26 3:04:05 AM] Running \"kestrel\" benchmark version 1.0.0 with compiler "
            "settings: \"R- Q- O+\".");
  EXPECT_EQ(SystemLine("Linux 6.1", "Quillon 3 GHz", "GenuineIntel MMX SSE SSE2"),
            "OS: \"Linux 6.1\". CPU :\"Quillon 3 GHz / GenuineIntel MMX SSE SSE2\".");
}

}  // namespace
}  // namespace kestrel
