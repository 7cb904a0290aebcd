// Results files: how existing lines are read back, that every line is written
// with CR LF, and that a write that fails half-way leaves the old file whole.
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "report/results_file.h"

namespace kestrel {
namespace {

class ResultsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrel-results-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + folder_ + "'").c_str()), 0); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int FilesInFolder() const {
    int count = 0;
    DIR* dir = opendir(folder_.c_str());
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.' || entry->d_name[1] > '.';
    closedir(dir);
    return count;
  }

  std::string folder_;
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
    Put(Path("f.txt"), c.bytes);
    std::vector<std::string> lines{"stale"};
    EXPECT_TRUE(LoadTextLines(Path("f.txt"), lines)) << c.why;
    EXPECT_EQ(lines, c.lines) << c.why;
  }
  std::vector<std::string> lines{"stale"};
  EXPECT_FALSE(LoadTextLines(Path("missing.txt"), lines));
  EXPECT_TRUE(lines.empty());
}

TEST_F(ResultsFileTest, UnreadableFileNamesItselfAndTheReason) {
  ASSERT_EQ(mkdir(Path("folder.txt").c_str(), 0755), 0);
  std::vector<std::string> lines;
  try {
    LoadTextLines(Path("folder.txt"), lines);
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot open file \"" + Path("folder.txt") + "\". Is a directory");
  }
  try {
    WriteTextFile(Path("folder.txt"), {"x"});
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create file \"" + Path("folder.txt") + "\". Is a directory");
  }
  EXPECT_EQ(FilesInFolder(), 1) << "no temporary file left behind";
}

TEST_F(ResultsFileTest, WriteEndsEveryLineWithCrLfAndKeepsPermissions) {
  Put(Path("r.txt"), "old\n");
  ASSERT_EQ(chmod(Path("r.txt").c_str(), 0640), 0);
  WriteTextFile(Path("r.txt"), {"a\tb", "", "c"});
  EXPECT_EQ(Get(Path("r.txt")), "a\tb\r\n\r\nc\r\n");
  struct stat info {};
  ASSERT_EQ(stat(Path("r.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(FilesInFolder(), 1);
}

TEST_F(ResultsFileTest, FailureHalfWayLeavesTheEarlierBlocksIntact) {
  const std::string earlier = "[d t] Running \"k\" validation version 1.0.0 with compiler settings: \"R- Q- O+\".\r\n"
                              "OS: \"os\". CPU :\"cpu / f\".\r\n"
                              "A\t0\tPassed\r\n"
                              "\r\n";
  Put(Path("r.txt"), earlier);
  std::vector<std::string> lines;
  ASSERT_TRUE(LoadTextLines(Path("r.txt"), lines));
  for (int i = 0; i < 1000; ++i) lines.push_back("B\t4\tPassed");

  // The disk takes the first 100 bytes of the new content and is then full.
  int calls = 0;
  const WriteBytes full_disk = [&](int fd, const void* data, std::size_t size) -> long {
    if (++calls == 1) return static_cast<long>(::write(fd, data, size < 100 ? size : 100));
    errno = ENOSPC;
    return -1;
  };
  try {
    WriteTextFile(Path("r.txt"), lines, full_disk);
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create file \"" + Path("r.txt") + "\". No space left on device");
  }
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Get(Path("r.txt")), earlier);
  EXPECT_EQ(FilesInFolder(), 1) << "the temporary file is removed";
}

TEST_F(ResultsFileTest, WritesThroughALinkIntoItsTarget) {
  Put(Path("real.txt"), "old\r\n");
  ASSERT_EQ(symlink("real.txt", Path("link.txt").c_str()), 0);
  WriteTextFile(Path("link.txt"), {"new"});
  EXPECT_EQ(Get(Path("real.txt")), "new\r\n");
  struct stat info {};
  ASSERT_EQ(lstat(Path("link.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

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
